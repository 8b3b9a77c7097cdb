#pragma once

// What the benchmarks of screens share: a full term in a temporary folder, windows shown the way
// a person meets them, a plain QListView to hold a page against, and timing both in turns.
#include "support/full_term.h"
#include "ui/shell/page_stack.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace velorin::bench {

inline const QSize kWindow(1120, 780);

// Lets the posted layout and paint work of a freshly shown window happen.
inline void settle()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Paints the window once, as the screen would.
inline void paint(QWidget& window)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    window.render(&painter);
}

// Shows the window at 1120 × 780, lets it lay itself out and paints it once.
inline void showAndPaint(QWidget& window)
{
    window.resize(kWindow);
    window.show();
    settle();
    paint(window);
}

inline double seconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// The processor time of this thread: what the work cost, without the time other programs on a
// busy machine took the processor away.
inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The offline space of a real workspace in a temporary folder, holding the full term.
class TemporaryFullTerm {
public:
    TemporaryFullTerm() : term_(dir_.path()) { term_.seed(); }

    WorkspaceBundle& bundle() const { return term_.bundle(); }
    TaskController& tasks() const { return term_.tasks(); }
    AccountWorkspaceController& workspace() const { return term_.workspace(); }

private:
    QTemporaryDir dir_;
    FullTermSpace term_;
};

// One full term for the whole run, made on first use; closed by runScreenBenchmarks before the
// application goes (closing waits in an event loop).
inline std::unique_ptr<TemporaryFullTerm>& sharedTermSlot()
{
    static std::unique_ptr<TemporaryFullTerm> instance;
    return instance;
}

inline TemporaryFullTerm& sharedTerm()
{
    if (!sharedTermSlot())
        sharedTermSlot() = std::make_unique<TemporaryFullTerm>();
    return *sharedTermSlot();
}

// A window filled by a page stack, as the bootstrap shows its pages.
struct StackWindow {
    StackWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(&window);
        layout->addWidget(stack);
    }

    QWidget window;
    PageStack* stack = nullptr;
};

// A plain QListView of rows' titles in a window of the same size: what a page is held against.
struct ListViewWindow {
    explicit ListViewWindow(const QStringList& titles)
    {
        model.setStringList(titles);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* list = new QListView(&window);
        list->setModel(&model);
        layout->addWidget(list);
        showAndPaint(window);
    }

    QStringListModel model;
    QWidget window;
};

// Both builds in turns within one benchmark, so a machine busy with other work slows both
// alike. build() makes and shows the page, list() the list view, each destroyed when the next
// step begins. "<page>_ms" and "listview_ms" are their times; "ratio" is the page's time over the
// list view's, "cpu_ratio" the same for the processor time of the UI thread.
template <typename Build, typename List>
void timeBuildsInTurns(benchmark::State& state, const std::string& page, Build&& build, List&& list)
{
    using SteadyClock = std::chrono::steady_clock;
    double pageTime = 0;
    double plainTime = 0;
    double pageCpu = 0;
    double plainCpu = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        double cpuStart = threadSeconds();
        {
            auto built = build();
            pageTime += seconds(SteadyClock::now() - start);
            pageCpu += threadSeconds() - cpuStart;
        }
        settle();
        start = SteadyClock::now();
        cpuStart = threadSeconds();
        {
            auto built = list();
            plainTime += seconds(SteadyClock::now() - start);
            plainCpu += threadSeconds() - cpuStart;
        }
        settle();
    }
    state.counters[page + "_ms"] = 1e3 * pageTime / double(state.iterations());
    state.counters["listview_ms"] = 1e3 * plainTime / double(state.iterations());
    state.counters["ratio"] = pageTime / plainTime;
    state.counters["cpu_ratio"] = pageCpu / plainCpu;
}

// What a change costs once both exist, in turns: rebuild() updates the page in place, reset()
// the list view's model; each is then laid out and painted.
template <typename Rebuild, typename Reset>
void timeRebuildsInTurns(benchmark::State& state, const std::string& page, QWidget& pageWindow, Rebuild&& rebuild,
                         ListViewWindow& plain, Reset&& reset)
{
    using SteadyClock = std::chrono::steady_clock;
    double pageTime = 0;
    double plainTime = 0;
    for (auto _ : state) {
        auto start = SteadyClock::now();
        rebuild();
        settle();
        paint(pageWindow);
        pageTime += seconds(SteadyClock::now() - start);
        start = SteadyClock::now();
        plain.model.setStringList(reset());
        settle();
        paint(plain.window);
        plainTime += seconds(SteadyClock::now() - start);
    }
    state.counters[page + "_ms"] = 1e3 * pageTime / double(state.iterations());
    state.counters["listview_ms"] = 1e3 * plainTime / double(state.iterations());
    state.counters["ratio"] = pageTime / plainTime;
}

// The main of a benchmark of screens: the offscreen platform unless another is set, the app's
// theme, the full term made before the first benchmark and closed after the last.
inline int runScreenBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    sharedTerm();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedTermSlot().reset();
    return 0;
}

} // namespace velorin::bench
