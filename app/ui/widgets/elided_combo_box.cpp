#include "ui/widgets/elided_combo_box.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace velorin {

namespace {

// The characters a closed drop-down asks room for, whatever its entries.
constexpr int kShownCharacters = 8;

} // namespace

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The popup list (its frame, view and scroll bars) is made when first opened: view() makes it.
    connect(this, &QComboBox::activated, this, [this](int index) {
        showToolTip();
        if (index >= 0 && index < options_.size())
            Q_EMIT chosen(options_[index].key);
    });
    connect(this, &QComboBox::currentIndexChanged, this, &ElidedComboBox::showToolTip);
}

void ElidedComboBox::setOptions(const QList<ChoiceOption>& options)
{
    const QString kept = currentKey();
    const QSignalBlocker blocker(this);
    if (options != options_) {
        clear();
        for (const ChoiceOption& option : options) {
            addItem(option.label, option.key);
            if (!option.toolTip.isEmpty())
                setItemData(count() - 1, option.toolTip, Qt::ToolTipRole);
            else
                setItemData(count() - 1, option.label, Qt::ToolTipRole);
        }
        options_ = options;
    }
    const int index = findData(kept);
    setCurrentIndex(index >= 0 ? index : (options_.isEmpty() ? -1 : 0));
    showToolTip();
}

void ElidedComboBox::setCurrentKey(const QString& key)
{
    const int index = findData(key);
    if (index < 0)
        return;
    const QSignalBlocker blocker(this);
    setCurrentIndex(index);
    showToolTip();
}

QString ElidedComboBox::currentKey() const
{
    const int index = currentIndex();
    return index >= 0 && index < options_.size() ? options_[index].key : QString();
}

QSize ElidedComboBox::contentsHint() const
{
    // What QComboBox answers for AdjustToMinimumContentsLengthWithIcon at kShownCharacters: set as
    // its policy, that makes the popup list at once.
    const QFontMetrics metrics = fontMetrics();
    QSize hint(kShownCharacters * metrics.horizontalAdvance(QLatin1Char('X')) + iconSize().width() + 4, 0);
    if (!placeholderText().isEmpty())
        hint.setWidth(std::max(hint.width(), metrics.boundingRect(placeholderText()).width()));
    hint.setHeight(std::max({int(std::ceil(QFontMetricsF(metrics).height())), 14}) + 2);
    hint.setHeight(std::max(hint.height(), iconSize().height() + 2));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, hint, this);
}

QSize ElidedComboBox::sizeHint() const
{
    QSize hint = contentsHint();
    hint.setWidth(std::min(hint.width(), 360));
    return hint;
}

QSize ElidedComboBox::minimumSizeHint() const
{
    QSize hint = contentsHint();
    hint.setWidth(std::min(hint.width(), 120));
    return hint;
}

bool ElidedComboBox::popupMade() const
{
    for (const QObject* child : children()) {
        if (child->inherits("QComboBoxPrivateContainer"))
            return true;
    }
    return false;
}

void ElidedComboBox::changeEvent(QEvent* event)
{
    // QComboBox makes its popup list to hand a new font on to it; a list made later takes the
    // box's font when it is opened (showPopup), so until then the change stops at the box.
    if (event->type() == QEvent::FontChange && !popupMade()) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

void ElidedComboBox::showPopup()
{
    const bool made = popupMade();
    view()->setTextElideMode(Qt::ElideRight);
    if (!made && view()->window()->font() != font())
        view()->window()->setFont(font());
    QComboBox::showPopup();
    // The list is as wide as the box, at most as wide as the window; longer entries are elided.
    QWidget* popup = view()->window();
    const int windowWidth = window()->width();
    const int width = std::max(this->width(), std::min(popup->width(), windowWidth - 16));
    if (popup->width() != width) {
        popup->resize(width, popup->height());
        const QPoint windowLeft = window()->mapToGlobal(QPoint(0, 0));
        const int maxX = windowLeft.x() + windowWidth - width - 8;
        if (popup->x() > maxX)
            popup->move(std::max(windowLeft.x() + 8, maxX), popup->y());
    }
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    // The frame from the style, the arrow in the theme's colour.
    option.subControls &= ~QStyle::SC_ComboBoxArrow;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const int size = 20;
    painter.drawPixmap(QPoint(arrow.center().x() - size / 2 + 1, arrow.center().y() - size / 2 + 1),
                       icons::pixmap(QStringLiteral("keyboard_arrow_down"), size,
                                     isEnabled() ? theme::kOnSurfaceVariant : theme::kDisabledContent,
                                     devicePixelRatioF()));
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Nothing chosen yet: the placeholder in the hint colour.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.currentText = placeholderText();
        option.palette.setColor(QPalette::ButtonText, theme::kHint);
    }
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidedComboBox::showToolTip()
{
    setToolTip(currentText());
}

} // namespace velorin
