#pragma once

#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "support/academic/academic_controller_fixture.h"
#include "support/fixed_device_zone.h"
#include "support/widget_driver.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/open_dialog.h"

#include <QApplication>
#include <QObject>
#include <QWidget>

#include <memory>
#include <optional>

namespace velorin::test {

// Stands in for the assistant's controller: the editor only listens to its changed().
class AiProbe : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void changed();
};

namespace screens {

inline constexpr qint64 kSecond = 1'000;
inline constexpr qint64 kHourMs = 60 * kMinute;
inline constexpr qint64 kDayMs = 24 * kHourMs;

// A task of kUser created an hour before kNow (2026-09-01 08:00 in Shanghai).
inline VeloTask task(const QString& id, const QString& title, TaskStatus status = TaskStatus::todo,
                     std::optional<qint64> due = std::nullopt, TaskCategory category = TaskCategory::study,
                     std::optional<QString> courseId = std::nullopt, QString notes = QString(),
                     std::optional<qint64> start = std::nullopt, std::optional<qint64> end = std::nullopt)
{
    const qint64 created = kNow - kHourMs;
    const std::optional<qint64> completed = status == TaskStatus::done ? std::optional<qint64>(created) : std::nullopt;
    return VeloTask(id, title, std::move(notes), category, status, due, start, end, created, created, completed, kUser,
                    std::move(courseId), 1);
}

// A review action of review item rv1 (knowledge point k1 "极限" of session s1 of c1), open
// for the day around kNow.
inline VeloTask reviewTask(const QString& id, TaskStatus status = TaskStatus::todo)
{
    const qint64 created = kNow - kHourMs;
    return VeloTask(id, QStringLiteral("复习：极限"), QString(), TaskCategory::study, status, std::nullopt,
                    std::nullopt, std::nullopt, created, created, std::nullopt, kUser, QStringLiteral("c1"), 1,
                    std::nullopt, std::nullopt, QStringLiteral("rv1"), kNow - kHourMs, kNow + kDayMs);
}

} // namespace screens

// A real space of kUser with its academic, task and personal-schedule controllers, on a
// Shanghai device unless a test sets another zone before starting, and a shown window that
// owns the dialogs. The space: semester sem-1 with course c1 "高等数学" (session s1, knowledge
// point k1 "极限" with review item rv1) and the archived course c-arch "大学物理".
class TaskScreensTest : public AcademicControllerTest {
protected:
    static void SetUpTestSuite()
    {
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
        flushEvents();
        flushEvents();
    }

    void seedSpace()
    {
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(course("c-arch", "PHY101", "大学物理", "sem-1", 1, kNow - screens::kDayMs));
        put(manualSession("s1", "c1", 1));
        put(knowledgePoint("k1", "s1"));
        put(ReviewItem(header("rv1"), "k1", ReviewStatus::inProgress, std::nullopt, QStringLiteral("2026-09-20")));
    }

    void putTask(const VeloTask& task) { insertRow(QStringLiteral("tasks"), task.toMap()); }

    // Loads the three controllers over the database as seeded.
    void startSpace()
    {
        start();
        tasks = std::make_unique<TaskController>(taskRepository, *controller, kUser, clock, ids, *zone);
        await(tasks->load());
        ASSERT_TRUE(tasks->loaded());
        personal = std::make_unique<PersonalScheduleController>(personalRepository, kUser, clock, ids);
        personal->load();
    }

    // The listed task of that id.
    VeloTask held(const QString& id) const
    {
        for (const VeloTask& task : tasks->tasks()) {
            if (task.id() == id)
                return task;
        }
        throw std::runtime_error("task not listed");
    }

    // Every row of the tasks and review tables, to show that a refused write changed nothing.
    QString taskRows() { return tableRows(db, {"tasks", "review_items"}); }
    qint64 liveTasks() { return count(QStringLiteral("SELECT count(*) FROM tasks WHERE deleted_at IS NULL")); }

    // Opens an editor over the window and keeps its result.
    TaskEditor* openEditor(TaskEditor::Options options)
    {
        auto* editor = new TaskEditor(*tasks, std::move(options), window.get());
        result.emplace(openDialog(editor));
        flushEvents();
        return editor;
    }
    // The editor's result once it closed.
    int editorResult() { return await(std::move(*result)); }

    std::unique_ptr<QWidget> window;
    std::unique_ptr<FixedDeviceZone> zone = std::make_unique<FixedDeviceZone>("Asia/Shanghai");
    SqliteTaskRepository taskRepository{db, clock, ids};
    SqlitePersonalScheduleRepository personalRepository{db, kUser, clock};
    std::unique_ptr<TaskController> tasks;
    std::unique_ptr<PersonalScheduleController> personal;
    std::optional<QCoro::Task<int>> result;
};

} // namespace velorin::test
