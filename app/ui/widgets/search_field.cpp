/*
 * Lays an icon and a clear button over the two ends of a line edit. Both are plain children
 * outside any layout, so each resize places them again, while text margins set once keep the typed
 * text clear of them.
 */
#include "ui/widgets/search_field.h"

#include "ui/look/theme.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"

#include <QLabel>

namespace velorin {

namespace {

constexpr int kIcon = 20;
constexpr int kClearSize = 32;

} // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent)
{
    icon_ = new QLabel(this);
    icon_->setPixmap(icons::pixmap(QStringLiteral("search"), kIcon, theme::kOnSurfaceVariant, devicePixelRatioF()));
    icon_->setFixedSize(kIcon, kIcon);
    // A click on the icon lands in the field itself.
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    clear_ = new IconButton(QStringLiteral("close"), QStringLiteral("清除"), this);
    clear_->setObjectName(QStringLiteral("search-clear"));
    clear_->setIconPixels(18);
    clear_->setFixedSize(kClearSize, kClearSize);
    clear_->setCursor(Qt::ArrowCursor);
    // Neither Tab nor a click moves the focus from the text to the button.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->hide();
    // Room for the icon at the left and the button at the right, inside the style's padding.
    setTextMargins(kIcon + 6, 0, kClearSize - 8, 0);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
    connect(clear_, &QToolButton::clicked, this, [this] {
        // Emits textChanged, which hides the button through the connection above.
        clear();
        setFocus(Qt::OtherFocusReason);
    });
}

void SearchField::setHint(const QString& hint)
{
    setPlaceholderText(hint);
    setAccessibleName(hint);
}

void SearchField::setClearToolTip(const QString& toolTip) { clear_->setToolTipText(toolTip); }

void SearchField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    place();
}

void SearchField::place()
{
    icon_->move(12, (height() - kIcon) / 2);
    // In a field 300 wide and 44 high the button stands at (262, 6).
    clear_->move(width() - kClearSize - 6, (height() - kClearSize) / 2);
}

} // namespace velorin
