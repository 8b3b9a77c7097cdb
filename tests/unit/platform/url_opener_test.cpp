/*
 * Checks openExternally with openers that succeed, refuse or throw, first passed as an argument
 * and then installed beforehand. A message handler collects the lines of one logging category into
 * a list reached through a global pointer, so each case can compare both the returned bool and the
 * exact log text.
 */
#include "platform/url_opener.h"
#include "support/async.h"

#include <QLoggingCategory>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velorin {
namespace {

QStringList* openerLines = nullptr;

void keepOpenerLine(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (openerLines && QLatin1String(context.category) == QLatin1String("velorin.opener"))
        openerLines->append(text);
}

QCoro::Task<bool> answering(bool opened, bool throws)
{
    // Because this is a coroutine, the exception is kept in the task and surfaces when it is
    // awaited, not at the call.
    if (throws)
        throw std::runtime_error("no opener");
    co_return opened;
}

// Every caller shows its own sentence; the one log line of a failure is written here.
TEST(UrlOpener, AFailureOrAThrowIsNotOpenedAndLoggedOnceWithoutTheAddress)
{
    struct Case {
        const char* what;
        QUrl url;
        bool opened;
        bool throws;
        QStringList lines;
    };
    const QUrl page(QStringLiteral("https://example.org/secret-page"));
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/student/secret.pdf"));
    const Case cases[] = {
        {"opened", page, true, false, {}},
        {"refused link", page, false, false, {"Opening a link failed (not opened)."}},
        {"refused file", file, false, false, {"Opening a file failed (not opened)."}},
        {"throwing opener", page, false, true, {"Opening a link failed (exception)."}},
    };
    QStringList lines;
    openerLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(keepOpenerLine);
    for (const Case& c : cases) {
        lines.clear();
        const UrlOpener opener = [&c](QUrl) { return answering(c.opened, c.throws); };
        EXPECT_EQ(test::await(openExternally(c.url, opener)), c.opened) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;

        lines.clear();
        installUrlOpener(opener);
        EXPECT_EQ(test::await(openExternally(c.url)), c.opened) << c.what;
        EXPECT_EQ(lines, c.lines) << c.what;
        // The installed opener holds a reference to this case, so it is taken out before the next
        // one.
        installUrlOpener(nullptr);
    }
    // The handler goes first, then the pointer, both before the list it points to is destroyed.
    qInstallMessageHandler(previous);
    openerLines = nullptr;
}

} // namespace
} // namespace velorin
