#pragma once

#include "ui/widgets/choice_option.h"

#include <QHash>
#include <QWidget>

class QButtonGroup;

namespace velorin {

class Chip;
class FlowLayout;

// A wrapping row of filter chips of which exactly one is chosen (category, status and due
// filters). setOptions() can be called on every rebuild: chips of keys that stay are kept (with
// their focus) and the chosen key stays chosen while it is offered; when it is not, the first
// option is chosen, silently. Clicking the chosen chip keeps it.
class ChoiceChips : public QWidget {
    Q_OBJECT
public:
    explicit ChoiceChips(QWidget* parent = nullptr);

    void setOptions(const QList<ChoiceOption>& options);
    QList<ChoiceOption> options() const { return options_; }

    // Chooses without emitting chosen(); an unknown key is ignored.
    void setCurrentKey(const QString& key);
    QString currentKey() const { return current_; }
    Chip* chip(const QString& key) const { return chips_.value(key); }

Q_SIGNALS:
    // The user chose another option.
    void chosen(const QString& key);

private:
    void showCurrent();

    FlowLayout* flow_;
    QButtonGroup* group_;
    QList<ChoiceOption> options_;
    QHash<QString, Chip*> chips_;
    QString current_;
};

} // namespace velorin
