#pragma once

// What the benchmarks of screens share: a full term in a temporary folder, windows shown the way
// a person meets them, a plain QListView and a list of the page's own texts in its own fonts to
// hold a page against, and timing them in turns.
#include "support/drawn_texts.h"
#include "support/full_term.h"
#include "ui/widgets/page_stack.h"
#include "platform/zone_database.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QListWidget>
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
#include <malloc.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velorin::bench {

inline const QSize kWindow(1120, 780);

// Every warm build shows a new window and paints it once more into a new image: two large
// buffers. Handed back to the system when freed, they made each build pay for fresh pages or not
// by chance of where the allocator's heap ended, the same page and list in one run and not in the
// next, which swung the page's ratio to its list by a third from run to run. Kept by the
// allocator, they are reused; a page built again in the program's own window allocates neither.
// Cold builds, each a fresh process, are left as they are.
inline void keepFreedBuffers()
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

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

// A list drawing the texts a page drew, each in the font the page drew it in (what any Qt program
// showing that page's texts pays for its fonts), in a window of the same size. The texts flow in
// rows, so that as many as the page showed are in view.
struct SameFontListWindow {
    explicit SameFontListWindow(const QList<DrawnText>& texts)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        list = new QListWidget(&window);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        list->setTextElideMode(Qt::ElideNone);
        for (const DrawnText& text : texts) {
            auto* item = new QListWidgetItem(text.text, list);
            item->setFont(text.font);
        }
        layout->addWidget(list);
        showAndPaint(window);
    }

    QWidget window;
    QListWidget* list = nullptr;
};

// The texts the window drew, and an empty text; or, when a list of them in their fonts does not draw
// the same (a text out of view, a font it could not keep), the first difference.
inline QString sameFontListDiffers(const QList<DrawnText>& texts)
{
    SameFontListWindow list(texts);
    return textsDiffer(texts, drawnTexts(list.window));
}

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

// The page against the list of its own texts in its own fonts and against the plain list view, in
// turns. "<page>_ms", "samefont_ms" and "listview_ms" are their times; "ratio" and "cpu_ratio" are
// the page's over the same-font list's, "listview_ratio" the page's over the plain list view's.
template <typename Build, typename SameFont, typename List>
void timeBuildsInTurns(benchmark::State& state, const std::string& page, Build&& build, SameFont&& sameFont,
                       List&& list)
{
    using SteadyClock = std::chrono::steady_clock;
    double pageTime = 0;
    double sameFontTime = 0;
    double plainTime = 0;
    double pageCpu = 0;
    double sameFontCpu = 0;
    const auto timeOne = [](auto&& make, double& wall, double& cpu) {
        const auto start = SteadyClock::now();
        const double cpuStart = threadSeconds();
        {
            auto built = make();
            wall += seconds(SteadyClock::now() - start);
            cpu += threadSeconds() - cpuStart;
        }
        settle();
    };
    for (auto _ : state) {
        double unused = 0;
        timeOne(build, pageTime, pageCpu);
        timeOne(sameFont, sameFontTime, sameFontCpu);
        timeOne(list, plainTime, unused);
    }
    state.counters[page + "_ms"] = 1e3 * pageTime / double(state.iterations());
    state.counters["samefont_ms"] = 1e3 * sameFontTime / double(state.iterations());
    state.counters["listview_ms"] = 1e3 * plainTime / double(state.iterations());
    state.counters["ratio"] = pageTime / sameFontTime;
    state.counters["cpu_ratio"] = pageCpu / sameFontCpu;
    state.counters["listview_ratio"] = pageTime / plainTime;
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

// In the parent: starts this program again for one build in a fresh process over the shared term
// and reads its times; false when the child failed.
inline bool coldBuildOnce(const QString& build, double& wall, double& cpu)
{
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
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The builds named, each in a fresh process, in turns (rounds times); the wall and processor times
// of each build, in the order named. False, with the benchmark skipped, when a child failed.
inline bool timeColdRounds(benchmark::State& state, const QStringList& builds, int rounds,
                           std::vector<std::vector<double>>& wall, std::vector<std::vector<double>>& cpu)
{
    wall.assign(std::size_t(builds.size()), {});
    cpu.assign(std::size_t(builds.size()), {});
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (qsizetype which = 0; which < builds.size(); ++which) {
                double oneWall = 0;
                double oneCpu = 0;
                if (!coldBuildOnce(builds[which], oneWall, oneCpu)) {
                    state.SkipWithError(("the cold build " + builds[which].toStdString() + " failed").c_str());
                    return false;
                }
                wall[std::size_t(which)].push_back(oneWall);
                cpu[std::size_t(which)].push_back(oneCpu);
            }
        }
    }
    return true;
}

