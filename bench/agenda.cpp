// A week of the merged agenda over 2,000 class sessions (generated from weekly rules and stored
// as the app does), 40 exams, 2,000 tasks and 200 personal schedules: ScheduleQuery::days for
// the week, and the same with the timeline layout of its seven days, each beside one plain
// linear pass over the same rows in the same run. The linear pass reads every session, exam,
// task and personal schedule once, takes its effective times, tests them against the week and
// copies the rows that fall into it. The "ratio" counters are the agenda's time over the linear
// pass's, measured in turns.
//
// Two spreads of the same rows: "crowded" puts all sessions into one 20-week term (100 a week,
// most of them overlapping others, with tasks and personal schedules over the same term);
// "terms" spreads them over four consecutive terms of 500 sessions (25 a week), as a student's
// history holds them, with tasks and personal schedules over all four. The week shown is week 8
// of the last term.
#include "application/academic/academic_controller.h"
#include "domain/academic/calendar_engine.h"
#include "domain/agenda/schedule_query.h"
#include "domain/agenda/schedule_timeline_layout.h"
#include "data/attachments/local_attachment_store.h"
#include "data/space_database.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/write_versioned.h"
#include "models/personal/personal_schedule.h"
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

const QString kOwner = QStringLiteral("11111111-2222-4333-8444-555555555555");
const QString kZone = QStringLiteral("Asia/Shanghai");
const QString kFirstMonday = QStringLiteral("2026-09-14");
constexpr int kWeeks = 20;
// Terms start every 26 weeks.
constexpr int kTermDays = 26 * 7;
constexpr int kCourses = 20;
constexpr qint64 kMinute = 60'000;

RecordMeta header(const QString& id) { return RecordMeta(id, 1'000, 1'000, 1, kOwner); }

// The agenda reads no attachments.
class NoAttachments final : public LocalAttachmentStore {
public:
    QString file(const LocalAttachment&) const override { return {}; }
    std::optional<qint64> byteLength(const LocalAttachment&) const override { return std::nullopt; }
    QString existing(const LocalAttachment&) const override { return {}; }
    QStringList write(const QList<PendingAttachment>&) override { return {}; }
    void remove(const QStringList&) override { }
    void removeManaged(const LocalAttachment&) override { }
};

class ShanghaiDevice final : public DeviceZone {
public:
    QTimeZone timeZone() const override { return zone_; }

private:
    QTimeZone zone_{"Asia/Shanghai"};
};

QString termId(int term) { return QStringLiteral("sem-%1").arg(term); }

QString termMonday(int term)
{
    return ScheduleQuery::shift(kFirstMonday, qint64(term) * kTermDays);
}

