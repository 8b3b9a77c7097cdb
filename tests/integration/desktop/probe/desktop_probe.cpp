// A small program of the planner's own windows for the desktop tests: it opens them on whatever
// display or compositor it is given, lets the window system settle and prints one line,
// "probe {...}", with what the window system made of them.
//
//   usage: velorin_desktop_probe main-window | login-window | picker | fonts | look
#include "main_window.h"
#include "school_login_module.h"

#include "ui/shell/app_entry.h"
#include "ui/look/theme.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/popup_placement.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <memory>

using namespace velorin;

namespace {

QJsonArray rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Waits until the window manager has framed the window (or the time is up), then a little more
// for what the window does once it is framed.
void settle(QWidget* window)
{
    (void)QTest::qWaitFor([&] { return window->frameGeometry().size() != window->geometry().size(); }, 5000);
    QTest::qWait(800);
}

// What the X server holds of the window, in its pixels: the client's place and size (xwininfo)
// and the frame the window manager put around it (_NET_FRAME_EXTENTS), as the frame rectangle.
// Qt's own figures are in logical pixels, rounded at a fractional scale.
QJsonArray serverFrame(QWidget* window)
{
    const QString id = QString::number(window->winId());
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    QProcess extents;
    extents.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    if (!info.waitForFinished(10000) || !extents.waitForFinished(10000))
        return {};
    const QString geometry = QString::fromLocal8Bit(info.readAllStandardOutput());
    const auto figure = [&geometry](const char* name) {
        const QRegularExpression line(QLatin1String(name) + QStringLiteral(":\\s*(-?\\d+)"));
        const QRegularExpressionMatch match = line.match(geometry);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList sides = QString::fromLocal8Bit(extents.readAllStandardOutput()).section(u'=', 1).split(u',');
    if (sides.size() != 4)
        return {};
    const int left = sides[0].trimmed().toInt(), right = sides[1].trimmed().toInt();
    const int top = sides[2].trimmed().toInt(), bottom = sides[3].trimmed().toInt();
    return rect(QRect(figure("Absolute upper-left X") - left, figure("Absolute upper-left Y") - top,
                      figure("Width") + left + right, figure("Height") + top + bottom));
}

QJsonObject windowFacts(QWidget* window)
{
    QScreen* screen = window->screen();
    QJsonObject facts{{"frame", rect(window->frameGeometry())},
                      {"client", rect(window->geometry())},
                      {"available", rect(screen ? screen->availableGeometry() : QRect())},
                      {"minimum", QJsonArray{window->minimumWidth(), window->minimumHeight()}}};
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen) {
        facts.insert("serverFrame", serverFrame(window));
        const qreal ratio = screen->devicePixelRatio();
        const QRect available = screen->availableGeometry();
        facts.insert("serverAvailable", rect(QRect(qRound(available.x() * ratio), qRound(available.y() * ratio),
                                                   qRound(available.width() * ratio),
                                                   qRound(available.height() * ratio))));
    }
    return facts;
}

void print(const QJsonObject& facts)
{
    std::printf("probe %s\n", QJsonDocument(facts).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

int mainWindow()
{
    host::MainWindow window;
    startApp(window);
    window.show();
    settle(&window);
    print(windowFacts(&window));
    return 0;
}

int loginWindow()
{
    host::MainWindow main;
    startApp(main);
    main.show();
    settle(&main);
    host::SchoolLoginModule* module = host::loadSchoolLoginModule();
    if (!module)
        return 3;
    host::SchoolLoginSettings settings;
    settings.hosts = {QStringLiteral("sso.test"), QStringLiteral("jw.test")};
    auto login = module->createWindow(settings, {2026, 3, QStringLiteral("probe")}, [](host::SchoolFetchOutcome) {});
    login->show(&main);
    QWidget* window = login->widget();
    if (!window)
        return 4;
    settle(window);
    QJsonObject facts = windowFacts(window);
    const auto* note = window->findChild<QWidget*>(QStringLiteral("school-note"));
    const auto* status = window->findChild<QWidget*>(QStringLiteral("school-status"));
    if (note && status)
        facts.insert("noteSmaller", QFontInfo(note->font()).pixelSize() < QFontInfo(status->font()).pixelSize());
    print(facts);
    login->finishWithNull();
    return 0;
}

// A dialog with a date field, as an editor has them; its picker opens from the field's button.
int picker()
{
    theme::apply(*qApp);
    QDialog editor;
    editor.setObjectName(QStringLiteral("probe-editor"));
    editor.setWindowTitle(QStringLiteral("编辑任务"));
    auto* layout = new QVBoxLayout(&editor);
    layout->addSpacing(60);
    auto* field = new DateField;
    layout->addWidget(new FormField(QStringLiteral("截止日期"), field));
    layout->addStretch(1);
    editor.resize(480, 560);
    editor.show();
    (void)QTest::qWaitFor([&] { return editor.windowHandle() && editor.windowHandle()->isExposed(); }, 5000);
    QTest::qWait(300);
    const int windowsBefore = int(QGuiApplication::topLevelWindows().size());
    auto* pick = field->findChild<QAbstractButton*>(QStringLiteral("date-field-pick"));
    if (!pick)
        return 3;
    pick->click();
    QDialog* shown = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QDialog* dialog : editor.findChildren<QDialog*>())
                if (dialog->isVisible() && isPopup(dialog))
                    shown = dialog;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible() && isPopup(dialog))
                    shown = dialog;
            return shown != nullptr;
        },
        5000);
    if (!shown)
        return 4;
    QTest::qWait(500);
    QJsonObject facts{{"platform", QGuiApplication::platformName()},
                      {"insideWindow", isInsideWindow(shown)},
                      {"isWindow", shown->isWindow()},
                      {"editor", rect(QRect(QPoint(0, 0), editor.size()))},
                      {"picker", rect(QRect(shown->mapTo(&editor, QPoint(0, 0)), shown->size()))},
                      {"field", rect(QRect(field->mapTo(&editor, QPoint(0, 0)), field->size()))},
                      {"newWindows", int(QGuiApplication::topLevelWindows().size()) - windowsBefore},
                      {"focusInPicker", shown->isAncestorOf(editor.focusWidget())}};
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown)) {
        facts.insert("role", int(face->role()));
        facts.insert("name", face->text(QAccessible::Name));
        QAccessibleInterface* up = face->parent();
        while (up && up->object() != &editor)
            up = up->parent();
        facts.insert("inEditorTree", up != nullptr);
    }
    print(facts);
    shown->reject();
    return 0;
}

