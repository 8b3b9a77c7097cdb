// Building the home screen's task page over a student's full term (bench/support/full_term.h:
// 2,000 tasks and a semester of 1,200 class sessions, now in its eighth week), in the today view
// (with the day's agenda) and in the `all` view, against building a plain QListView over the
// same rows, in turns within the same run. Both are built the way a person meets them: created, shown at 1120 × 780
// on the offscreen platform, laid out and painted once. A second pair measures the rebuild after
// a change of one task (the page updated in place against a model reset of the list view).
#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "support/full_term.h"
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
#include <ctime>
#include <memory>

using namespace velorin;

namespace {

const QSize kWindow(1120, 780);

// Lets the posted layout and paint work of a freshly shown window happen.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The offline space of a real workspace in a temporary folder, holding the full term.
class Space {
public:
    Space() : term_(dir_.path()) { term_.seed(); }

    WorkspaceBundle& bundle() const { return term_.bundle(); }
    TaskController& tasks() const { return term_.tasks(); }
    AccountWorkspaceController& workspace() const { return term_.workspace(); }

private:
    QTemporaryDir dir_;
    bench::FullTermSpace term_;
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
                              bundle.reminders.get(), bundle.syncPreparation.get(), space().workspace(),
                              HomeEnvironment{}, stack);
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

// The processor time of this thread: what the work cost, without the time other programs on a
// busy machine took the processor away.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Both builds in turns within one benchmark, so a machine busy with other work slows both
// alike; "ratio" is the home page's time over the list view's, "cpu_ratio" the same for the
// processor time of the UI thread.
void BM_BuildHomeVsListView(benchmark::State& state)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto view = TaskView(state.range(0));
    const int section = view == TaskView::today ? 0 : 1;
    double home = 0;
    double plain = 0;
    double homeCpu = 0;
    double plainCpu = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        double cpuStart = threadSeconds();
        {
            HomeWindow built(section);
            home += seconds(SteadyClock::now() - start);
            homeCpu += threadSeconds() - cpuStart;
        }
        settle();
        start = SteadyClock::now();
        cpuStart = threadSeconds();
        {
            PlainList built(view);
            plain += seconds(SteadyClock::now() - start);
            plainCpu += threadSeconds() - cpuStart;
        }
        settle();
    }
    const qsizetype rows = space().tasks().visible(view).size();
    state.SetLabel(name(view).toStdString());
    state.counters["rows"] = double(rows);
    state.counters["home_ms"] = 1e3 * home / double(state.iterations());
    state.counters["listview_ms"] = 1e3 * plain / double(state.iterations());
    state.counters["ratio"] = home / plain;
    state.counters["cpu_ratio"] = homeCpu / plainCpu;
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
