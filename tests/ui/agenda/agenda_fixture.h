/*
 * Gives agenda tests a themed application, a shown window to own dialogs, and task and
 * personal-schedule controllers over repositories on the academic fixture's database. SetUp()
 * creates only the window; a test inserts its rows first and then calls startSpace(), which builds
 * and loads the controllers.
 */
#pragma once

#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "support/academic/academic_controller_fixture.h"
#include "support/fixed_device_zone.h"
#include "support/widget_driver.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QWidget>

#include <memory>
#include <optional>

namespace velorin::test {

inline constexpr qint64 kHourMs = 60 * kMinute;
inline constexpr qint64 kDayMs = 24 * kHourMs;

// A real space of kUser with its academic, task and personal-schedule controllers on a Shanghai
// device, and a shown window that owns the dialogs.
class AgendaTest : public AcademicControllerTest {
protected:
    static void SetUpTestSuite()
    {
        // The cast gives null for an application without widgets, and the theme is then left out.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        AcademicControllerTest::SetUp();
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        window->resize(1120, 780);
        window->show();
        flushEvents();
    }

    void TearDown() override
    {
        window.reset();
        // The second pass handles events posted during the first.
        flushEvents();
        flushEvents();
    }

    void putTask(const VeloTask& task) { insertRow(QStringLiteral("tasks"), task.toMap()); }

    // Loads the task and personal-schedule controllers (and the academic one unless started).
    void startSpace()
    {
        // A test may have started the academic controller itself; it must exist before the task
        // controller, which is built on it.
        if (!controller)
            start();
        tasks = std::make_unique<TaskController>(taskRepository, *controller, kUser, clock, ids, *zone);
        await(tasks->load());
        ASSERT_TRUE(tasks->loaded());
        personal = std::make_unique<PersonalScheduleController>(personalRepository, kUser, clock, ids);
        personal->load();
    }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<FixedDeviceZone> zone = std::make_unique<FixedDeviceZone>("Asia/Shanghai");
    // Declared before the controllers, so destroyed after them.
    SqliteTaskRepository taskRepository{db, clock, ids};
    SqlitePersonalScheduleRepository personalRepository{db, kUser, clock};
    std::unique_ptr<TaskController> tasks;
    std::unique_ptr<PersonalScheduleController> personal;
};

} // namespace velorin::test
