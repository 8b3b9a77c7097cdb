/*
 * Paints a push button whose frame comes from the style while its text is laid out here, over as
 * many lines as the width demands. The size hints, heightForWidth and paintEvent take the text's
 * size from the shared measures_, so the lines painted are the lines measured. The style is asked
 * with text and icon blanked, and the room it adds is kept until an event or a default flag
 * changes it. FittingButton hands over to QPushButton from its plain width upwards and wraps below
 * it.
 */
#include "ui/widgets/wrap_button.h"

#include "ui/widgets/literal_text.h"
#include "ui/widgets/wrap_label.h"

#include <QEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>

namespace velorin {

namespace {

constexpr int kIconGap = 8;

} // namespace

WrapButton::WrapButton(const QString& text, QWidget* parent) : QPushButton(parent)
{
    setText(text);
    // QPushButton's own policy, Minimum by Fixed, would hold the button at its hint's width and
    // height; Preferred lets a layout make it narrower and taller.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred, QSizePolicy::PushButton);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrapButton::setText(const QString& text)
{
    setLiteralText(this, text);
}

QString WrapButton::text() const
{
    return shownMnemonicText(QPushButton::text());
}

void WrapButton::setTextAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

bool WrapButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::DynamicPropertyChange:
        // A default QSize is invalid, which tells padding() to ask the style again; QSize(0, 0)
        // would pass as a real answer.
        padding_ = QSize();
        break;
    default:
        break;
    }
    return QPushButton::event(event);
}

QSize WrapButton::padding() const
{
    if (!padding_.isValid() || paddingDefault_ != isDefault() || paddingAutoDefault_ != autoDefault()) {
        paddingDefault_ = isDefault();
        paddingAutoDefault_ = autoDefault();
        padding_ = around(QSize(0, 0));
    }
    return padding_;
}

int WrapButton::iconSpace() const
{
    return icon().isNull() ? 0 : iconSize().width() + kIconGap;
}

int WrapButton::lineHeight() const
{
    return std::max(fontMetrics().height(), icon().isNull() ? 0 : iconSize().height());
}

QSize WrapButton::around(QSize contents) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The contents handed in already count the text and icon, so the style must not see them as
    // well.
    option.text.clear();
    option.icon = QIcon();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

QSize WrapButton::sizeHint() const
{
    const int natural = measures_.naturalWidth(text(), font(), alignment_) + iconSpace();
    const QSize outer = around(QSize(natural, lineHeight()));
    // With text 100 wide, an icon of 16 plus the gap of 8 and padding of 20, the outer width is
    // 144; heightForWidth takes 44 off again and measures at 100, where nothing wraps.
    return QSize(outer.width(), heightForWidth(outer.width()));
}

QSize WrapButton::minimumSizeHint() const
{
    const int few = wraptext::fewWidth(font());
    return around(QSize(std::min(few, measures_.naturalWidth(text(), font(), alignment_)) + iconSpace(), lineHeight()));
}

int WrapButton::heightForWidth(int width) const
{
    // Padding and border add the same room whatever the contents' size: no button's style sets
    // a minimum size.
    const QSize room = padding();
    const int inner = std::max(1, width - room.width() - iconSpace());
    // Empty text measures 0 high, so lineHeight() keeps the button one line tall.
    return std::max(lineHeight(), measures_.height(text(), font(), inner, alignment_)) + room.height();
}

void WrapButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Read before the option's text is blanked for drawing the frame.
    const QString shown = shownMnemonicText(option.text);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int textWidth = area.width() - iconSpace();
    if (textWidth <= 0)
        return;
    const int textHeight = measures_.height(shown, font(), textWidth, alignment_);
    const int needed = std::max(lineHeight(), textHeight);
    int top = area.top();
    // An area 60 high with 40 needed starts 10 lower; text taller than the area starts at its top,
    // so the first line stays visible.
    if (alignment_ & Qt::AlignVCenter)
        top += std::max(0, (area.height() - needed) / 2);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (!icon().isNull()) {
        const QSize size = iconSize();
        painter.drawPixmap(area.left(), top + (needed - size.height()) / 2,
                           icon().pixmap(size, devicePixelRatio(), mode));
    }
    if (shown.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    // Beside an icon 32 high, a single line of 20 is drawn 6 below top, level with the icon's
    // middle.
    measures_.layout(shown, font(), textWidth, alignment_)
        ->draw(&painter, QPointF(area.left() + iconSpace(), top + (needed - textHeight) / 2));
}

FittingButton::FittingButton(const QString& text, QWidget* parent) : WrapButton(text, parent) {}

QSize FittingButton::sizeHint() const { return QPushButton::sizeHint(); }

QSize FittingButton::minimumSizeHint() const
{
    return {WrapButton::minimumSizeHint().width(), QPushButton::sizeHint().height()};
}

int FittingButton::heightForWidth(int width) const
{
    const QSize plain = QPushButton::sizeHint();
    // With a plain size of 120 by 32, a width of 120 gives 32, and 80 gives the wrapped height,
    // but at least 32.
    return width >= plain.width() ? plain.height() : std::max(plain.height(), WrapButton::heightForWidth(width));
}

void FittingButton::paintEvent(QPaintEvent* event)
{
    // The same threshold as in heightForWidth, so the look painted matches the height asked for.
    if (width() >= QPushButton::sizeHint().width())
        QPushButton::paintEvent(event);
    else
        WrapButton::paintEvent(event);
}

} // namespace velorin

