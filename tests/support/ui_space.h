#pragma once

// A real SQLite space of kUser with a loaded academic and task controller, for widget tests of the
// task and review screens: the program's look applied once, a Shanghai device, a clock standing at
// kNow and timers in virtual time. Only for tests that link the ui layer.

#include "application/tasks/task_controller.h"
#include "data/tasks/sqlite_task_repository.h"
#include "support/academic/academic_controller_fixture.h"
#include "support/fixed_device_zone.h"
#include "support/manual_timer_source.h"
#include "support/widget_driver.h"
#include "ui/look/theme.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace velorin::test {

class UiSpaceTest : public AcademicControllerTest {
protected:
    static void SetUpTestSuite()
    {
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void TearDown() override
    {
        // Dialogs and replaced rows are deleted later; let that happen while the controllers live.
        flushEvents();
    }

    using AcademicDatabaseTest::put;
    void put(const VeloTask& task) { insertRow(QStringLiteral("tasks"), task.toMap()); }

    // Loads the academic controller (unless a test started it) and a task controller over the
    // same database.
    TaskController& startSpace()
    {
        if (!controller)
            start();
        tasks = std::make_unique<TaskController>(taskRepository, *controller, kUser, clock, ids, *zone);
        await(tasks->load());
        EXPECT_TRUE(tasks->loaded());
        return *tasks;
    }

    // Runs check once, in the middle of the controller's next write or load, while it is busy.
    template <typename Controller>
    void whileBusy(Controller& busyOne, std::function<void()> check)
    {
        auto done = std::make_shared<bool>(false);
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&busyOne, &Controller::changed, &busyOne, [&busyOne, check, done, connection] {
            if (*done || !busyOne.busy())
                return;
            *done = true;
            QObject::disconnect(*connection);
            check();
        });
    }

    std::unique_ptr<FixedDeviceZone> zone = std::make_unique<FixedDeviceZone>("Asia/Shanghai");
    ManualTimerSource timers;
    SqliteTaskRepository taskRepository{db, clock, ids};
    std::unique_ptr<TaskController> tasks;
};

} // namespace velorin::test
