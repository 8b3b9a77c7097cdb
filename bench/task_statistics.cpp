// The home screen's three task counters over 2,000 tasks of one space (1,400
// plain tasks, 400 course assignments of 20 courses, 200 review actions with
// their review chains), as the task controller computes them on every rebuild,
// beside one plain linear pass over the same tasks that compares the same
// instants, in the same run.
#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "data/data_space_store.h"
#include "data/attachments/local_attachment_store.h"
#include "data/space_database.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "data/write_versioned.h"
#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/id_source.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace velorin;

namespace {

// The guards, both controllers and each seeded record must carry this one owner id, so change it
// only here.
const QString kOwner = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kSemester = QStringLiteral("sem-1");
// Wednesday 2026-10-14 10:00 in Shanghai.
constexpr qint64 kNow = 1791943200000LL;
// Clock values are in milliseconds, so an hour is 3,600,000.
constexpr qint64 kHour = 3'600'000LL;
constexpr qint64 kDay = 24 * kHour;

// A fixed zone keeps the bounds of "today" the same on whatever machine runs the benchmark.
class ShanghaiZone final : public DeviceZone {
public:
    QTimeZone timeZone() const override { return zone_; }

private:
    QTimeZone zone_{"Asia/Shanghai"};
};

// Time stands still here, so each iteration sees the same tasks as due, overdue or completed
// today.
class FixedClock final : public Clock {
public:
    qint64 now() const override { return kNow; }
};

// Nothing is attached in this space.
class NoFiles final : public LocalAttachmentStore {
public:
    QString file(const LocalAttachment&) const override { return {}; }
    std::optional<qint64> byteLength(const LocalAttachment&) const override { return std::nullopt; }
    QString existing(const LocalAttachment&) const override { return {}; }
    QStringList write(const QList<PendingAttachment>&) override { return {}; }
    void remove(const QStringList&) override {}
    void removeManaged(const LocalAttachment&) override {}
};

// Records made here differ only in their id, and seed() decides how they hang together by passing
// one record's id to the next.
RecordMeta header(const QString& id)
{
    return RecordMeta(id, 1'000, 1'000, 1, kOwner);
}

void seed(Database& db)
{
    // One transaction holds all 2,621 rows: 1 semester, 20 courses, 600 review chain rows and
    // 2,000 tasks. Parents are written before the rows that name them.
    db.transaction([](Transaction& tx) {
        writeVersioned(tx, "semesters",
                       Semester(header(kSemester), "2026 秋", "2026-09-14", "2027-01-31",
                                "2026-09-14", "Asia/Shanghai", 20)
                           .toMap());
        for (int c = 1; c <= 20; ++c) {
            const QString course = QStringLiteral("course-%1").arg(c);
            writeVersioned(tx, "courses",
                           Course(header(course), kSemester, QStringLiteral("C%1").arg(c),
                                  QStringLiteral("课程 %1").arg(c), "", "#5c9273")
                               .toMap());
        }
        for (int n = 0; n < 2000; ++n) {
            // Four digits with leading zeros, so that ids sort as text in the order of n.
            const QString id = QStringLiteral("task-%1").arg(n, 4, 10, QChar('0'));
            // Due times spread over four weeks around now, every tenth task without
            // one.
            const std::optional<qint64> due =
                n % 10 == 0 ? std::nullopt
                            : std::optional<qint64>(kNow + (n % 57 - 28) * 12 * kHour);
            const bool done = n % 3 == 0;
            const TaskStatus status =
                done ? TaskStatus::done : (n % 7 == 0 ? TaskStatus::doing : TaskStatus::todo);
            // Steps of nine hours back from 10:00 put completions on both sides of midnight: n % 5
            // of 0 or 1 gives 10:00 or 01:00 today, 2 gives 16:00 yesterday, and 3 and 4 are
            // earlier still.
            const std::optional<qint64> completed =
                done ? std::optional<qint64>(kNow - (n % 5) * 9 * kHour) : std::nullopt;
            std::optional<QString> courseId;
            TaskCategory category = TaskCategory::personal;
            std::optional<QString> reviewItem;
            std::optional<qint64> from;
            std::optional<qint64> until;
            // Assignments keep the due time worked out above. n % 20 + 1 runs from 1 to 20,
            // matching the course ids seeded before, so each course gets 20 assignments.
            if (n >= 1400 && n < 1800) {
                category = TaskCategory::assignment;
                courseId = QStringLiteral("course-%1").arg(n % 20 + 1);
            } else if (n >= 1800) {
                // r counts review actions from 0 to 199 and gives each its own session, content
                // and review item. Course ids repeat every 20, so a course holds ten of them.
                const int r = n - 1800;
                courseId = QStringLiteral("course-%1").arg(r % 20 + 1);
                const QString session = QStringLiteral("session-%1").arg(r);
                const QString content = QStringLiteral("content-%1").arg(r);
                reviewItem = QStringLiteral("review-%1").arg(r);
                writeVersioned(tx, "course_sessions",
                               CourseSession(header(session), *courseId, std::nullopt, "2026-10-12",
                                             std::nullopt, r + 1, kNow - 3 * kDay,
                                             kNow - 3 * kDay + kHour, "A101", SessionType::lecture,
                                             "active", 0, "standalone")
                                   .toMap());
                writeVersioned(tx, "course_contents",
                               CourseContent(header(content), session, "知识点", "", 1).toMap());
                writeVersioned(tx, "review_items",
                               ReviewItem(header(*reviewItem), content, ReviewStatus::notReviewed,
                                          std::nullopt, std::nullopt)
                                   .toMap());
                category = TaskCategory::study;
                // The window opens zero to three days before now and lasts two days. With r % 4 of
                // 0 it opens right now, with 2 it ends exactly now, and with 3 it ended a day ago.
                from = kNow - (r % 4) * kDay;
                until = *from + 2 * kDay;
            }
            // A review action is placed in time by its window alone, so the due time computed for
            // its n is dropped.
            std::optional<qint64> reviewDue = due;
            if (reviewItem)
                reviewDue = std::nullopt;
            writeVersioned(tx, "tasks",
                           VeloTask(id, QStringLiteral("任务 %1").arg(n), "", category, status,
                                    reviewDue, std::nullopt, std::nullopt, 1'000, 1'000, completed,
                                    kOwner, courseId, 1, std::nullopt, std::nullopt, reviewItem,
                                    from, until)
                               .toMap());
        }
    });
}

// One open space with both controllers loaded.
class Space {
public:
    Space()
    {
        db_ = initializeDatabase(QDir(dir_.path()).filePath(QStringLiteral("velorin_data.db")));
        // The guards go in before the first row is written, so the seed passes through the same
        // database setup as later writes.
        DataSpaceStore::installGuards(db_, kOwner);
        seed(db_);
        academicRepository_ = std::make_unique<SqliteAcademicRepository>(db_, clock_);
        taskRepository_ =
            std::make_unique<SqliteTaskRepository>(db_, clock_, RandomIdSource::instance());
        academic_ = std::make_unique<AcademicController>(*academicRepository_, files_, kOwner,
                                                         clock_, RandomIdSource::instance());
        // The task controller keeps working with the academic controller it is given, so that one
        // is created and loaded first.
        tasks_ = std::make_unique<TaskController>(*taskRepository_, *academic_, kOwner, clock_,
                                                  RandomIdSource::instance(), zone_);
        // Both loads finish without waiting: SQLite work is synchronous.
        auto academicLoad = academic_->load();
        auto taskLoad = tasks_->load();
    }