// The terms stored in a real space database and loaded by the academic controller, with the
// task and personal schedule lists the other two controllers would hold.
class Dataset {
public:
    explicit Dataset(int terms) : terms_(terms)
    {
        db_ = initializeDatabase(QDir(dir_.path()).filePath(QStringLiteral("velorin_data.db")));
        SqliteAcademicRepository repository(db_);
        const int coursesPerTerm = kCourses / terms;
        db_.transaction([&](Transaction& tx) {
            QList<qint64> weeks;
            for (int w = 1; w <= kWeeks; ++w)
                weeks.append(w);
            for (int t = 0; t < terms; ++t) {
                const QString semester = termId(t);
                const QString monday = termMonday(t);
                writeVersioned(tx, "semesters",
                               Semester(header(semester), semester, monday,
                                        ScheduleQuery::shift(monday, kWeeks * 7 - 1), monday, kZone,
                                        kWeeks)
                                   .toMap());
                for (int n = 1; n <= 10; ++n) {
                    const QString start = QStringLiteral("%1:00").arg(7 + n, 2, 10, QChar('0'));
                    const QString end = QStringLiteral("%1:50").arg(7 + n, 2, 10, QChar('0'));
                    writeVersioned(tx, "semester_periods",
                                   SemesterPeriod(header(semester + QStringLiteral("-p%1").arg(n)),
                                                  semester, start, end, n)
                                       .toMap());
                }
                for (int k = 1; k <= coursesPerTerm; ++k) {
                    const int c = t * coursesPerTerm + k;
                    const QString course = QStringLiteral("course-%1").arg(c);
                    writeVersioned(tx, "courses",
                                   Course(header(course), semester, QStringLiteral("C%1").arg(c),
                                          QStringLiteral("课程 %1").arg(c), "", "#5c9273")
                                       .toMap());
                    for (int r = 0; r < 5; ++r) {
                        const QString id = course + QStringLiteral("-r%1").arg(r);
                        const qint64 first = (c * 3 + r) % 9 + 1;
                        const CourseRule rule(header(id), course, id, "A101", (c + r) % 5 + 1,
                                              first, first + 1, weeks, SessionType::lecture, true);
                        writeVersioned(tx, "course_rules", rule.toMap());
                        for (qint64 w : weeks)
                            tx.execute("INSERT INTO course_rule_weeks (rule_id, week_number) "
                                       "VALUES (?, ?)",
                                       {id, w});
                    }
                    // Two exams per course.
                    for (int e = 0; e < 2; ++e) {
                        const qint64 start =
                            ScheduleQuery::boundary(
                                ScheduleQuery::shift(monday, 7 * (6 + 8 * e) + c % 5), kZone,
                                ShanghaiDevice())
                            + (14 + c % 4) * 60 * kMinute;
                        writeVersioned(tx, "exams",
                                       Exam(header(course + QStringLiteral("-e%1").arg(e)), course,
                                            e ? "期末" : "期中", "体育馆", "",
                                            e ? ExamType::finalExam : ExamType::midterm, start,
                                            start + 120 * kMinute)
                                           .toMap());
                    }
                }
            }
        });
        CalendarEngine engine(SystemClock::instance(), RandomIdSource::instance());
        for (int t = 0; t < terms; ++t)
            repository.applySchedule(engine.prepare(repository.load(), termId(t)));
        repository_ = std::make_unique<SqliteAcademicRepository>(db_);
        controller_ = std::make_unique<AcademicController>(*repository_, attachments_, kOwner,
                                                           SystemClock::instance(),
                                                           RandomIdSource::instance());
        // Loading runs synchronously: the repository read has no waits.
        auto load = controller_->load();
        if (!controller_->loaded() || controller_->sessions().size() != 2000)
            throw std::runtime_error("dataset not loaded");

        // Tasks and personal schedules over the teaching weeks of every term.
        const int days = kWeeks * 7;
        const auto dayStart = [&](int i) {
            const int term = (i / days) % terms;
            return ScheduleQuery::boundary(ScheduleQuery::shift(termMonday(term), i % days), kZone,
                                           device_);
        };
        for (int i = 0; i < 2000; ++i) {
            const qint64 start = dayStart(i % (days * terms)) + (8 + (i * 7) % 14) * 60 * kMinute;
            const std::optional<qint64> startAt =
                i % 4 != 3 ? std::optional<qint64>(start) : std::nullopt;
            const std::optional<qint64> endAt =
                i % 4 < 2 ? std::optional<qint64>(start + 60 * kMinute) : std::nullopt;
            const TaskStatus status = i % 10 == 0   ? TaskStatus::done
                                      : i % 17 == 0 ? TaskStatus::cancelled
                                      : i % 2       ? TaskStatus::todo
                                                    : TaskStatus::doing;
            const TaskCategory category = kTaskCategories[std::size_t(i % 5)];
            const std::optional<QString> course =
                i % 3 == 0 ? std::optional<QString>(
                    QStringLiteral("course-%1")
                        .arg((i / days) % terms * (kCourses / terms) + i % (kCourses / terms) + 1))
                           : std::nullopt;
            tasks_.append(
                VeloTask(QStringLiteral("task-%1").arg(i), QStringLiteral("任务 %1").arg(i),
                         i % 2 ? QStringLiteral("第 %1 章笔记").arg(i % 12) : QString(), category,
                         status, start + 120 * kMinute, startAt, endAt, 1'000, 1'000,
                         status == TaskStatus::done ? std::optional<qint64>(2'000) : std::nullopt,
                         kOwner, course, 1));
        }
        for (int i = 0; i < 200; ++i) {
            const qint64 start =
                dayStart((i * 11) % (days * terms)) + (19 * 60 + (i % 4) * 15) * kMinute;
            personal_.append(PersonalSchedule(header(QStringLiteral("personal-%1").arg(i)),
                                              QStringLiteral("安排 %1").arg(i), QString(), kZone,
                                              i % 9 == 0 ? "cancelled" : "active", start,
                                              start + 90 * kMinute));
        }
    }

    const AcademicController& controller() const { return *controller_; }
    const QList<VeloTask>& tasks() const { return tasks_; }
    const QList<PersonalSchedule>& personal() const { return personal_; }
    const DeviceZone& device() const { return device_; }

    // The week view of teaching week 8 of the last term.
    ScheduleQuery::DayRequest week(QString query = {}) const
    {
        return {.startDate = ScheduleQuery::shift(termMonday(terms_ - 1), 7 * 7),
                .dayCount = 7,
                .semesterId = termId(terms_ - 1),
                .zone = kZone,
                .query = std::move(query)};
    }

private:
    int terms_;
    QTemporaryDir dir_;
    Database db_;
    std::unique_ptr<SqliteAcademicRepository> repository_;
    NoAttachments attachments_;
    std::unique_ptr<AcademicController> controller_;
    ShanghaiDevice device_;
    QList<VeloTask> tasks_;
    QList<PersonalSchedule> personal_;
};

// Built on first use: one crowded term, or four terms.
const Dataset& dataset(const benchmark::State& state)
{
    if (state.range(0) == 1) {
        static const Dataset crowded(1);
        return crowded;
    }
    static const Dataset spread(4);
    return spread;
}

qsizetype agenda(const Dataset& data, const ScheduleQuery::DayRequest& request)
{
    qsizetype count = 0;
    for (const ScheduleDay& day : ScheduleQuery::days(data.controller().loadedSnapshot(), data.tasks(),
                                                      data.personal(), request, data.device()))
        count += day.entries.size() + day.tasks.size() + day.conflicts.size();
    return count;
}

qsizetype agendaAndLayout(const Dataset& data, const ScheduleQuery::DayRequest& request)
{
    qsizetype count = 0;
    for (const ScheduleDay& day : ScheduleQuery::days(data.controller().loadedSnapshot(), data.tasks(),
                                                      data.personal(), request, data.device()))
        count += ScheduleTimelineLayout::arrange(day, request.zone, data.device()).size()
                 + day.tasks.size() + day.conflicts.size();
    return count;
}

// Every row once: effective times, the window test, a copy of each row inside the week.
qsizetype linearPass(const Dataset& data, const ScheduleQuery::DayRequest& request)
{
    const qint64 from = ScheduleQuery::boundary(request.startDate, request.zone, data.device());
    const qint64 to = ScheduleQuery::boundary(
        ScheduleQuery::shift(request.startDate, request.dayCount), request.zone, data.device());
    const AcademicSnapshot& snapshot = data.controller().snapshot();
    QList<CourseSession> sessions;
    QList<Exam> exams;
    QList<VeloTask> tasks;
    QList<PersonalSchedule> personal;
    for (const CourseSession& row : snapshot.sessions()) {
        if (ScheduleQuery::intersects(row.start(), row.end(), from, to))
            sessions.append(row);
    }
    for (const Exam& row : snapshot.exams()) {
        if (ScheduleQuery::intersects(row.startAt(), row.endAt(), from, to))
            exams.append(row);
    }
    for (const VeloTask& row : data.tasks()) {
        if (row.startAt() && ScheduleQuery::intersects(*row.startAt(), row.endAt(), from, to))
            tasks.append(row);
    }
    for (const PersonalSchedule& row : data.personal()) {
        if (ScheduleQuery::intersects(row.start(), row.end(), from, to))
            personal.append(row);
    }
    return sessions.size() + exams.size() + tasks.size() + personal.size();
}

void BM_WeekAgenda(benchmark::State& state)
{
    const Dataset& data = dataset(state);
    const ScheduleQuery::DayRequest request = data.week();
    for (auto _ : state)
        benchmark::DoNotOptimize(agenda(data, request));
    qsizetype entries = 0;
    qsizetype due = 0;
    qsizetype conflicting = 0;
    qsizetype titles = 0;
    for (const ScheduleDay& day : ScheduleQuery::days(data.controller().loadedSnapshot(), data.tasks(),
                                                      data.personal(), request, data.device())) {
        entries += day.entries.size();
        due += day.tasks.size();
        conflicting += day.conflicts.size();
        for (const QStringList& list : day.conflicts)
            titles += list.size();
    }
    state.counters["entries"] = double(entries);
    state.counters["due"] = double(due);
    state.counters["conflicting"] = double(conflicting);
    state.counters["conflict_titles"] = double(titles);
}
BENCHMARK(BM_WeekAgenda)->ArgName("terms")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_WeekAgendaWithSearch(benchmark::State& state)
{
    const Dataset& data = dataset(state);
    const ScheduleQuery::DayRequest request = data.week(QStringLiteral(" 章 "));
    for (auto _ : state)
        benchmark::DoNotOptimize(agenda(data, request));
    state.counters["items"] = double(agenda(data, request));
}
BENCHMARK(BM_WeekAgendaWithSearch)->ArgName("terms")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_WeekAgendaAndLayout(benchmark::State& state)
{
    const Dataset& data = dataset(state);
    const ScheduleQuery::DayRequest request = data.week();
    for (auto _ : state)
        benchmark::DoNotOptimize(agendaAndLayout(data, request));
}
BENCHMARK(BM_WeekAgendaAndLayout)->ArgName("terms")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_LinearPassOverTheSameRows(benchmark::State& state)
{
    const Dataset& data = dataset(state);
    const ScheduleQuery::DayRequest request = data.week();
    for (auto _ : state)
        benchmark::DoNotOptimize(linearPass(data, request));
    state.counters["rows_in_week"] = double(linearPass(data, request));
}
BENCHMARK(BM_LinearPassOverTheSameRows)
    ->ArgName("terms")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond);

