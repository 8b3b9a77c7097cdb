#include "ui/widgets/wrap_button.h"

#include "ui/widgets/wrap_label.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace velorin {

WrapButton::WrapButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::PushButton);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapButton::setTextAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

QSize WrapButton::around(QSize text) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

QSize WrapButton::sizeHint() const
{
    const int natural = wraptext::naturalWidth(text(), font());
    const QSize outer = around(QSize(natural, fontMetrics().height()));
    return QSize(outer.width(), heightForWidth(outer.width()));
}

QSize WrapButton::minimumSizeHint() const
{
    const int few = fontMetrics().horizontalAdvance(QStringLiteral("汉字…"));
    return around(QSize(std::min(few, wraptext::naturalWidth(text(), font())), fontMetrics().height()));
}

int WrapButton::heightForWidth(int width) const
{
    const QSize padding = around(QSize(0, 0));
    const int inner = std::max(1, width - padding.width());
    const int lines = std::max(fontMetrics().height(), wraptext::height(text(), font(), inner));
    return around(QSize(inner, lines)).height();
}

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString shown = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (shown.isEmpty() || area.width() <= 0)
        return;
    const int needed = wraptext::height(shown, font(), area.width());
    int top = area.top();
    if (alignment_ & Qt::AlignVCenter)
        top += std::max(0, (area.height() - needed) / 2);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    wraptext::draw(painter, QRect(area.left(), top, area.width(), needed), shown, alignment_);
}

} // namespace velorin
