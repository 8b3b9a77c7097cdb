#pragma once

#include <QLabel>

namespace velorin {

// Text from outside (titles, notes, school rows, server sentences) shown as plain text that can
// be selected and copied, wrapping at word or character boundaries. Its accessible name follows
// the text.
class SelectableLabel : public QLabel {
    Q_OBJECT
public:
    explicit SelectableLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
};

} // namespace velorin
