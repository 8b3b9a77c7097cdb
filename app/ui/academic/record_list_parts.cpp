#include "ui/academic/record_list_parts.h"

#include "ui/widgets/card.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velorin::recordlist {

QLabel* missingNotice(const QString& text, const QString& key, QWidget* column)
{
    QLabel* label = plainLabel(text, theme::TextRole::Body, column, key);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 48, 0, 0);
    return label;
}

QVBoxLayout* bodyLayout(QWidget* body)
{
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

QVBoxLayout* addCardColumn(QVBoxLayout* body, int spacing)
{
    auto* cards = new QWidget(body->parentWidget());
    auto* layout = new QVBoxLayout(cards);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    body->addWidget(cards);
    return layout;
}

CardHead addCardHead(Card* card, const CardHeadTexts& texts)
{
    CardHead head;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    head.title = plainLabel(QString(), theme::TextRole::Subtitle, card, texts.titleKey);
    head.details = plainLabel(QString(), texts.detailsRole, card, texts.detailsKey);
    column->addWidget(head.title);
    column->addWidget(head.details);
    row->addLayout(column, 1);
    head.edit = new IconButton(QStringLiteral("edit"), texts.editTip, card);
    row->addWidget(head.edit, 0, texts.buttonAlignment);
    head.remove = new IconButton(QStringLiteral("delete"), texts.deleteTip, card, theme::kError);
    row->addWidget(head.remove, 0, texts.buttonAlignment);
    card->contentLayout()->addLayout(row);
    return head;
}

ConfirmDialog::Request deletionQuestion(const QString& title, const QString& text)
{
    ConfirmDialog::Request request;
    request.title = title;
    request.text = text;
    request.noText = QStringLiteral("取消");
    request.yesText = QStringLiteral("删除");
    request.destructive = true;
    return request;
}

} // namespace velorin::recordlist
