#pragma once

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/reminders/reminder_controller.h"
#include "application/tasks/task_controller.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/data_space_store.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/reminders/sqlite_reminder_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "domain/imports/course_import_service.h"
#include "domain/personal/personal_schedule_engine.h"
#include "support/async.h"
#include "support/fake_attachment_store.h"
#include "support/fake_notification_gateway.h"
#include "support/fixed_device_zone.h"
#include "support/manual_timer_source.h"
#include "support/table_rows.h"
#include "support/temp_dir.h"
#include "unit/reminders/reminder_builders.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

// kUser's account space opened the way the workspace opens it (schema, owner check, write gate),
// with its academic, task and personal-schedule controllers loaded and a ReminderController
// over an in-memory notification queue, a fake clock and manual timers.
class ReminderSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.initialize();
        db = store.open(space);
        academicRepository = std::make_unique<SqliteAcademicRepository>(db, clock);
        academic = std::make_unique<AcademicController>(*academicRepository, attachments, kUser, clock, ids);
        taskRepository = std::make_unique<SqliteTaskRepository>(db);
        tasks = std::make_unique<TaskController>(*taskRepository, *academic, kUser, clock, ids, zone);
        personalRepository = std::make_unique<SqlitePersonalScheduleRepository>(db, kUser, clock);
        personal = std::make_unique<PersonalScheduleController>(*personalRepository, kUser, clock, ids);
        repository = std::make_unique<SqliteReminderRepository>(db, [this] { return store.allocateNotificationId(); });
        loadSources();
    }

    void TearDown() override
    {
        reminders.reset();
        personal.reset();
        tasks.reset();
        academic.reset();
    }

    // c1 "高等数学" on Mondays 08:00 in A101 for the given weeks, through the academic controller.
    void scheduleMath(QList<qint64> weekList = weeks(1, 16))
    {
        insertRow(db, QStringLiteral("semesters"), term().toMap());
        for (const SemesterPeriod& p : fourPeriods())
            insertRow(db, QStringLiteral("semester_periods"), p.toMap());
        insertRow(db, QStringLiteral("courses"),
                  course(QStringLiteral("c1"), QStringLiteral("MATH101"), QStringLiteral("高等数学")).toMap());
        await(academic->load());
        const std::optional<SchedulePlan> plan = academic->prepareRule(
            {.courseId = "c1", .end = 2, .location = "A101", .start = 1, .weekday = 1, .weeks = weekList});
        ASSERT_TRUE(plan.has_value()) << academic->message().value_or("").toStdString();
        ASSERT_TRUE(await(academic->applySchedule(*plan)));
    }

    // A task through the task controller.
    void addTask(const QString& title, std::optional<qint64> start, std::optional<qint64> due)
    {
        TaskController::TaskEdit edit;
        edit.title = title;
        edit.start = start;
        edit.due = due;
        ASSERT_TRUE(await(tasks->save(edit))) << tasks->message().value_or("").toStdString();
    }

    // The Tuesday runs of September through the personal-schedule controller.
    void addWeeklyRun()
    {
        int next = 0;
        const PersonalScheduleEngine expand([this] { return clock.now(); },
                                            [&next] { return QStringLiteral("run-%1").arg(++next); }, kUser);
        ASSERT_TRUE(personal->applyRulePlan(expand.prepare(personal->snapshot(), weeklyRun())))
            << personal->message().value_or("").toStdString();
    }

    void loadSources()
    {
        await(academic->load());
        await(tasks->load());
        personal->load();
    }

    ReminderController& start(const ReminderSettings& settings = allOn())
    {
        writeSettings(settings);
        return startAsStored();
    }
    void writeSettings(const ReminderSettings& settings)
    {
        db.execute(QStringLiteral("UPDATE reminder_settings SET revision=?, course_enabled=?, course_lead_minutes=?, "
                                  "personal_enabled=?, personal_lead_minutes=?, task_enabled=?, task_lead_minutes=? "
                                  "WHERE id=1"),
                   {settings.revision(), qint64(settings.courseEnabled()), settings.courseLeadMinutes(),
                    qint64(settings.personalEnabled()), settings.personalLeadMinutes(), qint64(settings.taskEnabled()),
                    settings.taskLeadMinutes()});
    }
    ReminderController& startAsStored()
    {
        loadSources();
        reminders = std::make_unique<ReminderController>(*academic, gateway, *personal, *repository, *tasks, clock,
                                                         zone, timers);
        QObject::connect(reminders.get(), &ReminderController::changed, [this] { ++changes; });
        drive(reminders->load());
        return *reminders;
    }

    // Runs the task to its end and rethrows its failure; the settling waits of a pass run in
    // virtual time.
    template <typename T> T drive(QCoro::Task<T>&& task)
    {
        std::optional<T> result;
        std::exception_ptr failure;
        bool done = false;
        auto driver = [](QCoro::Task<T> inner, std::optional<T>* out, std::exception_ptr* error,
                         bool* finished) -> QCoro::Task<> {
            try {
                out->emplace(co_await inner);
            } catch (...) {
                *error = std::current_exception();
            }
            *finished = true;
        }(std::move(task), &result, &failure, &done);
        settle(done);
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
    void drive(QCoro::Task<>&& task)
    {
        std::exception_ptr failure;
        bool done = false;
        auto driver = [](QCoro::Task<> inner, std::exception_ptr* error, bool* finished) -> QCoro::Task<> {
            try {
                co_await inner;
            } catch (...) {
                *error = std::current_exception();
            }
            *finished = true;
        }(std::move(task), &failure, &done);
        settle(done);
        if (failure)
            std::rethrow_exception(failure);
    }
    // Lets queued work run and moves virtual time in small steps until done (at most 10 s).
    void settle(const bool& done)
    {
        for (int i = 0; i < 2000 && !done; ++i) {
            pump();
            if (!done && i % 4 == 3)
                timers.advance(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(done) << "the task did not finish";
    }
    // Lets queued work run (a timer's pass included) and moves virtual time in small steps while
    // the controller is busy.
    void untilIdle()
    {
        flush();
        for (int i = 0; i < 2000 && reminders->busy(); ++i) {
            pump();
            if (i % 4 == 3)
                timers.advance(std::chrono::milliseconds(50));
        }
        ASSERT_FALSE(reminders->busy()) << "the controller is still busy";
    }
    // One turn of the event loop; over a real bus it also gives a reply a moment to arrive.
    void pump()
    {
        if (realBus)
            QTest::qWait(2);
        else
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    // Lets everything queued run without moving time.
    static void flush()
    {
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    QStringList registrations()
    {
        QStringList list;
        for (const ReminderRegistration& r : repository->loadRegistrations())
            list.append(QString::number(r.platformId) + u'=' + r.sourceKey);
        return list;
    }

    TempDir dir;
    DataSpaceStore store{dir.file("support"), dir.file("databases/velorin_data.db")};
    DataSpace space{
        AccountIdentity{QStringLiteral("https://project.example.com"), kUser, QStringLiteral("a@example.com")}};
    Database db;
    FakeClock clock{kNow};
    FakeIdSource ids{QStringLiteral("id-")};
    FixedDeviceZone zone{"Asia/Shanghai"};
    ManualTimerSource timers;
    FakeAttachmentStore attachments;
    FakeNotificationGateway gateway{clock};
    std::unique_ptr<SqliteAcademicRepository> academicRepository;
    std::unique_ptr<AcademicController> academic;
    std::unique_ptr<SqliteTaskRepository> taskRepository;
    std::unique_ptr<TaskController> tasks;
    std::unique_ptr<SqlitePersonalScheduleRepository> personalRepository;
    std::unique_ptr<PersonalScheduleController> personal;
    std::unique_ptr<SqliteReminderRepository> repository;
    std::unique_ptr<ReminderController> reminders;
    int changes = 0;
    // The gateway talks over a real bus (replies take real time to come back).
    bool realBus = false;
};

} // namespace velorin::test
