// Opening a statistics page behind one of the home screen's counters over a student's full term
// (bench/support/full_term.h: 2,000 tasks, a semester of 1,200 class sessions), against building a
// plain QListView over the same rows, in turns within the same run. Both are built the way a
// person meets them: created, shown at 1120 × 780 on the offscreen platform, laid out and painted
// once. A second pair measures the in-place rebuild of an open page (its 30-second refresh, every
// task change) against a model reset of the list view.
#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "platform/clock.h"
#include "support/screen_timing.h"
#include "ui/tasks/task_statistics_screen.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace velorin;
using bench::sharedTerm;

namespace {

// The page pushed on a page stack in a window, as the home screen opens it.
struct StatisticsWindow : bench::StackWindow {
    explicit StatisticsWindow(TaskStatistic statistic)
    {
        WorkspaceBundle& bundle = sharedTerm().bundle();
        page = new TaskStatisticsScreen(statistic, *bundle.taskController, *bundle.academicController,
                                        *bundle.personalSchedules, stack);
        stack->push(page);
        bench::showAndPaint(window);
    }

    TaskStatisticsScreen* page = nullptr;
};

// The titles of the tasks the page lists, read from the controller the same way.
QStringList titles(TaskStatistic statistic)
{
    WorkspaceBundle& bundle = sharedTerm().bundle();
    TaskController& tasks = *bundle.taskController;
    QStringList titles;
    for (const VeloTask& task : tasks.statisticTasks(statistic, bundle.academicController, tasks.clock().now()))
        titles.append(task.title());
    return titles;
}

void BM_OpenStatisticsVsListView(benchmark::State& state)
{
    const auto statistic = TaskStatistic(state.range(0));
    bench::timeBuildsInTurns(
        state, "page", [statistic] { return std::make_unique<StatisticsWindow>(statistic); },
        [statistic] { return std::make_unique<bench::ListViewWindow>(titles(statistic)); });
    state.SetLabel(name(statistic).toStdString());
    state.counters["rows"] = double(titles(statistic).size());
}
BENCHMARK(BM_OpenStatisticsVsListView)
    ->Arg(int(TaskStatistic::overdue))
    ->Arg(int(TaskStatistic::today))
    ->Arg(int(TaskStatistic::completedToday))
    ->Unit(benchmark::kMillisecond);

void BM_RebuildStatisticsVsListView(benchmark::State& state)
{
    const auto statistic = TaskStatistic(state.range(0));
    StatisticsWindow page(statistic);
    bench::ListViewWindow plain(titles(statistic));
    bench::timeRebuildsInTurns(
        state, "page", page.window, [&page] { page.page->rebuild(); }, plain,
        [statistic] { return titles(statistic); });
    state.SetLabel(name(statistic).toStdString());
}
BENCHMARK(BM_RebuildStatisticsVsListView)
    ->Arg(int(TaskStatistic::overdue))
    ->Arg(int(TaskStatistic::completedToday))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runScreenBenchmarks(argc, argv);
}
