#pragma once

#include "ui/widgets/choice_option.h"

#include <QHash>
#include <QWidget>

#include <utility>

class QAbstractButton;
class QButtonGroup;

namespace velorin {

// What the choice chips and the segmented switch share: one checkable button per option, kept by
// key across setOptions() (with its focus), of which exactly one is chosen. The chosen key stays
// while it is offered, else the first option is chosen, silently; clicking the chosen button
// keeps it. A button checked by a click, the keyboard, the accessibility Toggle action or
// setChecked() chooses its option alike.
class ChoiceButtons : public QWidget {
    Q_OBJECT
public:
    QList<ChoiceOption> options() const { return options_; }

    // Chooses without emitting chosen(); an unknown key is ignored.
    void setCurrentKey(const QString& key);
    QString currentKey() const { return current_; }

Q_SIGNALS:
    // The user chose another option.
    void chosen(const QString& key);

protected:
    explicit ChoiceButtons(QWidget* parent);

    // A setOptions() pass calls placeButton() and keep() for each option in order, then finish().

    // The button of key: the one kept from the last pass, else a new one from make(), which
    // chooses key when clicked.
    template <typename Button, typename Make> Button* placeButton(const QString& key, Make&& make)
    {
        auto* button = static_cast<Button*>(buttons_.take(key));
        if (!button) {
            button = std::forward<Make>(make)();
            adopt(key, button);
        }
        return button;
    }
    // Gives the button the option's view key and tooltip, and keeps it for the next pass.
    void keep(const ChoiceOption& option, QAbstractButton* button);
    // Removes the buttons not kept and chooses anew when the chosen key is no longer offered.
    void finish(const QList<ChoiceOption>& options);

    QAbstractButton* button(const QString& key) const { return buttons_.value(key); }

private:
    void adopt(const QString& key, QAbstractButton* button);
    void showCurrent();

    QButtonGroup* group_;
    QList<ChoiceOption> options_;
    QHash<QString, QAbstractButton*> buttons_;
    QHash<QString, QAbstractButton*> kept_;
    QString current_;
    bool showing_ = false;
};

} // namespace velorin
