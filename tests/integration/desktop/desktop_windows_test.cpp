// The planner's windows on real window systems: its main window and the university login window
// under a reparenting window manager (openbox on a virtual X server) on a large screen, a
// 1366 × 768 laptop and a 1920 × 1080 screen at 150 % (1280 × 720 logical), their frames checked in
// Qt's logical pixels and in the X server's own; the date picker on a
// Wayland compositor (weston, headless). A small program of those windows (desktop_probe) opens
// them there and prints what the window system made of them.
#include "integration/a11y/a11y_session.h"
#include "support/temp_dir.h"
#include "ui/look/theme.h"

#include <QAccessible>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QRect>

#include <gtest/gtest.h>

using velorin::test::a11y::Session;

namespace {

QRect rectOf(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

std::string describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Runs the probe in the session; its facts, or an empty object with the reason in failure. What it
// printed on its standard error goes to errors.
QJsonObject probe(Session& session, const QString& mode, std::string* failure, QByteArray* errors = nullptr)
{
    QProcess& process = session.start(QStringLiteral(VELORIN_DESKTOP_PROBE), {mode}, QProcess::SeparateChannels);
    if (!process.waitForFinished(60000)) {
        *failure = "the probe did not finish";
        return {};
    }
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray said = process.readAllStandardError();
    if (errors)
        *errors = said;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("probe "))
            return QJsonDocument::fromJson(line.mid(6)).object();
    }
    *failure = "the probe said nothing; exit " + std::to_string(process.exitCode()) + "\n" + out.toStdString() +
               said.right(4000).toStdString();
    return {};
}

// An X session with openbox on a screen of that size, Qt scaled by scale.
bool startDesktop(Session& session, const char* screen, const char* scale, std::string* failure)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
        *failure = "Xvfb or openbox is missing: run scripts/setup";
        return false;
    }
    session.setVariable(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    if (!session.bus().started() || !session.startDisplay(QString::fromLatin1(screen) + QStringLiteral("x24"))) {
        *failure = "the display did not start";
        return false;
    }
    if (!session.startWindowManager()) {
        *failure = "openbox did not start";
        return false;
    }
    return true;
}

struct Screen {
    const char* name;
    const char* size;
    const char* scale;
    bool roomy; // room for the whole start size
};

const Screen kScreens[] = {
    {"a large screen", "1920x1080", "1", true},
    {"a 1366 × 768 laptop", "1366x768", "1", false},
    {"1920 × 1080 at 150 %", "1920x1080", "1.5", false},
};

// The frame as the X server holds it, in the screen's own pixels, inside the available area: Qt
// knows the window manager's frame only rounded to its logical pixels, which at a fractional scale
// put the frame's last line one pixel past the screen's edge.
void expectFrameOnTheScreen(const QJsonObject& facts)
{
    ASSERT_TRUE(facts.contains("serverFrame")) << "the probe read no frame from the X server";
    const QRect frame = rectOf(facts["serverFrame"]);
    const QRect available = rectOf(facts["serverAvailable"]);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_TRUE(available.contains(frame)) << describe(frame) << " outside " << describe(available)
                                            << " in the screen's pixels";
}

TEST(DesktopWindowsTest, TheMainWindowsFrameIsTheStartSizeAndInsideTheScreen)
{
    for (const Screen& screen : kScreens) {
        SCOPED_TRACE(screen.name);
        Session session;
        std::string failure;
        ASSERT_TRUE(startDesktop(session, screen.size, screen.scale, &failure)) << failure;
        const QJsonObject facts = probe(session, QStringLiteral("main-window"), &failure);
        ASSERT_FALSE(facts.isEmpty()) << failure;
        const QRect frame = rectOf(facts["frame"]);
        const QRect client = rectOf(facts["client"]);
        const QRect available = rectOf(facts["available"]);
        // Framed by the window manager: a title bar above the client area.
        EXPECT_GT(client.top(), frame.top()) << describe(frame) << " " << describe(client);
        EXPECT_TRUE(available.contains(frame)) << describe(frame) << " outside " << describe(available);
        expectFrameOnTheScreen(facts);
        if (screen.roomy) {
            EXPECT_EQ(frame.size(), QSize(1120, 780)) << describe(frame);
        } else {
            // As large as the screen lets it be; at a fractional scale up to a few pixels less, the
            // frame kept inside the edges for the rounding.
            const QSize bound = QSize(1120, 780).boundedTo(available.size());
            const bool fractional = QByteArray(screen.scale).contains('.');
            EXPECT_LE(frame.width(), bound.width()) << describe(frame);
            EXPECT_LE(frame.height(), bound.height()) << describe(frame);
            EXPECT_GE(frame.width(), bound.width() - (fractional ? 3 : 0)) << describe(frame);
            EXPECT_GE(frame.height(), bound.height() - (fractional ? 3 : 0)) << describe(frame);
        }
        EXPECT_EQ(rectOf(facts["minimum"]).topLeft(), QPoint(390, 560)) << "the minimum size";
    }
}

