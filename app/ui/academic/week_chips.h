#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <optional>

namespace velorin {

class Chip;

// The teaching weeks of a rule or an assignment template: one filter chip per week of the term,
// and the set of weeks chosen. An edited record's weeks beyond the term stay chosen until the
// set is replaced.
class WeekChips : public QWidget {
    Q_OBJECT
public:
    // What a chip reads: its number, or "第 N 周" (its accessible name either way).
    enum class Words { number, week };

    // stored: the edited record's weeks; none chooses every week of the term. A chip's key is
    // keyPrefix + its number.
    WeekChips(qint64 weekCount, const std::optional<QList<qint64>>& stored, const QString& keyPrefix, Words words,
              QWidget* parent = nullptr);

    // The chosen weeks, ascending.
    QList<qint64> weeks() const;
    const QSet<qint64>& chosen() const { return chosen_; }
    // Replaces the chosen weeks and shows them.
    void setChosen(QSet<qint64> weeks);

private:
    void showChosen();

    QSet<qint64> chosen_;
    QMap<qint64, Chip*> chips_;
};

} // namespace velorin
