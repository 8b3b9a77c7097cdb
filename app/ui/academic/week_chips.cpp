/*
 * Keeps a set of chosen weeks and a row of chips in agreement. A toggled chip edits chosen_, while
 * setChosen() replaces the set and updates the chips silently.
 */
#include "ui/academic/week_chips.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/flow_layout.h"

#include <QSignalBlocker>

#include <algorithm>

namespace velorin {

WeekChips::WeekChips(qint64 weekCount, const std::optional<QList<qint64>>& stored, const QString& keyPrefix,
                     Words words, QWidget* parent)
    : QWidget(parent)
{
    if (stored) {
        // Weeks are taken without a range check: in a 16-week term a stored 18 has no chip, yet
        // weeks() still returns it. A stored empty list chooses nothing, unlike no list at all.
        for (qint64 week : *stored)
            chosen_.insert(week);
    } else {
        for (qint64 week = 1; week <= weekCount; ++week)
            chosen_.insert(week);
    }
    auto* flow = new FlowLayout(8, 8, this);
    flow->setContentsMargins(0, 0, 0, 0);
    for (qint64 week = 1; week <= weekCount; ++week) {
        const QString name = QStringLiteral("第 ") + QString::number(week) + QStringLiteral(" 周");
        auto* chip = new Chip(words == Words::number ? QString::number(week) : name, Chip::Style::Filter, this);
        chip->setObjectName(keyPrefix + QString::number(week));
        chip->setAccessibleName(name);
        flow->addWidget(chip);
        chips_.insert(week, chip);
        connect(chip, &Chip::toggled, this, [this, week](bool on) {
            if (on)
                chosen_.insert(week);
            else
                chosen_.remove(week);
        });
    }
    showChosen();
}

QList<qint64> WeekChips::weeks() const
{
    QList<qint64> list(chosen_.cbegin(), chosen_.cend());
    // QSet has no defined order, so the ascending result depends on this sort.
    std::sort(list.begin(), list.end());
    return list;
}

void WeekChips::setChosen(QSet<qint64> weeks)
{
    chosen_ = std::move(weeks);
    showChosen();
}

void WeekChips::showChosen()
{
    for (auto it = chips_.cbegin(); it != chips_.cend(); ++it) {
        // Without the blocker, setChecked() would emit toggled and the handler would edit chosen_
        // during the update.
        const QSignalBlocker quiet(it.value());
        it.value()->setChecked(chosen_.contains(it.key()));
    }
}

} // namespace velorin
