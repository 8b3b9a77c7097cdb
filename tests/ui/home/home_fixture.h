/*
 * Sets up a home screen on real controllers and a real database, with the clock, zone, ids and
 * timers replaced by test doubles. SetUp opens the workspace, which builds its controllers through
 * HomeSpaceParts; a test then inserts rows directly, calls reload() so that the controllers read
 * them, and calls show() to build the window. Seeding may also follow show(), but page() and the
 * lookups by name need the window first. The doubles live in one HomeDevice that the parts hold by
 * reference, so it has to outlive the workspace.
 */
#pragma once

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/space_view.h"
#include "application/workspace/stand_in_services.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/data_space_store.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "support/async.h"
#include "support/fake_attachment_store.h"
#include "support/fake_clock.h"
#include "support/fake_notification_gateway.h"
#include "support/fake_secure_store.h"
#include "support/fake_id_source.h"
#include "support/fixed_device_zone.h"
#include "support/manual_timer_source.h"
#include "support/table_rows.h"
#include "support/temp_dir.h"
#include "support/widget_driver.h"
#include "support/window_width.h"
#include "support/workspace_fakes.h"
#include "ui/home/home_screen.h"
#include "ui/home/home_task_page.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_card.h"
#include "ui/tasks/task_card_list.h"
#include "ui/widgets/choice_chips.h"
#include "ui/widgets/icon_button.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

// Monday 2026-09-14 10:00 in Shanghai, the device's zone in these tests.
inline constexpr qint64 kHomeNow = 1789351200000LL;
// In milliseconds, like kHomeNow, so the constants can be added to it and subtracted from it; a
// day comes to 86,400,000.
inline constexpr qint64 kHomeMinute = 60'000;
inline constexpr qint64 kHomeHour = 60 * kHomeMinute;
inline constexpr qint64 kHomeDay = 24 * kHomeHour;

// The time on the test device's calendar.
inline qint64 shanghai(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    // The zone is named outright, so the result does not depend on the machine's own zone.
    // shanghai(2026, 9, 14, 10) gives 1789351200000, which is kHomeNow.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone("Asia/Shanghai"))
        .toMSecsSinceEpoch();
}

// What the views of the test space run on.
struct HomeDevice {
    FakeClock clock{kHomeNow};
    FixedDeviceZone zone{"Asia/Shanghai"};
    // The prefix keeps ids made during a test apart from seeded ones such as "a" or "c1".
    FakeIdSource ids{QStringLiteral("new-")};
    ManualTimerSource timers;
};

// The planner's own academic, task and personal-schedule controllers of a space, on the test
// device's clock, zone and ids (the running program builds the same on the system's).
class HomeSpaceParts final : public WorkspaceParts {
public:
    // Keeps a reference only: the device must live as long as these parts and the controllers made
    // from them.
    explicit HomeSpaceParts(HomeDevice& device) : device_(device) {}

    SpaceViews createViews(Database& database, const DataSpace& space, DataSpaceStore&) override
    {
        SpaceViews views;
        // The academic part is built first because the task controller takes a reference to the
        // academic controller.
        auto academic = std::make_unique<SpaceView<AcademicParts>>(database, space.owner(), device_);
        views.academicController = &academic->controller();
        auto tasks = std::make_unique<SpaceView<TaskParts>>(database, academic->controller(), space.owner(), device_);
        views.taskController = &tasks->controller();
        auto personal = std::make_unique<SpaceView<PersonalParts>>(database, space.owner(), device_);
        views.personalSchedules = &personal->controller();
        // Ownership moves into the result only after the controller pointers were taken. They stay
        // valid, since moving a unique_ptr hands over the object without relocating it.
        views.academic = std::move(academic);
        views.tasks = std::move(tasks);
        views.personal = std::move(personal);
        return views;
    }
    std::unique_ptr<SpaceReminders> createReminders(const ReminderInputs& inputs) override
    {
        return standIn_.createReminders(inputs);
    }
    std::unique_ptr<SpaceBackup> createBackup(Database& database, const DataSpace& space,
                                              DataSpaceStore& store) override
    {
        return standIn_.createBackup(database, space, store);
    }
    CloudSyncParts createCloudSync(Database& database, const AccountIdentity& identity,
                                   CloudApplyCallbacks callbacks) override
    {
        return standIn_.createCloudSync(database, identity, std::move(callbacks));
    }
    std::unique_ptr<SpaceController> createSyncPreparation(Database& database, SpaceBackup& backup) override
    {
        return standIn_.createSyncPreparation(database, backup);
    }
    std::unique_ptr<AutoSyncControl> createAutoSync(const QString& settingsFile, AutoSyncRun run) override
    {
        return standIn_.createAutoSync(settingsFile, std::move(run));
    }
    std::unique_ptr<SponsoredAiGateway> createSponsoredAiGateway(const AccountIdentity& identity) override
    {
        return standIn_.createSponsoredAiGateway(identity);
    }

private:
    // Bundles a repository with the controller that uses it. Members are created in the order they
    // are declared and destroyed in reverse, so the controller has to stay last: it is handed
    // references to the members above it.
    struct AcademicParts {
        AcademicParts(Database& database, std::optional<QString> owner, HomeDevice& device)
            : repository(database, device.clock),
              controller(repository, attachments, std::move(owner), device.clock, device.ids)
        {
        }
        SqliteAcademicRepository repository;
        // Needs no entry in the initializer list, but must stay above the controller, whose
        // constructor receives it.
        FakeAttachmentStore attachments;
        AcademicController controller;
    };
    struct TaskParts {
        // The academic controller belongs to another part and is only referred to here, so that
        // part has to exist before this one.
        TaskParts(Database& database, AcademicController& academic, std::optional<QString> owner, HomeDevice& device)
            : repository(database, device.clock, device.ids),
              controller(repository, academic, std::move(owner), device.clock, device.ids, device.zone)
        {
        }
        SqliteTaskRepository repository;
        TaskController controller;
    };
    struct PersonalParts {
        // The owner is taken by const reference because both the repository and the controller
        // need it; the other two parts use it once and move it.
        PersonalParts(Database& database, const std::optional<QString>& owner, HomeDevice& device)
            : repository(database, owner, device.clock), controller(repository, owner, device.clock, device.ids)
        {
        }
        SqlitePersonalScheduleRepository repository;
        PersonalScheduleController controller;
    };

