// The program's open dialog on QFileDialog: the confirm button reads the text the caller gives, and
// the settings file Qt's dialog writes for itself stays the student's alone.

#include "kit_fixture.h"

#include "support/async.h"
#include "ui/widgets/qt_file_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace velorin;
using namespace velorin::test;

namespace {

using FileDialogsTest = KitTest;

TEST_F(FileDialogsTest, TheOpenDialogsConfirmButtonReadsTheGivenText)
{
    QtFileDialogs dialogs(window.get());
    const QList<FileTypeGroup> groups{{QStringLiteral("Excel 课表"), {QStringLiteral("xlsx")}, {}}};
    for (const QString& confirm : {QStringLiteral("预览课表"), QStringLiteral("预览个人安排")}) {
        SCOPED_TRACE(confirm.toStdString());
        FileDialogs& asked = dialogs;
        auto picking = asked.openFile(groups, confirm);
        auto* dialog = waitForDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), confirm);
        auto* box = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        QPushButton* accept = box->button(QDialogButtonBox::Open);
        ASSERT_NE(accept, nullptr);
        EXPECT_EQ(accept->text(), confirm);
        dialog->reject();
        EXPECT_EQ(await(std::move(picking)), std::nullopt);
    }
}

// The dialog records the folders browsed in Qt's own settings file; under the usual umask it would
// be readable by everyone. Made new, or found readable by others, it ends up 0600.
TEST_F(FileDialogsTest, QtsOwnSettingsFileIsTheStudentsAlone)
{
    // A settings folder of the test's own: other tests of the suite share the home and its Qt
    // settings file, and one of them writing it meanwhile would change what is measured here.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QString usualFolder =
        QFileInfo(QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName()).path();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const auto restore = qScopeGuard([&] { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, usualFolder); });
    const QString settings = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
    ASSERT_TRUE(settings.startsWith(config.path()));
    const mode_t umask = ::umask(022);
    QtFileDialogs dialogs(window.get());
    const QList<FileTypeGroup> groups{{QStringLiteral("Excel 课表"), {QStringLiteral("xlsx")}, {}}};
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "a readable file was there" : "no file yet");
        QFile::remove(settings);
        if (existed) {
            QFile file(settings);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[FileDialog]\nhistory=@Invalid()\n");
            file.close();
            ::chmod(QFile::encodeName(settings).constData(), 0644);
        }
        FileDialogs& asked = dialogs;
        auto picking = existed ? asked.saveFile(groups, QStringLiteral("课表.xlsx")) : asked.openFile(groups);
        auto* dialog = waitForDialog<QFileDialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->reject();
        EXPECT_EQ(await(std::move(picking)), std::nullopt);
        // The dialog writes its state as it goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(settings).constData(), &info), 0);
        EXPECT_GT(info.st_size, 0) << "the dialog wrote nothing";
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    ::umask(umask);
}

} // namespace
