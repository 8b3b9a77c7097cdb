// Building the home screen's task page over a space of 2,000 tasks (1,400 plain tasks, 400
// course assignments of 20 courses, 200 review actions with their review chains), in the today
// view and in the `all` view, against building a plain QListView over the same rows, in turns
// within the same run. Both are built the way a person meets them: created, shown at 1120 × 780
// on the offscreen platform, laid out and painted once. A second pair measures the rebuild after
// a change of one task (the page updated in place against a model reset of the list view).
#include "application/reminders/reminder_services.h"
#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "application/workspace/stand_in_services.h"
#include "data/data_space_store.h"
#include "data/write_versioned.h"
#include "platform/clock.h"
#include "platform/timer_source.h"
#include "ui/home/home_screen.h"
#include "ui/home/home_task_page.h"
#include "ui/shell/page_stack.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace velorin;

namespace {

// The benchmark measures the page; reminders stay unsupported and quiet.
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

constexpr qint64 kHour = 3'600'000LL;
constexpr qint64 kDay = 24 * kHour;
const QSize kWindow(1120, 780);

RecordMeta header(const QString& id)
{
    return RecordMeta(id, 1'000, 1'000, 1, std::nullopt);
}

// Lets the posted layout and paint work of a freshly shown window happen.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Runs a task that finishes without outside events to its end.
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

void seed(Database& db, qint64 now)
{
    db.transaction([now](Transaction& tx) {
        const QString semester = QStringLiteral("sem-1");
        writeVersioned(tx, "semesters",
                       Semester(header(semester), "2026 秋", "2026-09-14", "2027-01-31", "2026-09-14",
                                "Asia/Shanghai", 20)
                           .toMap());
        for (int c = 1; c <= 20; ++c) {
            const QString course = QStringLiteral("course-%1").arg(c);
            writeVersioned(tx, "courses",
                           Course(header(course), semester, QStringLiteral("C%1").arg(c),
                                  QStringLiteral("课程 %1").arg(c), "", "#5c9273")
                               .toMap());
        }
        for (int n = 0; n < 2000; ++n) {
            const QString id = QStringLiteral("task-%1").arg(n, 4, 10, QChar('0'));
            // Due times spread over four weeks around now, every tenth task without one.
            const std::optional<qint64> due =
                n % 10 == 0 ? std::nullopt : std::optional<qint64>(now + (n % 57 - 28) * 12 * kHour);
            const bool done = n % 3 == 0;
            const TaskStatus status = done ? TaskStatus::done : (n % 7 == 0 ? TaskStatus::doing : TaskStatus::todo);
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
                const int r = n - 1800;
                courseId = QStringLiteral("course-%1").arg(r % 20 + 1);
                const QString session = QStringLiteral("session-%1").arg(r);
                const QString content = QStringLiteral("content-%1").arg(r);
                reviewItem = QStringLiteral("review-%1").arg(r);
                writeVersioned(tx, "course_sessions",
                               CourseSession(header(session), *courseId, std::nullopt, "2026-10-12", std::nullopt,
                                             r + 1, now - 3 * kDay, now - 3 * kDay + kHour, "A101",
                                             SessionType::lecture, "active", 0, "standalone")
                                   .toMap());
                writeVersioned(tx, "course_contents", CourseContent(header(content), session, "知识点", "", 1).toMap());
                writeVersioned(tx, "review_items",
                               ReviewItem(header(*reviewItem), content, ReviewStatus::notReviewed, std::nullopt,
                                          std::nullopt)
                                   .toMap());
                category = TaskCategory::study;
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

// The offline space of a real workspace, opened from a temporary folder and seeded.
class Space {
public:
    Space()
    {
        const QString root = dir_.path();
        auto endOfFrame = []() -> QCoro::Task<> { co_return; };
        workspace_ = std::make_unique<AccountWorkspaceController>(
            std::make_unique<UnconfiguredAccountGateway>(), std::make_unique<SilentReminderGateway>(), endOfFrame,
            std::make_unique<DataSpaceStore>(root, QDir(root).filePath(QStringLiteral("databases/velorin_data.db"))),
            std::make_unique<StandInWorkspaceParts>(), TimerSource::system());
        runToEnd(workspace_->initialize());
        WorkspaceBundle& bundle = *workspace_->bundle();
        seed(bundle.database, SystemClock::instance().now());
        runToEnd(bundle.academicController->load());
        runToEnd(bundle.taskController->load());
    }

    ~Space()
    {
        runToEnd(workspace_->shutdown());
        workspace_->dispose();
    }

    WorkspaceBundle& bundle() const { return *workspace_->bundle(); }
    TaskController& tasks() const { return *bundle().taskController; }
    AccountWorkspaceController& workspace() const { return *workspace_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<AccountWorkspaceController> workspace_;
};

// Built once, and closed before the application goes (closing waits in an event loop).
std::unique_ptr<Space>& openSpace()
{
    static std::unique_ptr<Space> instance;
    return instance;
}

Space& space()
{
    if (!openSpace())
        openSpace() = std::make_unique<Space>();
    return *openSpace();
}

void paint(QWidget& window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    window.render(&painter);
}

// The home screen as the bootstrap shows it: the first page of a page stack in a window.
struct HomeWindow {
    explicit HomeWindow(int section)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* stack = new PageStack(&window);
        layout->addWidget(stack);
        WorkspaceBundle& bundle = space().bundle();
        home = new HomeScreen(*bundle.taskController, *bundle.academicController, *bundle.personalSchedules,
                              bundle.reminders.get(), bundle.syncPreparation.get(), space().workspace());
        stack->push(home);
        if (section != 0)
            home->navigate(section);
        window.resize(kWindow);
        window.show();
        settle();
        paint(window);
    }

    QWidget window;
    HomeScreen* home = nullptr;
};

// A QListView of the same rows' titles, read from the controller the same way.
struct PlainList {
    explicit PlainList(TaskView view)
    {
        QStringList titles;
        for (const VeloTask& task : space().tasks().visible(view))
            titles.append(task.title());
        model.setStringList(titles);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* list = new QListView(&window);
        list->setModel(&model);
        layout->addWidget(list);
        window.resize(kWindow);
        window.show();
        settle();
        paint(window);
    }

    QStringListModel model;
    QWidget window;
};

double seconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// Both builds in turns within one benchmark, so a machine busy with other work slows both
// alike; "ratio" is the home page's time over the list view's.
void BM_BuildHomeVsListView(benchmark::State& state)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto view = TaskView(state.range(0));
    const int section = view == TaskView::today ? 0 : 1;
    double home = 0;
    double plain = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        {
            HomeWindow built(section);
            home += seconds(SteadyClock::now() - start);
        }
        settle();
        start = SteadyClock::now();
        {
            PlainList built(view);
            plain += seconds(SteadyClock::now() - start);
        }
        settle();
    }
    const qsizetype rows = space().tasks().visible(view).size();
    state.SetLabel(name(view).toStdString());
    state.counters["rows"] = double(rows);
    state.counters["home_ms"] = 1e3 * home / double(state.iterations());
    state.counters["listview_ms"] = 1e3 * plain / double(state.iterations());
    state.counters["ratio"] = home / plain;
}
BENCHMARK(BM_BuildHomeVsListView)->Arg(int(TaskView::today))->Arg(int(TaskView::all))->Unit(benchmark::kMillisecond);

// What a change of one task costs once the page exists: the page rebuilt in place from the
// controller, against a model reset of a list view over the same rows.
void BM_RebuildHomeVsListView(benchmark::State& state)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto view = TaskView(state.range(0));
    HomeWindow home(view == TaskView::today ? 0 : 1);
    PlainList plain(view);
    double homeTime = 0;
    double plainTime = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        home.home->rebuild();
        settle();
        paint(home.window);
        homeTime += seconds(SteadyClock::now() - start);
        start = SteadyClock::now();
        QStringList titles;
        for (const VeloTask& task : space().tasks().visible(view))
            titles.append(task.title());
        plain.model.setStringList(titles);
        settle();
        paint(plain.window);
        plainTime += seconds(SteadyClock::now() - start);
    }
    state.SetLabel(name(view).toStdString());
    state.counters["home_ms"] = 1e3 * homeTime / double(state.iterations());
    state.counters["listview_ms"] = 1e3 * plainTime / double(state.iterations());
    state.counters["ratio"] = homeTime / plainTime;
}
BENCHMARK(BM_RebuildHomeVsListView)->Arg(int(TaskView::today))->Arg(int(TaskView::all))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    space();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    openSpace().reset();
    return 0;
}