TEST(DesktopWindowsTest, TheLoginWindowIsInsideTheScreenAndItsNoteSmaller)
{
    for (const Screen& screen : {kScreens[0], kScreens[2]}) {
        SCOPED_TRACE(screen.name);
        Session session;
        std::string failure;
        ASSERT_TRUE(startDesktop(session, screen.size, screen.scale, &failure)) << failure;
        session.setVariable(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // Under the sanitizers the web engine is far too slow for the slow unwinder these tests
        // otherwise take (tests/CMakeLists.txt), and Mesa unloads the GL driver it draws with
        // before the leak check, which leaves the driver's own leftovers with no library to name.
        // So this probe runs without the leak check; the login window's own leaks are checked
        // where it runs offscreen, without GL (the login flow tests).
        if (const QString options = qEnvironmentVariable("ASAN_OPTIONS"); !options.isEmpty())
            session.setVariable(QStringLiteral("ASAN_OPTIONS"),
                                options + QStringLiteral(":fast_unwind_on_malloc=1:detect_leaks=0"));
        QByteArray errors;
        const QJsonObject facts = probe(session, QStringLiteral("login-window"), &failure, &errors);
        ASSERT_FALSE(facts.isEmpty()) << failure;
        const QRect frame = rectOf(facts["frame"]);
        const QRect client = rectOf(facts["client"]);
        const QRect available = rectOf(facts["available"]);
        EXPECT_TRUE(available.contains(frame)) << describe(frame) << " outside " << describe(available);
        expectFrameOnTheScreen(facts);
        EXPECT_GE(client.width(), 760);
        EXPECT_GE(client.height(), 560);
        // The content rectangle where the screen has room for it.
        if (screen.roomy) {
            EXPECT_EQ(client.size(), QSize(1020, 760)) << describe(client);
        }
        EXPECT_TRUE(facts["noteSmaller"].toBool());
        EXPECT_FALSE(errors.contains("Point size")) << errors.toStdString();
    }
}

// A desktop hands its font to Qt through a platform theme: the GTK one reads it from the user's GTK
// settings, as GNOME users set them.
TEST(DesktopWindowsTest, TheThemeFollowsTheFontThePlatformThemeGives)
{
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platformthemes/libqgtk3.so";
    ASSERT_TRUE(QFileInfo::exists(plugin)) << "Qt's GTK platform theme (qt6-gtk-platformtheme): run scripts/setup";
    Session session;
    std::string failure;
    ASSERT_TRUE(startDesktop(session, "1280x800", "1", &failure)) << failure;
    velorin::test::TempDir config;
    ASSERT_TRUE(QDir().mkpath(config.file("gtk-3.0")));
    const QString settings = config.file("gtk-3.0/settings.ini");
    const QByteArray written = "[Settings]\ngtk-font-name=Sans 14\n";
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(written);
    }
    const QDateTime modified = QFileInfo(settings).lastModified();
    session.setVariable(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    session.setVariable(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    const QJsonObject facts = probe(session, QStringLiteral("fonts"), &failure);
    ASSERT_FALSE(facts.isEmpty()) << failure;
    EXPECT_DOUBLE_EQ(facts["scale"].toDouble(), 14.0 / 9.0);
    EXPECT_EQ(facts["applicationPixels"].toInt(), 22);
    // Read, never written.
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), written);
    EXPECT_EQ(QFileInfo(settings).lastModified(), modified);
}

