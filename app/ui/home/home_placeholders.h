#pragma once

#include "ui/widgets/page_scaffold.h"

#include <QFrame>

class QLabel;

namespace velorin {

// What the home screen shows where a page of a later part of the program belongs (the courses,
// the assistant, the day and week agenda, cloud sync, reminder settings, sync preparation): a
// small card that names what is coming, so nothing pretends to work.
class ComingSoonPanel : public QFrame {
    Q_OBJECT
public:
    ComingSoonPanel(const QString& objectName, const QString& title, const QString& text,
                    QWidget* parent = nullptr);

    QString title() const;
    QString text() const;

private:
    QLabel* title_;
    QLabel* text_;
};

// A whole page with a back button and such a card, pushed from the home screen's links.
class ComingSoonPage : public PageScaffold {
    Q_OBJECT
public:
    ComingSoonPage(const QString& objectName, const QString& title, const QString& text,
                   QWidget* parent = nullptr);

    ComingSoonPanel* panel() const { return panel_; }

private:
    ComingSoonPanel* panel_;
};

} // namespace velorin
