/*
 * Builds a notice card from an icon, a heading and a text, and a page scaffold that holds one such
 * card; the constructors do all the work, and the card's labels then hold its wording.
 */
#include "ui/home/home_placeholders.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velorin {

ComingSoonPanel::ComingSoonPanel(const QString& objectName, const QString& title, const QString& text,
                                 QWidget* parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    theme::setPanelKind(this, theme::PanelKind::Card);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(icons::pixmap(QStringLiteral("info"), 22, theme::kHint, devicePixelRatioF()));
    icon->setFixedSize(22, 22);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setObjectName(objectName + QStringLiteral("-title"));
    // Without this QLabel guesses the format, and wording that looks like markup would be rendered
    // as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    theme::setTextRole(title_, theme::TextRole::Subtitle);
    text_ = new QLabel(text, this);
    text_->setObjectName(objectName + QStringLiteral("-text"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    theme::setTextRole(text_, theme::TextRole::Hint);
    texts->addWidget(title_);
    texts->addWidget(text_);
    // The stretch gives the labels all the width the icon leaves, which is where they wrap.
    row->addLayout(texts, 1);
    setAccessibleName(title);
    setAccessibleDescription(text);
}

// Read back from the label, so there is no second copy to keep in step.
QString ComingSoonPanel::title() const { return title_->text(); }

QString ComingSoonPanel::text() const { return text_->text(); }

ComingSoonPage::ComingSoonPage(const QString& objectName, const QString& title, const QString& text,
                               QWidget* parent)
    : PageScaffold(title, parent)
{
    setObjectName(objectName);
    // The caller's title went to the scaffold, so the card has a fixed heading. Names build on
    // each other: "about-page" gives "about-page-notice" and, inside it,
    // "about-page-notice-title".
    panel_ = new ComingSoonPanel(objectName + QStringLiteral("-notice"), QStringLiteral("即将推出"), text, this);
    addWidget(panel_);
}

} // namespace velorin