// The theme as the desktop's font leaves it.
int fonts()
{
    theme::apply(*qApp);
    print({{"scale", theme::textScale()}, {"applicationPixels", QApplication::font().pixelSize()}});
    return 0;
}

// The theme as the desktop's style and platform theme leave it: the style in force, whether any
// style sheet is, and the colours a filled and a plain button are drawn in.
int look()
{
    theme::apply(*qApp);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* filled = new QPushButton(QStringLiteral("新建任务"), &window);
    theme::setButtonKind(filled, theme::ButtonKind::Filled);
    auto* plain = new QPushButton(QStringLiteral("重试"), &window);
    layout->addWidget(filled);
    layout->addWidget(plain);
    // The pointer in the screen's corner, away from the buttons.
    QCursor::setPos(window.screen()->geometry().bottomRight());
    window.show();
    settle(&window);
    QTest::qWait(200);
    // A pixel of the fill beside the text.
    const auto fill = [](QPushButton* button) {
        return button->grab().toImage().pixelColor(6, button->height() / 2).name();
    };
    print({{"style", QString::fromLatin1(QApplication::style()->metaObject()->className())},
           {"styleSheet", qApp->styleSheet()},
           {"filled", fill(filled)},
           {"plain", fill(plain)},
           {"window", QApplication::palette().color(QPalette::Window).name()}});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("main-window"))
        return mainWindow();
    if (mode == QLatin1String("login-window"))
        return loginWindow();
    if (mode == QLatin1String("picker"))
        return picker();
    if (mode == QLatin1String("fonts"))
        return fonts();
    if (mode == QLatin1String("look"))
        return look();
    std::fprintf(stderr, "usage: velorin_desktop_probe main-window | login-window | picker | fonts | look\n");
    return 2;
}
