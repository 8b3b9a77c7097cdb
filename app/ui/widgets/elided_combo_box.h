#pragma once

#include "ui/widgets/choice_option.h"

#include <QComboBox>

namespace velorin {

// A drop-down whose entries may be long (course labels, semester names): it never grows wider
// than its place, cuts the shown entry with an ellipsis and shows it whole in the tooltip; the
// open list fits the window and elides too. Entries carry keys like the other choices, and
// setOptions() keeps the chosen key across rebuilds (else the first entry, silently).
// Give it a buddy label (FormField) for its accessible name.
class ElidedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    void setOptions(const QList<ChoiceOption>& options);
    QList<ChoiceOption> options() const { return options_; }
    void setCurrentKey(const QString& key);
    QString currentKey() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void showPopup() override;

Q_SIGNALS:
    // The user chose another entry.
    void chosen(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Whether the popup list was made (QComboBox makes it on first use).
    bool popupMade() const;
    QSize contentsHint() const;
    void showToolTip();

    QList<ChoiceOption> options_;
};

} // namespace velorin
