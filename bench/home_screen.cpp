// Building the home screen's task page over a student's full term (bench/support/full_term.h:
// 2,000 tasks and a semester of 1,200 class sessions, now in its eighth week), in the today view
// (with the day's agenda) and in the `all` view, against building a plain QListView over the
// same rows, in turns within the same run. Both are built the way a person meets them: created, shown at 1120 × 780
// on the offscreen platform, laid out and painted once. The cold pair builds each as the first
// window of a fresh process, as the start of the program does. A last pair measures the rebuild
// after a change of one task (the page updated in place against a model reset of the list view).
#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "support/screen_timing.h"
#include "ui/home/home_screen.h"
#include "ui/home/home_task_page.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace velorin;
using bench::sharedTerm;

namespace {

// The first build of 今日, warm and cold, takes at most twice a plain list view's.
constexpr double kTodayGoal = 2.0;

// The label of a first build: the view, and for 今日 whether the goal was met.
std::string buildLabel(benchmark::State& state, TaskView view)
{
    std::string label = name(view).toStdString();
    if (view == TaskView::today) {
        state.counters["goal"] = kTodayGoal;
        label += state.counters["ratio"].value <= kTodayGoal ? " (goal met)" : " (goal NOT met)";
    }
    return label;
}

// The home screen as the bootstrap shows it: the first page of a page stack in a window.
struct HomeWindow : bench::StackWindow {
    explicit HomeWindow(int section)
    {
        WorkspaceBundle& bundle = sharedTerm().bundle();
        home = new HomeScreen(*bundle.taskController, *bundle.academicController, *bundle.personalSchedules,
                              bundle.reminders.get(), bundle.syncPreparation.get(), sharedTerm().workspace(),
                              HomeEnvironment{}, stack);
        stack->push(home);
        if (section != 0)
            home->navigate(section);
        bench::showAndPaint(window);
    }

    HomeScreen* home = nullptr;
};

// The same rows' titles, read from the controller the same way.
QStringList titles(TaskView view)
{
    QStringList titles;
    for (const VeloTask& task : sharedTerm().tasks().visible(view))
        titles.append(task.title());
    return titles;
}

void BM_BuildHomeVsListView(benchmark::State& state)
{
    const auto view = TaskView(state.range(0));
    const int section = view == TaskView::today ? 0 : 1;
    bench::timeBuildsInTurns(
        state, "home", [section] { return std::make_unique<HomeWindow>(section); },
        [view] { return std::make_unique<bench::ListViewWindow>(titles(view)); });
    state.SetLabel(buildLabel(state, view));
    state.counters["rows"] = double(sharedTerm().tasks().visible(view).size());
}
BENCHMARK(BM_BuildHomeVsListView)->Arg(int(TaskView::today))->Arg(int(TaskView::all))->Unit(benchmark::kMillisecond);

// The first build of a fresh process, as the start of the program meets it: fonts, the style
// sheet's rules and the icons are all used for the first time. Each build runs in a process of its
// own (this program started again over the same term, with the same theme), the page and the list
// view in turns.
void BM_ColdFirstBuildVsListView(benchmark::State& state)
{
    const auto view = TaskView(state.range(0));
    const QString suffix = QString::number(state.range(0));
    bench::timeColdBuildsInTurns(state, "home", QStringLiteral("home-") + suffix, QStringLiteral("list-") + suffix,
                                 int(state.range(1)));
    state.SetLabel(buildLabel(state, view));
}
BENCHMARK(BM_ColdFirstBuildVsListView)
    ->Args({int(TaskView::today), 7})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What a change of one task costs once the page exists: the page rebuilt in place from the
// controller, against a model reset of a list view over the same rows.
void BM_RebuildHomeVsListView(benchmark::State& state)
{
    const auto view = TaskView(state.range(0));
    HomeWindow home(view == TaskView::today ? 0 : 1);
    bench::ListViewWindow plain(titles(view));
    bench::timeRebuildsInTurns(
        state, "home", home.window, [&home] { home.home->rebuild(); }, plain, [view] { return titles(view); });
    state.SetLabel(name(view).toStdString());
}
BENCHMARK(BM_RebuildHomeVsListView)->Arg(int(TaskView::today))->Arg(int(TaskView::all))->Unit(benchmark::kMillisecond);

// The builds of BM_ColdFirstBuildVsListView's child processes: "home-<view>" and "list-<view>".
std::shared_ptr<void> coldBuild(const QString& build)
{
    const TaskView view = TaskView(build.section(QLatin1Char('-'), 1).toInt());
    if (build.startsWith(QLatin1String("home-")))
        return std::make_shared<HomeWindow>(view == TaskView::today ? 0 : 1);
    if (build.startsWith(QLatin1String("list-")))
        return std::make_shared<bench::ListViewWindow>(titles(view));
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runScreenBenchmarks(argc, argv, coldBuild);
}
