#include "app_entry.h"

#include "data/data_space_store.h"
#include "platform/errors.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>

#include <memory>

Q_LOGGING_CATEGORY(lcEntry, "velorin.app")

namespace velorin {

namespace {

// What the window holds until the root view exists: the registry and the offline space, open
// for the life of the window.
struct StartedSpace {
    std::unique_ptr<DataSpaceStore> store;
    Database database;
};

} // namespace

void startApp(QMainWindow& window)
{
    auto* view = new QLabel(&window);
    view->setObjectName(QStringLiteral("rootView"));
    view->setAlignment(Qt::AlignCenter);
    view->setTextFormat(Qt::PlainText);
    window.setCentralWidget(view);

    auto started = std::make_shared<StartedSpace>();
    try {
        started->store = std::make_unique<DataSpaceStore>(DataSpaceStore::platform());
        started->store->initialize();
        started->database = started->store->open(DataSpace::offline());
    } catch (const VelorinError& error) {
        qCWarning(lcEntry) << "start failed" << error.typeName();
        view->setText(error.text());
        return;
    } catch (const std::exception& error) {
        qCWarning(lcEntry) << "start failed" << errorTypeName(error);
        view->setText(QStringLiteral("启动失败，已有资料已保留，请重试。"));
        return;
    }
    QObject::connect(view, &QObject::destroyed, [started] { started->store->close(); });
}

} // namespace velorin