    HomeDevice& device_;
    StandInWorkspaceParts standIn_;
};

// A real offline space (registry and database in a temporary folder) opened by a real workspace
// controller, and its home screen as the first page of a page stack in a shown window.
class HomeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The cast yields null when there is no application or only a QCoreApplication, and the
        // theme is then left alone.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        // A coroutine that finishes at once, so workspace steps that await the end of a frame go
        // on without one being painted.
        auto endOfFrame = []() -> QCoro::Task<> { co_return; };
        workspace = std::make_unique<AccountWorkspaceController>(
            std::make_unique<UnconfiguredAccountGateway>(), std::make_unique<FakeNotificationGateway>(device.clock), endOfFrame,
            storeIn(dir.file(QStringLiteral("support"))), std::make_unique<HomeSpaceParts>(device), device.timers);
        await(workspace->initialize());
        // A fatal failure here makes the test framework skip the test body but still run TearDown.
        // The workspace's own error text is added to explain why no space was opened.
        ASSERT_NE(workspace->bundle(), nullptr) << workspace->error().value_or(QString()).toStdString();
        ASSERT_NE(workspace->bundle()->taskController, nullptr);
    }

    void TearDown() override
    {
        // The window goes first because the home screen works on controllers that belong to the
        // workspace. Events are flushed before the shutdown, so pending work of the widgets runs
        // while those controllers still exist.
        window.reset();
        flushEvents();
        if (workspace) {
            await(workspace->shutdown());
            workspace->dispose();
            workspace.reset();
        }
        flushEvents();
    }

    // Dereferences without a check: SetUp has made sure there is a bundle, and the accessors below
    // rely on it too.
    WorkspaceBundle& bundle() const { return *workspace->bundle(); }
    TaskController& tasks() const { return *bundle().taskController; }
    AcademicController& academic() const { return *bundle().academicController; }
    PersonalScheduleController& personal() const { return *bundle().personalSchedules; }
    Database& db() const { return bundle().database; }

    // Shows the home screen as the first page of a page stack in a window of that size.
    HomeScreen& show(QSize size = QSize(1120, 780), TaskController* taskController = nullptr)
    {
        // Replaces an earlier window and all its child widgets, so pointers found before a second
        // show() must not be used after it.
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("test-window"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(window.get());
        layout->addWidget(stack);
        HomeEnvironment environment;
        environment.clock = &device.clock;
        environment.zone = &device.zone;
        environment.timers = &device.timers;
        // The assistant section keeps its items in memory, never in the desktop keychain.
        environment.secureStore = std::make_shared<FakeSecureStore>();
        // A small named page takes the place of the real about page, so a test can tell by its
        // object name that it was opened.
        environment.about = [] {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("about-page"));
            return page;
        };
        // A test may pass its own task controller; the other controllers come from the open space
        // in either case.
        home = new HomeScreen(taskController ? *taskController : tasks(), academic(), personal(), bundle().reminders.get(),
                              bundle().syncPreparation.get(), *workspace, std::move(environment));
        stack->push(home);
        window->resize(size);
        window->show();
        window->activateWindow();
        // Lets the show and layout events run, so the caller finds the page laid out.
        flushEvents();
        return *home;
    }

    void resize(int width)
    {
        // Changes the width only; the flush lets the layout react before the caller checks it.
        window->resize(width, window->height());
        flushEvents();
    }

    // Seed rows of the offline space (no owner), read by the controllers afterwards.
    void putTask(const VeloTask& task) { insertRow(db(), QStringLiteral("tasks"), task.toMap()); }
    void putSemester(const QString& id = QStringLiteral("sem-1"), const QString& name = QStringLiteral("2026 秋"))
    {
        insertRow(db(), QStringLiteral("semesters"),
                  Semester(RecordMeta(id, 1'000, 1'000, 1, std::nullopt), name, QStringLiteral("2026-09-14"),
                           QStringLiteral("2027-01-10"), QStringLiteral("2026-09-14"), QStringLiteral("Asia/Shanghai"),
                           16)
                      .toMap());
    }
    // The semester must already be seeded under the given id. A course counts as live unless
    // archivedAt is set.
    void putCourse(const QString& id, const QString& code, const QString& name,
                   const QString& semester = QStringLiteral("sem-1"), std::optional<qint64> archivedAt = std::nullopt)
    {
        insertRow(db(), QStringLiteral("courses"),
                  Course(RecordMeta(id, 1'000, 1'000, 1, std::nullopt), semester, code, name,
                         QStringLiteral("王老师"), QStringLiteral("#5c9273"), archivedAt)
                      .toMap());
    }
    // A semester and a course named by 120-character titles, and two tasks due on 2026-09-14 (the
    // agenda's deadlines and the today list) titled as long, in Chinese and in Latin letters; the
    // Chinese one is linked to the course. Read by reload().
    void putLongTitles()
    {
        // Takes the ids sem-1 and c1, so a test that calls this must not seed them again; further
        // courses can use sem-1.
        putSemester(QStringLiteral("sem-1"), longChineseTitle());
        putCourse(QStringLiteral("c1"), QStringLiteral("MATH101"), longChineseTitle());
        putTask(task(QStringLiteral("long-zh"), longChineseTitle(), shanghai(2026, 9, 14, 18, 0), TaskStatus::todo,
                     TaskCategory::study, QStringLiteral("c1"), longChineseTitle()));
        putTask(task(QStringLiteral("long-en"), longLatinTitle(), shanghai(2026, 9, 14, 20, 0), TaskStatus::doing,
                     TaskCategory::club, std::nullopt, longLatinTitle()));
    }
    // Reads what was seeded.
    void reload()
    {
        // Academic data is loaded before the tasks, so the courses are known when the tasks linked
        // to them arrive. Personal schedules are not read here.
        await(academic().load());
        await(tasks().load());
        flushEvents();
    }

    static VeloTask task(const QString& id, const QString& title, std::optional<qint64> due = std::nullopt,
                         TaskStatus status = TaskStatus::todo, TaskCategory category = TaskCategory::study,
                         std::optional<QString> courseId = std::nullopt, const QString& notes = QString(),
                         qint64 createdAt = kHomeNow - kHomeDay)
    {
        // Only a done task gets a completion time, 09:00 on the test's day. A test that needs
        // another one has to build the VeloTask itself.
        const std::optional<qint64> completed =
            status == TaskStatus::done ? std::optional<qint64>(kHomeNow - kHomeHour) : std::nullopt;
        return VeloTask(id, title, notes, category, status, due, std::nullopt, std::nullopt, createdAt, createdAt,
                        completed, std::nullopt, std::move(courseId), 1);
    }

    // Valid only after show(), which sets home.
    HomeTaskPage& page() const { return *home->taskPage(); }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return findByName<T>(window.get(), name);
    }
    bool shown(const QString& name) const
    {
        QWidget* widget = find(name);
        // False for a hidden widget and also for a name that does not exist, so a check that
        // something is not shown passes with a misspelled name too.
        return widget && widget->isVisibleTo(window.get());
    }
    QString text(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        // The marker keeps a label that was not found apart from one with empty text, and shows up
        // readably in a failed comparison.
        return label ? label->text() : QStringLiteral("<missing>");
    }

    // The ids of the listed tasks, in list order.
    QStringList listed() const
    {
        QStringList ids;
        for (const VeloTask& listedTask : page().list()->tasks())
            ids.append(listedTask.id());
        return ids;
    }

    // Members are destroyed in reverse order, so even without TearDown the window would go before
    // the workspace, and the workspace before the device and the folder it uses.
    TempDir dir;
    HomeDevice device;
    std::unique_ptr<AccountWorkspaceController> workspace;
    std::unique_ptr<QWidget> window;
    // Set by show() and not cleared when the window is reset, as is home: neither may be used
    // after window.reset() until show() runs again.
    PageStack* stack = nullptr;
    HomeScreen* home = nullptr;
};

} // namespace velorin::test
