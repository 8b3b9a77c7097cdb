#pragma once

// What the benchmarks of screens share: a full term in a temporary folder, windows shown the way
// a person meets them, a plain QListView to hold a page against, and timing both in turns.
#include "support/full_term.h"
#include "ui/widgets/page_stack.h"
#include "platform/zone_database.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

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

// The offline space of a real workspace holding the full term: made in a temporary folder, or
// (in a child process of a cold build) the one an earlier process made in root.
class TemporaryFullTerm {
public:
    TemporaryFullTerm() : term_(dir_.path()) { term_.seed(); }
    explicit TemporaryFullTerm(const QString& root) : root_(root), term_(root) {}

    WorkspaceBundle& bundle() const { return term_.bundle(); }
    TaskController& tasks() const { return term_.tasks(); }
    AccountWorkspaceController& workspace() const { return term_.workspace(); }
    QString root() const { return root_.isEmpty() ? dir_.path() : root_; }

private:
    QTemporaryDir dir_;
    QString root_;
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

// ---- cold builds: the first build in a fresh process ----

// The arguments of a child process that builds one window cold: what to build and the folder of
// the full term the parent made.
inline const char kColdBuild[] = "--cold-build=";
inline const char kColdRoot[] = "--cold-root=";

inline QString argumentValue(int argc, char** argv, const char* prefix)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith(prefix))
            return QString::fromLocal8Bit(argument.mid(qsizetype(std::strlen(prefix))));
    }
    return {};
}

// In a child: builds the window named by its argument once, the first window of the process (the
// term loaded before the clock starts), and prints "cold_ms=… cpu_ms=…". build(name) makes and
// shows it, and holds it in a shared_ptr<void> (none for a name it does not know).
template <typename Build>
int runColdBuild(const QString& name, Build&& build)
{
    using SteadyClock = std::chrono::steady_clock;
    const auto start = SteadyClock::now();
    const double cpuStart = threadSeconds();
    {
        auto built = build(name);
        if (!built)
            return 2;
        const double wall = seconds(SteadyClock::now() - start);
        const double cpu = threadSeconds() - cpuStart;
        std::printf("cold_ms=%.3f cpu_ms=%.3f\n", 1e3 * wall, 1e3 * cpu);
        std::fflush(stdout);
    }
    return 0;
}

// In the parent: starts this program again for each of the two builds in turns (rounds times),
// each in a fresh process over the shared term, and reports the medians: "<page>_cold_ms" and
// "listview_cold_ms", with "ratio" and "cpu_ratio" as for the warm builds.
inline void timeColdBuildsInTurns(benchmark::State& state, const std::string& page, const QString& pageBuild,
                                  const QString& listBuild, int rounds)
{
    const auto once = [](const QString& build, double& wall, double& cpu) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kColdBuild) + build, QLatin1String(kColdRoot) + sharedTerm().root()});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return false;
        const QString output = QString::fromLatin1(child.readAllStandardOutput());
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("cold_ms=([0-9.]+) cpu_ms=([0-9.]+)")).match(output);
        wall = match.captured(1).toDouble();
        cpu = match.captured(2).toDouble();
        return match.hasMatch();
    };
    std::vector<double> pageWall, pageCpu, listWall, listCpu;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double wall = 0;
            double cpu = 0;
            if (!once(pageBuild, wall, cpu)) {
                state.SkipWithError("the cold build of the page failed");
                return;
            }
            pageWall.push_back(wall);
            pageCpu.push_back(cpu);
            if (!once(listBuild, wall, cpu)) {
                state.SkipWithError("the cold build of the list view failed");
                return;
            }
            listWall.push_back(wall);
            listCpu.push_back(cpu);
        }
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    state.counters[page + "_cold_ms"] = median(pageWall);
    state.counters["listview_cold_ms"] = median(listWall);
    state.counters["ratio"] = median(pageWall) / median(listWall);
    state.counters["cpu_ratio"] = median(pageCpu) / median(listCpu);
    state.counters["runs"] = double(pageWall.size());
}

// The main of a benchmark of screens: the offscreen platform unless another is set, the app's
// theme, the full term made before the first benchmark and closed after the last. Started with
// kColdBuild (by timeColdBuildsInTurns), it is a child that opens the parent's term and makes only
// that build, with coldBuild.
template <typename ColdBuild>
int runScreenBenchmarks(int argc, char** argv, ColdBuild&& coldBuild)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    if (const QString build = argumentValue(argc, argv, kColdBuild); !build.isEmpty()) {
        // As the program's start does, while the term opens.
        ZoneDatabase::readAhead();
        sharedTermSlot() = std::make_unique<TemporaryFullTerm>(argumentValue(argc, argv, kColdRoot));
        const int result = runColdBuild(build, coldBuild);
        sharedTermSlot().reset();
        return result;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    sharedTerm();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedTermSlot().reset();
    return 0;
}

// The same for a benchmark without cold builds.
inline int runScreenBenchmarks(int argc, char** argv)
{
    return runScreenBenchmarks(argc, argv, [](const QString&) { return std::shared_ptr<void>(); });
}

} // namespace velorin::bench
