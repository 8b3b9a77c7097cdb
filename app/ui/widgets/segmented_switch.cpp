#include "ui/widgets/segmented_switch.h"

#include "ui/widgets/literal_text.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

namespace velorin {

SegmentedSwitch::SegmentedSwitch(QWidget* parent) : ChoiceButtons(parent), row_(new QHBoxLayout(this))
{
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SegmentedSwitch::setOptions(const QList<ChoiceOption>& options)
{
    while (QLayoutItem* item = row_->takeAt(0))
        delete item;
    for (qsizetype i = 0; i < options.size(); ++i) {
        const ChoiceOption& option = options[i];
        auto* button = placeButton<QPushButton>(option.key, [&] {
            auto* made = new QPushButton(option.label, this);
            made->setCheckable(true);
            made->setAutoDefault(false);
            made->setCursor(Qt::PointingHandCursor);
            return made;
        });
        setLiteralText(button, option.label);
        keep(option, button);
        const char* place = options.size() == 1 ? "only" : i == 0 ? "first" : i == options.size() - 1 ? "last" : "middle";
        if (button->property("segment").toString() != QLatin1String(place)) {
            button->setProperty("segment", QString::fromLatin1(place));
            button->style()->unpolish(button);
            button->style()->polish(button);
        }
        button->setSizePolicy(expanding_ ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
        row_->addWidget(button, expanding_ ? 1 : 0);
        button->show();
    }
    finish(options);
}

QPushButton* SegmentedSwitch::segment(const QString& key) const
{
    return static_cast<QPushButton*>(button(key));
}

void SegmentedSwitch::setExpanding(bool expanding)
{
    expanding_ = expanding;
    setSizePolicy(expanding ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
    setOptions(options());
}

} // namespace velorin
