// The attachment manager's buttons follow the kit's rule: "关闭" as text beside the filled
// "重新读取", and it opens with the keyboard focus on one of its controls.

#include "attachments_fixture.h"

#include "support/async.h"
#include "ui/attachments/course_attachment_manager.h"
#include "ui/widgets/open_dialog.h"

#include <QPushButton>
#include <QScrollArea>

namespace velorin::test {
namespace {

class AttachmentManagerButtonsTest : public AttachmentsUiTest {};

TEST_F(AttachmentManagerButtonsTest, CloseIsTextBesideTheFilledReload)
{
    start();
    auto* manager = new CourseAttachmentManager(*controller, "c1", &owner);
    QCoro::Task<int> opening = openDialog(manager);
    flushEvents();
    const auto* close = findByName<QPushButton>(manager, QStringLiteral("attachment-manager-close"));
    const auto* reload = findByName<QPushButton>(manager, QStringLiteral("attachment-manager-reload"));
    ASSERT_NE(close, nullptr);
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(close->property("kind").toString(), QStringLiteral("text"));
    EXPECT_EQ(reload->property("kind").toString(), QStringLiteral("filled"));
    QWidget* focus = manager->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(qobject_cast<QScrollArea*>(focus), nullptr);
    clickCentre(const_cast<QPushButton*>(close));
    EXPECT_EQ(await(std::move(opening)), QDialog::Accepted);
}

} // namespace
} // namespace velorin::test
