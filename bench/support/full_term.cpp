/*
 * Fills a database with a generated semester and its tasks, and runs a workspace over it for the
 * benchmarks. The term and its sessions are written first, because the task step reads the stored
 * sessions back to hang review records on them. FullTermSpace owns the workspace and drives its
 * coroutines to completion through runToEnd. Its seed writes rows straight into the open bundle's
 * database, so the controllers have to load again afterwards.
 */
#include "full_term.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/reminders/reminder_services.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/stand_in_services.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/data_space_store.h"
#include "data/write_versioned.h"
#include "domain/academic/calendar_engine.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "platform/timer_source.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>

#include <algorithm>

namespace velorin::bench {

namespace {

constexpr qint64 kHour = 3'600'000LL;
constexpr qint64 kDay = 24 * kHour;
const QString kSemester = QStringLiteral("sem-1");

// The benchmarks measure pages; reminders stay unsupported and quiet.
class SilentReminderGateway final : public ReminderGateway {
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<ReminderPermission> permission() override { co_return ReminderPermission::unsupported(); }
    QCoro::Task<ReminderPermission> requestPermission() override { co_return ReminderPermission::unsupported(); }
    QCoro::Task<> schedule(qint64, ReminderCandidate) override { co_return; }
    QCoro::Task<> cancel(qint64) override { co_return; }
    QCoro::Task<QList<PendingReminder>> pending() override { co_return QList<PendingReminder>{}; }
    QCoro::Task<> clearForSpaceSwitch() override { co_return; }
    QCoro::Task<> test() override { co_return; }
    QCoro::Task<> openSettings() override { co_return; }
};

RecordMeta header(const QString& id, const std::optional<QString>& owner)
{
    return RecordMeta(id, 1'000, 1'000, 1, owner);
}

} // namespace

void writeTermWithoutSessions(Transaction& tx, const QDate& firstDay, const std::optional<QString>& owner)
{
    const QString first = firstDay.toString(QStringLiteral("yyyy-MM-dd"));
    // The last day belongs to the term: 20 * 7 - 1 = 139 days after the first, so a Monday start
    // ends on a Sunday.
    const QString last = firstDay.addDays(20 * 7 - 1).toString(QStringLiteral("yyyy-MM-dd"));
    writeVersioned(tx, "semesters",
                   Semester(header(kSemester, owner), "2026 秋", first, last, first, "Asia/Shanghai", 20).toMap());
    for (int n = 1; n <= 10; ++n) {
        const QString from = QStringLiteral("%1:00").arg(7 + n, 2, 10, QChar('0'));
        const QString until = QStringLiteral("%1:50").arg(7 + n, 2, 10, QChar('0'));
        writeVersioned(tx, "semester_periods",
                       SemesterPeriod(header(QStringLiteral("p%1").arg(n), owner), kSemester, from, until, n).toMap());
    }
    QList<qint64> weeks;
    for (int w = 1; w <= 20; ++w)
        weeks.append(w);
    for (int c = 1; c <= 20; ++c) {
        const QString course = QStringLiteral("course-%1").arg(c);
        writeVersioned(tx, "courses",
                       Course(header(course, owner), kSemester, QStringLiteral("C%1").arg(c),
                              QStringLiteral("课程 %1").arg(c), "", "#5c9273")
                           .toMap());
        for (int r = 0; r < 3; ++r) {
            const QString id = course + QStringLiteral("-r%1").arg(r);
            // Keeps weekdays within 1 to 5 and puts a course's three rules on different days:
            // course 4 gets 5, 1 and 2.
            const qint64 weekday = (c + r) % 5 + 1;
            // Stops at 9 because each rule also covers period + 1 and only 10 periods exist:
            // course 2 with r = 2 gives 8 % 9 + 1 = 9, so periods 9 and 10.
            const qint64 period = (c * 3 + r) % 9 + 1;
            writeVersioned(tx, "course_rules",
                           CourseRule(header(id, owner), course, id, "A101", weekday, period, period + 1, weeks,
                                      SessionType::lecture, true)
                               .toMap());
            for (qint64 w : weeks)
                tx.execute("INSERT INTO course_rule_weeks (rule_id, week_number) VALUES (?, ?)", {id, w});
        }
    }
}

namespace {

// The term with its sessions; now falls into its eighth week.
void writeTerm(Database& db, qint64 now)
{
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
    // Goes back to Monday of this week, then seven weeks further. On a Wednesday that is 2 + 49
    // days ago, so today is day 52 of the term, in week 8.
    const QDate start = today.addDays(1 - today.dayOfWeek()).addDays(-7 * 7);
    db.transaction([&](Transaction& tx) { writeTermWithoutSessions(tx, start, std::nullopt); });
    // The sessions come from the calendar engine, as a saved timetable gives them.
    SqliteAcademicRepository repository(db);
    // prepare works from what load() reads back, so the rules must already be stored.
    const SchedulePlan plan =
        CalendarEngine(SystemClock::instance(), RandomIdSource::instance()).prepare(repository.load(), kSemester);
    repository.applySchedule(plan);
}

// Derives each task from its number n. For due times, n % 57 - 28 gives -28 to 28 half days, up to
// 14 days either side of now: task 31 falls 36 hours ahead.
void writeTasks(Database& db, qint64 now)
{
    QList<CourseSession> sessions = SqliteAcademicRepository(db).load().sessions();
    // Sorted by start, so that picking every sixth session walks through the term in time order.
    std::sort(sessions.begin(), sessions.end(),
              [](const CourseSession& a, const CourseSession& b) { return a.baseStart() < b.baseStart(); });
    db.transaction([&](Transaction& tx) {
        for (int n = 0; n < 2000; ++n) {
            const QString id = QStringLiteral("task-%1").arg(n, 4, 10, QChar('0'));
            // Due times spread over four weeks around now, every tenth task without one.
            const std::optional<qint64> due =
                n % 10 == 0 ? std::nullopt : std::optional<qint64>(now + (n % 57 - 28) * 12 * kHour);
            const bool done = n % 3 == 0;
            // Done wins over doing: task 21 is divisible by both 3 and 7 and is done, while task 7
            // is doing.
            const TaskStatus status = done ? TaskStatus::done : (n % 7 == 0 ? TaskStatus::doing : TaskStatus::todo);
            // Completion lies 0, 9, 18, 27 or 36 hours back, so finished tasks fall on today and
            // on earlier days; task 9 was completed 36 hours ago.
            const std::optional<qint64> completed =
                done ? std::optional<qint64>(now - (n % 5) * 9 * kHour) : std::nullopt;
            std::optional<QString> courseId;
            TaskCategory category = TaskCategory::personal;
            std::optional<QString> reviewItem;
            std::optional<qint64> from;
            std::optional<qint64> until;
            if (n >= 1400 && n < 1800) {
                category = TaskCategory::assignment;
                courseId = QStringLiteral("course-%1").arg(n % 20 + 1);
            } else if (n >= 1800) {
                // Review chains on every sixth session of the term.
                const int r = n - 1800;
                // The highest index is 199 * 6 = 1194, so with 1,200 sessions the modulo never
                // wraps and each review gets its own session. An empty list would divide by zero.
                const CourseSession& session = sessions.at(r * 6 % sessions.size());
                courseId = session.courseId();
                const QString content = QStringLiteral("content-%1").arg(r);
                reviewItem = QStringLiteral("review-%1").arg(r);
                writeVersioned(tx, "course_contents",
                               CourseContent(header(content, std::nullopt), session.id(), "知识点", "", 1).toMap());
                writeVersioned(tx, "review_items",
                               ReviewItem(header(*reviewItem, std::nullopt), content, ReviewStatus::notReviewed,
                                          std::nullopt, std::nullopt)
                                   .toMap());
                category = TaskCategory::study;
                // Each span lasts two days and starts 0 to 3 days ago: with r % 4 at 0 it ends in
                // two days, at 2 it ends exactly now, at 3 it ended a day ago.
                from = now - (r % 4) * kDay;
                until = *from + 2 * kDay;
            }
            writeVersioned(tx, "tasks",
                           VeloTask(id, QStringLiteral("任务 %1").arg(n), QStringLiteral("备注 %1").arg(n), category,
                                    status, reviewItem ? std::nullopt : due, std::nullopt, std::nullopt, 1'000, 1'000,
                                    completed, std::nullopt, courseId, 1, std::nullopt, std::nullopt, reviewItem, from,
                                    until)
                               .toMap());
        }
    });
}

} // namespace

void seedFullTerm(Database& db, qint64 now)
{
    writeTerm(db, now);
    writeTasks(db, now);
}

// The wrapper starts at once and may finish before the loop runs. quit() has no effect on a loop
// that is not running, so without the check of done such a task would leave exec() waiting
// forever. Events are handled while the loop runs, so timers and slots can fire inside this call.
void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto drive = [](QCoro::Task<> inner, bool* finished, QEventLoop* waiting) -> QCoro::Task<> {
        co_await inner;
        *finished = true;
        waiting->quit();
    };
    auto driving = drive(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

FullTermSpace::FullTermSpace(const QString& root)
{
    // Completes at once, so no step of the workspace waits for a painted frame.
    auto endOfFrame = []() -> QCoro::Task<> { co_return; };
    workspace_ = std::make_unique<AccountWorkspaceController>(
        std::make_unique<UnconfiguredAccountGateway>(), std::make_unique<SilentReminderGateway>(), endOfFrame,
        std::make_unique<DataSpaceStore>(root, QDir(root).filePath(QStringLiteral("databases/velorin_data.db"))),
        std::make_unique<StandInWorkspaceParts>(), TimerSource::system());
    runToEnd(workspace_->initialize());
}

// Shutdown has to end before dispose and before the controller is freed. It may need the event
// loop, so the application object must still exist here.
FullTermSpace::~FullTermSpace()
{
    runToEnd(workspace_->shutdown());
    workspace_->dispose();
}

void FullTermSpace::seed()
{
    seedFullTerm(bundle().database, SystemClock::instance().now());
    reload();
}

// The pointer goes in as a parameter, which the coroutine frame copies, so the body does not
// depend on the lambda object staying alive.
void FullTermSpace::completeWelcome()
{
    runToEnd([](AccountWorkspaceController* workspace) -> QCoro::Task<> {
        co_await workspace->continueOfflineFromWelcome();
    }(workspace_.get()));
}

void FullTermSpace::reload()
{
    runToEnd(bundle().academicController->load());
    bundle().personalSchedules->load();
    runToEnd(bundle().taskController->load());
}

// Dereferences the workspace's current bundle on each call, unchecked: the workspace must have one
// open.
WorkspaceBundle& FullTermSpace::bundle() const
{
    return *workspace_->bundle();
}

TaskController& FullTermSpace::tasks() const
{
    return *bundle().taskController;
}

} // namespace velorin::bench
