/*
 * Asks yes-or-no questions in a dialog and checks the answer that each way of closing gives. ask()
 * starts the question, keeps its task in the fixture and returns the dialog once it has appeared;
 * the test then acts on the dialog and awaits the stored task for the result. The task has to be
 * kept while the dialog is open, and it is moved out when awaited, so each ask() gives one answer.
 */
#include "kit_fixture.h"

#include "support/async.h"
#include "ui/widgets/confirm_dialog.h"

#include <QLabel>
#include <QPushButton>

#include <optional>

using namespace velorin;
using namespace velorin::test;

namespace {

class ConfirmDialogTest : public KitTest {
protected:
    ConfirmDialog* ask(ConfirmDialog::Request request)
    {
        // Replaces the task of an earlier question, so that one should have been awaited before.
        answer.emplace(ConfirmDialog::ask(window.get(), std::move(request)));
        auto* dialog = waitForDialog<ConfirmDialog>();
        // An EXPECT, because ASSERT cannot be used in a function that returns a value; the callers
        // assert on the pointer themselves.
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }

    // The name in the text carries markup on purpose, for the check that it is shown literally. A
    // click outside is left at the request's default, which answers no.
    static ConfirmDialog::Request deletion()
    {
        return {.title = QStringLiteral("删除这项任务？"),
                .text = QStringLiteral("“<b>期末复习</b>”将从任务列表移除（当前没有恢复入口）。如果只是做完了，可以选择标记完成。"),
                .noText = QStringLiteral("保留"),
                .yesText = QStringLiteral("删除"),
                .destructive = true};
    }

    std::optional<QCoro::Task<bool>> answer;
};

TEST_F(ConfirmDialogTest, EachWayOfClosingGivesItsAnswer)
{
    struct Case {
        const char* name;
        std::function<void(ConfirmDialog*)> act;
        bool expected;
    };
    const Case cases[] = {
        {"yes", [](ConfirmDialog* dialog) { clickCentre(dialog->yesButton()); }, true},
        {"no", [](ConfirmDialog* dialog) { clickCentre(dialog->noButton()); }, false},
        {"a click outside", [](ConfirmDialog* dialog) { clickOutside(dialog); }, false},
        {"escape", [](ConfirmDialog* dialog) { pressKey(dialog, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmDialog* dialog = ask(deletion());
        ASSERT_NE(dialog, nullptr);
        // Set before the action, since the dialog may be gone by the time it returns.
        QPointer<QWidget> guard(dialog);
        c.act(dialog);
        ASSERT_TRUE(waitUntilClosed(guard));
        EXPECT_EQ(await(std::move(*answer)), c.expected);
        // Deletion comes after the answer: the dialog closes, the task gives its result, and only
        // then do the remaining events remove it.
        flushEvents();
        EXPECT_TRUE(guard.isNull()) << "the dialog is deleted after its answer";
    }
}

TEST_F(ConfirmDialogTest, WhenTheQuestionSaysSoAClickOutsideIsIgnored)
{
    ConfirmDialog::Request request = deletion();
    request.outsideClickAnswersNo = false;
    ConfirmDialog* dialog = ask(request);
    ASSERT_NE(dialog, nullptr);
    clickOutside(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // The ignored click leaves the question open, so it is answered here to let its task finish.
    clickCentre(dialog->noButton());
    EXPECT_FALSE(await(std::move(*answer)));
}

TEST_F(ConfirmDialogTest, ADeletionEmphasisesDeleteButAnswersNoByDefault)
{
    ConfirmDialog* dialog = ask(deletion());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->yesButton()->property("kind").toString(), QStringLiteral("danger"));
    EXPECT_EQ(dialog->yesButton()->text(), QStringLiteral("删除"));
    EXPECT_EQ(dialog->noButton()->text(), QStringLiteral("保留"));
    // The item's name is outside text: shown as written, never as markup.
    auto* text = findByName<QLabel>(dialog, QStringLiteral("confirm-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->text().contains(QStringLiteral("<b>期末复习</b>")));
    EXPECT_TRUE(text->text().contains(QStringLiteral("当前没有恢复入口")));
    EXPECT_TRUE(dialog->noButton()->isDefault());
    QPointer<QWidget> guard(dialog);
    // Return presses the default button, which is the one that keeps the item, although the other
    // is emphasised. An absent-minded Return therefore deletes nothing.
    pressKey(dialog, Qt::Key_Return);
    ASSERT_TRUE(waitUntilClosed(guard));
    EXPECT_FALSE(await(std::move(*answer)));
}

TEST_F(ConfirmDialogTest, ButtonsCarryTheKeysTheRequestNames)
{
    ConfirmDialog::Request request = deletion();
    request.yesKey = QStringLiteral("confirm-delete-attachment");
    ConfirmDialog* dialog = ask(request);
    ASSERT_NE(dialog, nullptr);
    // The click finds the button by the requested key, so the yes answer shows that the key sits
    // on the right button.
    EXPECT_TRUE(clickByName(dialog, QStringLiteral("confirm-delete-attachment")));
    EXPECT_TRUE(await(std::move(*answer)));
}

} // namespace
