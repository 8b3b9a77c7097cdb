#pragma once

#include "ui/look/theme.h"

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace velorin::syncui {

// Plain-text, wrapping label with a key (may be empty).
QLabel* textLine(const QString& key, QWidget* parent, theme::TextRole role = theme::TextRole::Body);
// A button named by its text.
QPushButton* button(const QString& text, const QString& key, QWidget* parent,
                    theme::ButtonKind kind = theme::ButtonKind::Outlined);
// Shows the label with the text, or hides it.
void showLine(QLabel* label, bool visible, const QString& text = QString());
// "Velorin 中转", "中转服务（host）" or "直接连接云服务".
QString channelText(const QString& projectUrl, const QString& serviceUrl, const QString& builtInRelayUrl);
QString hostOf(const QString& url);

} // namespace velorin::syncui
