/*
 * Checks which files PickedFile opens and how much it reads from them, and that work sent to
 * another thread comes back to the UI thread with its error. Where the text or code of an error
 * matters, the tests catch it themselves, and ADD_FAILURE covers the case that nothing was thrown.
 */
#include "platform/errors.h"
#include "platform/picked_file.h"
#include "support/async.h"
#include "support/non_regular_files.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <system_error>

using namespace velorin;
using namespace velorin::test;

namespace {

// The file is closed on return, which flushes the bytes, so the caller can open it at once.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(PickedFileTest, AnythingButARegularFileIsRefusedWithoutBlocking)
{
    TempDir dir;
    for (const NonRegularFile& special : makeNonRegularFiles(dir.path(), QStringLiteral("png"))) {
        SCOPED_TRACE(special.what);
        try {
            PickedFile::open(special.path);
            ADD_FAILURE() << "opened";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), PickedFile::notRegularText());
        }
    }
}

TEST(PickedFileTest, ARegularFileIsReadThroughALinkAndNeverPastOneByteOverTheLimit)
{
    TempDir dir;
    writeBytes(dir.file("课表.xlsx"), "0123456789");
    ASSERT_TRUE(QFile::link(dir.file("课表.xlsx"), dir.file("link.xlsx")));

    PickedFile file = PickedFile::open(dir.file("link.xlsx"));
    EXPECT_EQ(file.size(), 10);
    EXPECT_EQ(file.read(10), "0123456789");
    // A limit of 4 yields five of the ten bytes. The extra byte lets a caller tell a file over the
    // limit from one that just fits.
    EXPECT_EQ(PickedFile::open(dir.file("课表.xlsx")).read(4), "01234");
    writeBytes(dir.file("empty"), "");
    EXPECT_EQ(PickedFile::open(dir.file("empty")).read(4), "");
    try {
        PickedFile::open(dir.file("missing.xlsx"));
        ADD_FAILURE() << "opened";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST(PickedFileTest, WorkOffTheUiThreadResumesOnItWithTheWorkersError)
{
    QThread* worker = nullptr;
    await(runOffUiThread([&worker] { worker = QThread::currentThread(); }));
    EXPECT_NE(worker, nullptr);
    EXPECT_NE(worker, QCoreApplication::instance()->thread());

    QThread* resumed = nullptr;
    // The pointer is a parameter and not a capture: a coroutine copies its parameters into its
    // frame, while captures live in the lambda object, a temporary that is gone before the task is
    // awaited.
    auto failing = [](QThread** resumed) -> QCoro::Task<QString> {
        try {
            co_await runOffUiThread([] { throw FormatError(PickedFile::notRegularText()); });
        } catch (const FormatError& error) {
            *resumed = QThread::currentThread();
            co_return error.text();
        }
        co_return QString();
    }(&resumed);
    EXPECT_EQ(await(std::move(failing)), PickedFile::notRegularText());
    EXPECT_EQ(resumed, QCoreApplication::instance()->thread());
}