    TaskController& tasks() { return *tasks_; }
    const DeviceZone& zone() const { return zone_; }

private:
    // Members are destroyed in reverse order: controllers, repositories, then the database, and
    // last the folder that holds its file. Keep this order when adding members, since the later
    // ones are built on the earlier ones.
    QTemporaryDir dir_;
    Database db_;
    FixedClock clock_;
    ShanghaiZone zone_;
    NoFiles files_;
    std::unique_ptr<SqliteAcademicRepository> academicRepository_;
    std::unique_ptr<SqliteTaskRepository> taskRepository_;
    std::unique_ptr<AcademicController> academic_;
    std::unique_ptr<TaskController> tasks_;
};

// The space is built on the first call and shared by all benchmarks. They call this before their
// timing loop, so seeding and loading are not measured.
Space& space()
{
    static Space instance;
    return instance;
}

// Asks for each statistic separately and adds up the sizes, so three complete results are produced
// per call. The null second argument is the same in all three.
qsizetype counters(TaskController& tasks)
{
    return tasks.statisticTasks(TaskStatistic::today, nullptr, kNow).size() +
           tasks.statisticTasks(TaskStatistic::overdue, nullptr, kNow).size() +
           tasks.statisticTasks(TaskStatistic::completedToday, nullptr, kNow).size();
}

// The same three counts without sources, windows or sorting: one pass comparing
// instants.
qsizetype linearPass(const QList<VeloTask>& list, const DeviceZone& zone)
{
    // The end of the day comes from the next calendar date, not from adding 24 hours, which also
    // holds in zones where a day can be longer or shorter. Both windows below include their start
    // and exclude their end.
    const QDate date = zone.local(kNow).date();
    const qint64 today = zone.startOfDay(date);
    const qint64 tomorrow = zone.startOfDay(date.addDays(1));
    qsizetype count = 0;
    for (const VeloTask& task : list) {
        const bool open = task.status() == TaskStatus::todo || task.status() == TaskStatus::doing;
        if (open && task.dueAt() && *task.dueAt() >= today && *task.dueAt() < tomorrow)
            ++count;
        // Strictly before now: a task due at exactly 10:00, such as n = 28, counts as today's but
        // not as overdue. Review actions have no due time, so this pass finds them only through
        // their completion.
        if (open && task.dueAt() && *task.dueAt() < kNow)
            ++count;
        if (task.completedAt() && *task.completedAt() >= today && *task.completedAt() < tomorrow)
            ++count;
    }
    return count;
}

void BM_ThreeCountersOver2000Tasks(benchmark::State& state)
{
    TaskController& tasks = space().tasks();
    qsizetype counted = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(counted = counters(tasks));
    // Read after the loop, so it costs no measured time. It shows 2000 when the whole seed was
    // loaded.
    state.counters["tasks"] = double(tasks.tasks().size());
    state.counters["counted"] = double(counted);
}
BENCHMARK(BM_ThreeCountersOver2000Tasks)->Unit(benchmark::kMicrosecond);

void BM_EachCounter(benchmark::State& state)
{
    TaskController& tasks = space().tasks();
    // The argument is cast straight to the enum, so the range 0 to 2 registered below has to
    // follow the values of TaskStatistic.
    const auto which = TaskStatistic(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(tasks.statisticTasks(which, nullptr, kNow).size());
    state.SetLabel(name(which).toStdString());
}
BENCHMARK(BM_EachCounter)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_TodayListOver2000Tasks(benchmark::State& state)
{
    // Unlike the counters, this call passes no instant.
    TaskController& tasks = space().tasks();
    for (auto _ : state)
        benchmark::DoNotOptimize(tasks.visible(TaskView::today).size());
}
BENCHMARK(BM_TodayListOver2000Tasks)->Unit(benchmark::kMicrosecond);

void BM_PlainLinearPass(benchmark::State& state)
{
    // The list is fetched once outside the loop, so only the pass itself is timed.
    const QList<VeloTask> list = space().tasks().tasks();
    for (auto _ : state)
        benchmark::DoNotOptimize(linearPass(list, space().zone()));
}
BENCHMARK(BM_PlainLinearPass)->Unit(benchmark::kMicrosecond);

// Both sides in turns within one benchmark, so that a machine busy with other
// work slows both alike; "ratio" is the three counters' time over the linear
// pass's.
void BM_RatioOfCountersToLinearPass(benchmark::State& state)
{
    using SteadyClock = std::chrono::steady_clock;
    TaskController& tasks = space().tasks();
    const QList<VeloTask> list = tasks.tasks();
    double statistics = 0;
    double linear = 0;
    for (auto _ : state) {
        // The library's own timer covers both halves together, so each half is timed separately
        // here and summed over all iterations.
        auto start = SteadyClock::now();
        benchmark::DoNotOptimize(counters(tasks));
        statistics += std::chrono::duration<double>(SteadyClock::now() - start).count();
        start = SteadyClock::now();
        benchmark::DoNotOptimize(linearPass(list, space().zone()));
        linear += std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
    // A ratio of sums, so one slow iteration weighs by its length and not as a ratio of its own.
    // For the averages, 0.05 s over 500 iterations is reported as 100 microseconds.
    state.counters["ratio"] = statistics / linear;
    state.counters["counters_us"] = 1e6 * statistics / double(state.iterations());
    state.counters["linear_us"] = 1e6 * linear / double(state.iterations());
}
// The fixed count gives both sums the same 500 samples in every run.
BENCHMARK(BM_RatioOfCountersToLinearPass)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

BENCHMARK_MAIN();
