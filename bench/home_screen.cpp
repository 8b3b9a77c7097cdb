// Building the home screen's task page over a student's full term (bench/support/full_term.h:
// 2,000 tasks and a semester of 1,200 class sessions, now in its eighth week), in the today view
// (with the day's agenda) and in the `all` view, against building a plain QListView over the
// same rows, in turns within the same run. Both are built the way a person meets them: created, shown at 1120 × 780
// on the offscreen platform, laid out and painted once. A second pair measures the rebuild after
// a change of one task (the page updated in place against a model reset of the list view).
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
    state.SetLabel(name(view).toStdString());
    state.counters["rows"] = double(sharedTerm().tasks().visible(view).size());
}
BENCHMARK(BM_BuildHomeVsListView)->Arg(int(TaskView::today))->Arg(int(TaskView::all))->Unit(benchmark::kMillisecond);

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

} // namespace

int main(int argc, char** argv)
{
    return bench::runScreenBenchmarks(argc, argv);
}