// A desktop that asks for another widget style, or hands Qt its GTK theme, does not change the
// planner's looks: its own style stays in force and no style sheet is.
TEST(DesktopWindowsTest, ThePlannersStyleStaysWhateverStyleOrThemeTheDesktopAsksFor)
{
    const struct {
        const char* desktop;
        const char* style;
        const char* theme;
    } desktops[] = {{"the Windows style", "Windows", nullptr}, {"GTK's platform theme", nullptr, "gtk3"},
                    {"both", "Windows", "gtk3"}};
    for (const auto& desktop : desktops) {
        SCOPED_TRACE(desktop.desktop);
        Session session;
        std::string failure;
        ASSERT_TRUE(startDesktop(session, "1280x800", "1", &failure)) << failure;
        if (desktop.style)
            session.setVariable(QStringLiteral("QT_STYLE_OVERRIDE"), QString::fromLatin1(desktop.style));
        if (desktop.theme)
            session.setVariable(QStringLiteral("QT_QPA_PLATFORMTHEME"), QString::fromLatin1(desktop.theme));
        const QJsonObject facts = probe(session, QStringLiteral("look"), &failure);
        ASSERT_FALSE(facts.isEmpty()) << failure;
        EXPECT_EQ(facts["style"].toString(), QStringLiteral("velorin::theme::PlannerStyle"));
        EXPECT_EQ(facts["styleSheet"].toString(), QString());
        EXPECT_EQ(facts["filled"].toString(), velorin::theme::kPrimary.name());
        EXPECT_EQ(facts["plain"].toString(), velorin::theme::kSecondaryContainer.name());
        EXPECT_EQ(facts["window"].toString(), velorin::theme::kPageBackground.name());
    }
}

// A Wayland session: weston with its headless back end on a screen of that size, and Qt on it.
bool startCompositor(Session& session, int width, int height, std::string* failure)
{
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty() || !QFileInfo::exists(plugin)) {
        *failure = "weston or Qt's Wayland platform (qt6-wayland) is missing: run scripts/setup";
        return false;
    }
    if (!session.bus().started()) {
        *failure = "the private session bus did not start";
        return false;
    }
    const QString socket = QStringLiteral("velorin-test-wayland");
    QProcess& compositor = session.start(
        QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"), "--socket=" + socket,
                                   "--width=" + QString::number(width), "--height=" + QString::number(height),
                                   QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
    const QString socketPath = session.runtimeFolder() + "/" + socket;
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(socketPath); }, 20000)) {
        *failure = "weston did not start: " + compositor.readAll().toStdString();
        return false;
    }
    session.setVariable(QStringLiteral("WAYLAND_DISPLAY"), socket);
    session.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return true;
}

// The compositor draws no decoration of its own: Qt's, inside the start size all the same.
TEST(DesktopWindowsTest, OnWaylandTheMainWindowsFrameIsTheStartSize)
{
    Session session;
    std::string failure;
    ASSERT_TRUE(startCompositor(session, 1920, 1080, &failure)) << failure;
    const QJsonObject facts = probe(session, QStringLiteral("main-window"), &failure);
    ASSERT_FALSE(facts.isEmpty()) << failure;
    const QRect frame = rectOf(facts["frame"]);
    EXPECT_GT(rectOf(facts["client"]).top(), frame.top()) << "a title bar of its own";
    EXPECT_EQ(frame.size(), QSize(1120, 780)) << describe(frame);
}

TEST(DesktopWindowsTest, OnWaylandTheDatePickerOpensInsideTheEditorByItsField)
{
    Session session;
    std::string failure;
    ASSERT_TRUE(startCompositor(session, 1280, 800, &failure)) << failure;
    const QJsonObject facts = probe(session, QStringLiteral("picker"), &failure);
    ASSERT_FALSE(facts.isEmpty()) << failure;
    EXPECT_TRUE(facts["platform"].toString().startsWith("wayland")) << facts["platform"].toString().toStdString();
    EXPECT_TRUE(facts["insideWindow"].toBool());
    EXPECT_FALSE(facts["isWindow"].toBool());
    EXPECT_EQ(facts["newWindows"].toInt(), 0) << "the picker made a window of its own";
    const QRect editor = rectOf(facts["editor"]);
    const QRect picker = rectOf(facts["picker"]);
    const QRect field = rectOf(facts["field"]);
    EXPECT_TRUE(editor.contains(picker)) << describe(picker) << " outside " << describe(editor);
    EXPECT_GE(picker.top(), field.bottom()) << "below its field: " << describe(picker) << " " << describe(field);
    EXPECT_LE(picker.top() - field.bottom(), 24) << describe(picker) << " " << describe(field);
    EXPECT_TRUE(facts["focusInPicker"].toBool()) << "the keyboard is in the picker";
    EXPECT_EQ(facts["role"].toInt(), int(QAccessible::Dialog));
    EXPECT_FALSE(facts["name"].toString().isEmpty());
    EXPECT_TRUE(facts["inEditorTree"].toBool()) << "screen readers find it in the editor";
}

} // namespace
