#include "ui/widgets/elided_combo_box.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"

#include <QAbstractItemView>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace velorin {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    view()->setTextElideMode(Qt::ElideRight);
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

QSize ElidedComboBox::sizeHint() const
{
    QSize hint = QComboBox::sizeHint();
    hint.setWidth(std::min(hint.width(), 360));
    return hint;
}

QSize ElidedComboBox::minimumSizeHint() const
{
    QSize hint = QComboBox::minimumSizeHint();
    hint.setWidth(std::min(hint.width(), 120));
    return hint;
}

void ElidedComboBox::showPopup()
{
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