// In the parent: starts this program again for each of the two builds in turns (rounds times),
// each in a fresh process over the shared term, and reports the medians: "<page>_cold_ms" and
// "listview_cold_ms", with "ratio" and "cpu_ratio" as for the warm builds.
inline void timeColdBuildsInTurns(benchmark::State& state, const std::string& page, const QString& pageBuild,
                                  const QString& listBuild, int rounds)
{
    std::vector<std::vector<double>> wall, cpu;
    if (!timeColdRounds(state, {pageBuild, listBuild}, rounds, wall, cpu))
        return;
    state.counters[page + "_cold_ms"] = median(wall[0]);
    state.counters["listview_cold_ms"] = median(wall[1]);
    state.counters["ratio"] = median(wall[0]) / median(wall[1]);
    state.counters["cpu_ratio"] = median(cpu[0]) / median(cpu[1]);
    state.counters["runs"] = double(wall[0].size());
}

// The same with the list of the page's texts in its fonts: "samefont_cold_ms" beside them, "ratio"
// and "cpu_ratio" over it, "listview_ratio" over the plain list view.
inline void timeColdBuildsInTurns(benchmark::State& state, const std::string& page, const QString& pageBuild,
                                  const QString& sameFontBuild, const QString& listBuild, int rounds)
{
    std::vector<std::vector<double>> wall, cpu;
    if (!timeColdRounds(state, {pageBuild, sameFontBuild, listBuild}, rounds, wall, cpu))
        return;
    state.counters[page + "_cold_ms"] = median(wall[0]);
    state.counters["samefont_cold_ms"] = median(wall[1]);
    state.counters["listview_cold_ms"] = median(wall[2]);
    state.counters["ratio"] = median(wall[0]) / median(wall[1]);
    state.counters["cpu_ratio"] = median(cpu[0]) / median(cpu[1]);
    state.counters["listview_ratio"] = median(wall[0]) / median(wall[2]);
    state.counters["runs"] = double(wall[0].size());
}

// The main of a benchmark of screens: the offscreen platform unless another is set, the app's
// theme, the full term made before the first benchmark and closed after the last. Started with
// kColdBuild (by timeColdBuildsInTurns), it is a child that opens the parent's term and makes only
// that build, with coldBuild, after prepare(name) has read what the build needs (off the clock,
// as the term is).
template <typename ColdBuild, typename Prepare>
int runScreenBenchmarks(int argc, char** argv, ColdBuild&& coldBuild, Prepare&& prepare)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::apply(app);
    if (const QString build = argumentValue(argc, argv, kColdBuild); !build.isEmpty()) {
        // As the program's start does, while the term opens.
        ZoneDatabase::readAhead();
        sharedTermSlot() = std::make_unique<TemporaryFullTerm>(argumentValue(argc, argv, kColdRoot));
        prepare(build);
        const int result = runColdBuild(build, coldBuild);
        sharedTermSlot().reset();
        return result;
    }
    keepFreedBuffers();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    sharedTerm();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedTermSlot().reset();
    return 0;
}

template <typename ColdBuild>
int runScreenBenchmarks(int argc, char** argv, ColdBuild&& coldBuild)
{
    return runScreenBenchmarks(argc, argv, std::forward<ColdBuild>(coldBuild), [](const QString&) {});
}

// The same for a benchmark without cold builds.
inline int runScreenBenchmarks(int argc, char** argv)
{
    return runScreenBenchmarks(argc, argv, [](const QString&) { return std::shared_ptr<void>(); });
}

} // namespace velorin::bench
