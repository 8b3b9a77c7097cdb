#pragma once

// Small pieces the course pages share: plain-text labels that hide when empty and buttons of the
// shared kinds.

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QPushButton>

namespace velorin::pageparts {

// A word-wrapped plain-text label (outside text never reads as markup), named by its text.
inline QLabel* label(const QString& text, theme::TextRole role, QWidget* parent, const QString& key = QString())
{
    QLabel* label = plainLabel(text, role, parent, key);
    if (!text.isEmpty())
        label->setAccessibleName(text);
    return label;
}

// Sets the text only when it changed (a rebuild keeps selections) and hides an empty label.
inline void show(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    label->setVisible(!text.isEmpty());
}

inline QPushButton* button(const QString& text, const QString& key, theme::ButtonKind kind, QWidget* parent,
                           const QString& icon = QString())
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setAutoDefault(false);
    if (!icon.isEmpty())
        button->setIcon(icons::icon(icon, kind == theme::ButtonKind::Filled ? theme::kOnPrimary : theme::kPrimary));
    theme::setButtonKind(button, kind);
    if (kind != theme::ButtonKind::Text)
        button->setProperty("compact", true);
    return button;
}

} // namespace velorin::pageparts
