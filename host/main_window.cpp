#include "main_window.h"

#include "backup_channel.h"
#include "school_login_module.h"
#include "school_channel.h"

#include "build_config.h"

#include "platform/method_channel.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

namespace velorin::host {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Velorin"));
    setMinimumSize(kMinimumSize);
    resize(startSize());
    centre();

    auto& registry = MethodChannelRegistry::instance();
    QPointer<SchoolChannel> school(new SchoolChannel(this, ovuCourseWindowFactory(QStringLiteral(VELORIN_SCHOOL_HOSTS))));
    registry.install(channels::ovuCourses, [school](QString method, QVariant arguments) {
        return handleSchoolCall(school, std::move(method), std::move(arguments));
    });
    registry.install(channels::localBackup, [](QString method, QVariant arguments) {
        return handleBackupCall(std::move(method), std::move(arguments));
    });
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (framed_)
        return;
    framed_ = true;
    // The start size is that of the whole window: once the window manager has added its
    // decorations, take them off the client area and centre again.
    const QSize decoration = frameGeometry().size() - geometry().size();
    if (!decoration.isEmpty() && decoration != QSize(0, 0)) {
        resize(startSize() - decoration);
        centre();
    }
}

QSize MainWindow::startSize() const
{
    // On a screen smaller than the start size the window fits the screen, never below its minimum.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return kStartSize;
    return kStartSize.boundedTo(screen->availableGeometry().size()).expandedTo(kMinimumSize);
}

void MainWindow::centre()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace velorin::host
