#include "app_entry.h"

#include <QLabel>
#include <QMainWindow>

namespace velorin {

void startApp(QMainWindow& window)
{
    auto* placeholder = new QLabel(&window);
    placeholder->setObjectName(QStringLiteral("rootView"));
    window.setCentralWidget(placeholder);
}

} // namespace velorin
