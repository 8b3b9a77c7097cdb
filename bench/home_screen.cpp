// Building the home screen's task page over a student's full term (bench/support/full_term.h:
// 2,000 tasks and a semester of 1,200 class sessions, now in its eighth week), in the today view
// (with the day's agenda) and in the `all` view, in turns within the same run against two lists:
// a list drawing the texts the page drew in the fonts it drew them in (what any Qt program showing
// those texts pays for its fonts; the goal is held against it), and a plain QListView over the
// same rows' titles. All are built the way a person meets them: created, shown at 1120 × 780 on
// the offscreen platform, laid out and painted once. Before anything is timed, the page's texts
// are read off a painting of it and the same-font list is checked to draw every one of them in its
// font. The cold builds make each as the first window of a fresh process, as the start of the
// program does. A last pair measures the rebuild after a change of one task (the page updated in
// place against a model reset of the list view).
#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "application/workspace/account_workspace_controller.h"
#include "support/screen_timing.h"
#include "ui/home/home_screen.h"
#include "ui/home/home_task_page.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <map>
#include <memory>

using namespace velorin;
using bench::sharedTerm;

namespace {

// The first build of 今日, warm and cold, takes at most twice the same-font list's.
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

// The home screen as the bootstrap shows it: the first page of a page stack in a window that has
// its size before the page is made, shown once the page is in it.
struct HomeWindow : bench::StackWindow {
    explicit HomeWindow(int section)
    {
        window.resize(bench::kWindow);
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

std::map<TaskView, int>& widgets();

// The texts the page of that view draws over the full term, read off a painting of it once; the
// benchmark is skipped when the list of them in their fonts does not draw the same. Written into
// the term's folder for the cold builds' child processes.
const QList<bench::DrawnText>* pageTexts(benchmark::State& state, TaskView view)
{
    static std::map<TaskView, QList<bench::DrawnText>> surveyed;
    if (!surveyed.count(view)) {
        HomeWindow page(view == TaskView::today ? 0 : 1);
        QList<bench::DrawnText> texts = bench::drawnTexts(page.window);
        if (texts.isEmpty()) {
            state.SkipWithError("the page drew no text");
            return nullptr;
        }
        if (const QString difference = bench::sameFontListDiffers(texts); !difference.isEmpty()) {
            state.SkipWithError(("the same-font list does not draw the page's texts: " + difference.toStdString()).c_str());
            return nullptr;
        }
        QFile file(sharedTerm().root() + QStringLiteral("/texts-%1.json").arg(int(view)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bench::surveyToJson({page.window.size(), texts})) < 0 || !file.flush()) {
            state.SkipWithError("the page's texts could not be written for the cold builds");
            return nullptr;
        }
        surveyed[view] = std::move(texts);
        widgets()[view] = int(page.window.findChildren<QWidget*>().size());
    }
    return &surveyed[view];
}

// What the page and the same-font list draw the same texts with: the page's widgets, counted when
// its texts were read.
std::map<TaskView, int>& widgets()
{
    static std::map<TaskView, int> counted;
    return counted;
}

void countTexts(benchmark::State& state, TaskView view, const QList<bench::DrawnText>& texts)
{
    state.counters["texts"] = double(texts.size());
    state.counters["fonts"] = bench::distinctFonts(texts);
    state.counters["widgets"] = widgets()[view];
}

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
    const QList<bench::DrawnText>* texts = pageTexts(state, view);
    if (!texts)
        return;
    bench::timeBuildsInTurns(
        state, "home", [section] { return std::make_unique<HomeWindow>(section); },
        [texts] { return std::make_unique<bench::SameFontListWindow>(*texts); },
        [view] { return std::make_unique<bench::ListViewWindow>(titles(view)); });
    state.SetLabel(buildLabel(state, view));
    countTexts(state, view, *texts);
    state.counters["rows"] = double(sharedTerm().tasks().visible(view).size());
}
BENCHMARK(BM_BuildHomeVsListView)->Arg(int(TaskView::today))->Arg(int(TaskView::all))->Unit(benchmark::kMillisecond);

// The first build of a fresh process, as the start of the program meets it: fonts, the style
// sheet's rules and the icons are all used for the first time. Each build runs in a process of its
// own (this program started again over the same term, with the same theme), the page, the
// same-font list and the list view in turns.
void BM_ColdFirstBuildVsListView(benchmark::State& state)
{
    const auto view = TaskView(state.range(0));
    const QString suffix = QString::number(state.range(0));
    const QList<bench::DrawnText>* texts = pageTexts(state, view);
    if (!texts)
        return;
    bench::timeColdBuildsInTurns(state, "home", QStringLiteral("home-") + suffix, QStringLiteral("samefont-") + suffix,
                                 QStringLiteral("list-") + suffix, int(state.range(1)));
    state.SetLabel(buildLabel(state, view));
    countTexts(state, view, *texts);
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

// The texts a same-font list of a child process draws, read before its clock starts.
bench::TextSurvey& childTexts()
{
    static bench::TextSurvey survey;
    return survey;
}

// Before a child's clock: a same-font list reads the texts the parent wrote.
void prepareColdBuild(const QString& build)
{
    if (!build.startsWith(QLatin1String("samefont-")))
        return;
    QFile file(sharedTerm().root() + QStringLiteral("/texts-%1.json").arg(build.section(QLatin1Char('-'), 1)));
    if (file.open(QIODevice::ReadOnly))
        bench::surveyFromJson(file.readAll(), childTexts());
}

// The builds of BM_ColdFirstBuildVsListView's child processes: "home-<view>", "samefont-<view>"
// and "list-<view>".
std::shared_ptr<void> coldBuild(const QString& build)
{
    const TaskView view = TaskView(build.section(QLatin1Char('-'), 1).toInt());
    if (build.startsWith(QLatin1String("home-")))
        return std::make_shared<HomeWindow>(view == TaskView::today ? 0 : 1);
    if (build.startsWith(QLatin1String("samefont-")) && !childTexts().texts.isEmpty())
        return std::make_shared<bench::SameFontListWindow>(childTexts().texts);
    if (build.startsWith(QLatin1String("list-")))
        return std::make_shared<bench::ListViewWindow>(titles(view));
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runScreenBenchmarks(argc, argv, coldBuild, prepareColdBuild);
}
