// The planner, started as the program starts, that writes down what its first page drew: when the
// start says the first page is on the screen ("First page shown: …", asked for through
// QT_LOGGING_RULES="velorin.startup.info=true"), the window is painted once more into a recorder
// and its texts, their fonts and places go to SURVEY.json, the file bench_same_text_window draws.
// It says "Texts surveyed: N in F fonts." on stderr and runs on until it is ended. It is built
// beside the program, whose modules and agent it finds the same way.
//
// usage: bench_first_page_texts SURVEY.json
#include "drawn_texts.h"
#include "program.h"

#include "platform/app_identity.h"

#include <QApplication>
#include <QFile>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace {

QString& surveyPath()
{
    static QString path;
    return path;
}

QtMessageHandler previousHandler = nullptr;

// The window the first page is in: the only shown top-level widget.
QWidget* shownWindow()
{
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup)
            continue;
        if (found)
            return nullptr;
        found = widget;
    }
    return found;
}

void survey()
{
    QWidget* window = shownWindow();
    if (!window) {
        std::fprintf(stderr, "Texts surveyed: none, no single window is shown.\n");
        std::fflush(stderr);
        return;
    }
    velorin::bench::TextSurvey survey{window->size(), velorin::bench::drawnTexts(*window)};
    QFile file(surveyPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(velorin::bench::surveyToJson(survey)) < 0
        || !file.flush()) {
        std::fprintf(stderr, "Texts surveyed: none, the survey could not be written.\n");
        std::fflush(stderr);
        return;
    }
    std::fprintf(stderr, "Texts surveyed: %lld in %d fonts.\n", static_cast<long long>(survey.texts.size()),
                 velorin::bench::distinctFonts(survey.texts));
    std::fflush(stderr);
}

// The start's own line is passed on; right after it, while the window still holds its first frame,
// the survey is made.
void watchStart(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    previousHandler(type, context, message);
    static bool surveyed = false;
    if (surveyed || qstrcmp(context.category, "velorin.startup") != 0
        || !message.startsWith(QLatin1String("First page shown:")) || QThread::currentThread() != qApp->thread())
        return;
    surveyed = true;
    survey();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SURVEY.json\n", argv[0]);
        return 2;
    }
    surveyPath() = QString::fromLocal8Bit(argv[1]);
    // The program is started without arguments.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Velorin"));
    QApplication::setApplicationVersion(QStringLiteral(VELORIN_HOST_VERSION));
    QApplication::setDesktopFileName(QString::fromLatin1(velorin::kApplicationId));
    QApplication::setQuitOnLastWindowClosed(true);
    previousHandler = qInstallMessageHandler(watchStart);
    return velorin::host::runProgram(app);
}
