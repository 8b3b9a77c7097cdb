#include "ui/widgets/segmented_switch.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

namespace velorin {

SegmentedSwitch::SegmentedSwitch(QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), group_(new QButtonGroup(this))
{
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SegmentedSwitch::setOptions(const QList<ChoiceOption>& options)
{
    QHash<QString, QPushButton*> kept;
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const ChoiceOption& option = options[i];
        QPushButton* button = segments_.take(option.key);
        if (!button) {
            button = new QPushButton(option.label, this);
            button->setCheckable(true);
            button->setAutoDefault(false);
            button->setCursor(Qt::PointingHandCursor);
            group_->addButton(button);
            const QString key = option.key;
            connect(button, &QPushButton::clicked, this, [this, key] {
                if (key == current_) {
                    showCurrent();
                    return;
                }
                current_ = key;
                showCurrent();
                Q_EMIT chosen(key);
            });
        }
        button->setText(option.label);
        button->setObjectName(option.objectName);
        if (!option.toolTip.isEmpty())
            button->setToolTip(option.toolTip);
        const char* place = options.size() == 1 ? "only" : i == 0 ? "first" : i == options.size() - 1 ? "last" : "middle";
        if (button->property("segment").toString() != QLatin1String(place)) {
            button->setProperty("segment", QString::fromLatin1(place));
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
        button->setSizePolicy(expanding_ ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
        row_->addWidget(button, expanding_ ? 1 : 0);
        button->show();
        kept.insert(option.key, button);
    }
    for (QPushButton* gone : std::as_const(segments_)) {
        group_->removeButton(gone);
        gone->hide();
        gone->deleteLater();
    }
    segments_ = kept;
    options_ = options;
    if (!segments_.contains(current_))
        current_ = options_.isEmpty() ? QString() : options_.first().key;
    showCurrent();
}

void SegmentedSwitch::setCurrentKey(const QString& key)
{
    if (!segments_.contains(key))
        return;
    current_ = key;
    showCurrent();
}

void SegmentedSwitch::setExpanding(bool expanding)
{
    expanding_ = expanding;
    setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    setOptions(options_);
}

void SegmentedSwitch::showCurrent()
{
    if (QPushButton* button = segments_.value(current_))
        button->setChecked(true);
}

} // namespace velorin
