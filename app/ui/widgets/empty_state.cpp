/*
 * Builds a column of icon, headline, explanation and button once in the constructor, then only
 * changes what those four show. The constructor fills in the texts through setContent(), the same
 * path a later rebuild takes. The button is handled apart: it starts hidden, setAction() shows or
 * hides it, and setContent() leaves it as it is.
 */
#include "ui/widgets/empty_state.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/wrap_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

EmptyState::EmptyState(const QString& iconName, const QString& headline, const QString& explanation, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 28, 16, 28);
    layout->setSpacing(8);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("empty-icon"));
    icon_->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon_);
    layout->addSpacing(4);
    headline_ = new WrapLabel(QString(), this);
    headline_->setObjectName(QStringLiteral("empty-headline"));
    // Plain text keeps characters such as < literal; QLabel's default format would guess whether
    // the string is rich text.
    headline_->setTextFormat(Qt::PlainText);
    headline_->setWordWrap(true);
    headline_->setAlignment(Qt::AlignCenter);
    theme::setTextRole(headline_, theme::TextRole::Subtitle);
    layout->addWidget(headline_);
    explanation_ = new WrapLabel(QString(), this);
    explanation_->setObjectName(QStringLiteral("empty-explanation"));
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    explanation_->setAlignment(Qt::AlignCenter);
    theme::setTextRole(explanation_, theme::TextRole::Hint);
    layout->addWidget(explanation_);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("empty-action"));
    // In a QDialog, Enter could otherwise press this button as an auto-default one.
    action_->setAutoDefault(false);
    action_->hide();
    layout->addSpacing(4);
    layout->addWidget(action_, 0, Qt::AlignHCenter);
    // Connected once here, so calling setAction() again changes the text without adding a second
    // signal per click.
    connect(action_, &QPushButton::clicked, this, &EmptyState::actionClicked);
    setContent(iconName, headline, explanation);
}

void EmptyState::setContent(const QString& iconName, const QString& headline, const QString& explanation)
{
    icon_->setPixmap(icons::pixmap(iconName, 48, theme::kHint, devicePixelRatioF()));
    icon_->setVisible(!iconName.isEmpty());
    headline_->setText(headline);
    explanation_->setText(explanation);
    // Hidden when empty, so the layout reserves no row for it; the headline has no such rule and
    // stays.
    explanation_->setVisible(!explanation.isEmpty());
}

QString EmptyState::headline() const { return headline_->text(); }

QString EmptyState::explanation() const { return explanation_->text(); }

QPushButton* EmptyState::setAction(const QString& text)
{
    action_->setText(text);
    action_->setVisible(!text.isEmpty());
    return action_;
}

} // namespace velorin