// Both sides in turns within one benchmark, so that a machine busy with other work slows both
// alike.
template <typename Work> void ratio(benchmark::State& state, Work work)
{
    using Clock = std::chrono::steady_clock;
    const Dataset& data = dataset(state);
    const ScheduleQuery::DayRequest request = data.week();
    Clock::duration agendaTime{};
    Clock::duration linearTime{};
    for (auto _ : state) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(work(data, request));
        agendaTime += Clock::now() - start;
        start = Clock::now();
        benchmark::DoNotOptimize(linearPass(data, request));
        linearTime += Clock::now() - start;
    }
    state.counters["ratio"] = double(agendaTime.count()) / double(linearTime.count());
    state.counters["agenda_us"] =
        std::chrono::duration<double, std::micro>(agendaTime).count() / double(state.iterations());
    state.counters["linear_us"] =
        std::chrono::duration<double, std::micro>(linearTime).count() / double(state.iterations());
}

void BM_RatioOfWeekAgendaToLinearPass(benchmark::State& state) { ratio(state, agenda); }
BENCHMARK(BM_RatioOfWeekAgendaToLinearPass)
    ->ArgName("terms")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(4000);

void BM_RatioOfWeekAgendaAndLayoutToLinearPass(benchmark::State& state)
{
    ratio(state, agendaAndLayout);
}
BENCHMARK(BM_RatioOfWeekAgendaAndLayoutToLinearPass)
    ->ArgName("terms")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(4000);

} // namespace

BENCHMARK_MAIN();
