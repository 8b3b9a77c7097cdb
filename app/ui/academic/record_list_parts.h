#pragma once

// Pieces of the course and semester pages that list records as cards (calendar, schedule,
// exams, assignments): the notice shown when the page's record is gone, the card column, a
// card's head and the question before a record is deleted.

#include "ui/look/theme.h"
#include "ui/widgets/confirm_dialog.h"

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace velorin {

class Card;
class IconButton;

namespace recordlist {

// The centred sentence shown in place of the page when its semester or course no longer exists.
QLabel* missingNotice(const QString& text, const QString& key, QWidget* column);

// The page's body column: no margins, sections 12 px apart.
QVBoxLayout* bodyLayout(QWidget* body);

// A column of cards added to the body: no margins, cards spacing px apart.
QVBoxLayout* addCardColumn(QVBoxLayout* body, int spacing);

// A card's first row: title over details on the left, edit and delete icon buttons on the right.
struct CardHead {
    QLabel* title;
    QLabel* details;
    IconButton* edit;
    IconButton* remove;
};

struct CardHeadTexts {
    QString titleKey;
    QString detailsKey;
    theme::TextRole detailsRole;
    QString editTip;
    QString deleteTip;
    Qt::Alignment buttonAlignment;
};

CardHead addCardHead(Card* card, const CardHeadTexts& texts);

// The question before a record is deleted: "取消" keeps it, "删除" in the error colour removes it.
ConfirmDialog::Request deletionQuestion(const QString& title, const QString& text);

} // namespace recordlist
} // namespace velorin
