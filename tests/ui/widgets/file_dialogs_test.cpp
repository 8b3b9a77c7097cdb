// The program's open dialog on QFileDialog: the confirm button reads the text the caller gives.

#include "kit_fixture.h"

#include "support/async.h"
#include "ui/widgets/qt_file_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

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

} // namespace
