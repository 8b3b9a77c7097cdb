#include "ui/updates/app_update_host.h"

#include <QVBoxLayout>

namespace velorin {

AppUpdateHost::AppUpdateHost(QWidget* child, QWidget* parent) : QWidget(parent), child_(child)
{
    setObjectName(QStringLiteral("appUpdateHost"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

AppUpdateHost* AppUpdateHost::maybeOf(const QWidget* widget)
{
    for (QWidget* parent = widget ? widget->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        if (auto* host = qobject_cast<AppUpdateHost*>(parent))
            return host;
    }
    return nullptr;
}

} // namespace velorin
