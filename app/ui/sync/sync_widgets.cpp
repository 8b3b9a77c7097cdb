/*
 * Creates labels and buttons whose theme role and object name are set in one place, and words the
 * line that tells which way the sync connection goes.
 */
#include "ui/sync/sync_widgets.h"
#include "ui/widgets/wrap_label.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace velorin::syncui {

QLabel* textLine(const QString& key, QWidget* parent, theme::TextRole role)
{
    auto* label = new WrapLabel(parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setWordWrap(true);
    // Without this QLabel guesses the format, and text that looks like markup would be rendered as
    // such.
    label->setTextFormat(Qt::PlainText);
    theme::setTextRole(label, role);
    return label;
}

QPushButton* button(const QString& text, const QString& key, QWidget* parent, theme::ButtonKind kind)
{
    auto* pushButton = new QPushButton(text, parent);
    if (!key.isEmpty())
        pushButton->setObjectName(key);
    pushButton->setAccessibleName(text);
    theme::setButtonKind(pushButton, kind);
    return pushButton;
}

void showLine(QLabel* label, bool visible, const QString& text)
{
    // Hiding ignores the text and leaves the old one in place.
    if (visible)
        label->setText(text);
    label->setVisible(visible);
}

QString hostOf(const QString& url) { return QUrl(url).host(); }

QString channelText(const QString& projectUrl, const QString& serviceUrl, const QString& builtInRelayUrl)
{
    // Addresses are compared as exact strings, and an empty service address counts as direct.
    if (serviceUrl.isEmpty() || serviceUrl == projectUrl)
        return QStringLiteral("直接连接云服务");
    if (!builtInRelayUrl.isEmpty() && serviceUrl == builtInRelayUrl)
        return QStringLiteral("Velorin 中转");
    return QStringLiteral("中转服务（") + hostOf(serviceUrl) + QStringLiteral("）");
}

} // namespace velorin::syncui
