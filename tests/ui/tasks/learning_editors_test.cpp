// The knowledge-point card and the two learning editors on a real space: what the card shows and
// offers, and the editors' refusals with the input kept and nothing written.

#include "review_space.h"

#include "ui/academic/learning_editors.h"
#include "ui/tasks/review_actions_screen.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/web_link_text.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace velorin;
using namespace velorin::test;

namespace {

// Places single cards on a page in the stack. A test seeds its rows first and then asks for a
// card; the card's labels and buttons are looked up under that card, so several cards may exist at
// once.
class LearningCardTest : public ReviewSpaceTest {
protected:
    // The first call starts the space, so rows that the controllers should load must be inserted
    // before it; later calls reuse the running controllers. The content id has to be one the
    // controller knows, because the optional is dereferenced unchecked. The tasks pointer is null
    // until this has run.
    LearningContentCard* card(const QString& contentId, bool inSessionPage,
                              std::optional<QString> caption = std::nullopt)
    {
        if (!tasks)
            startSpace();
        auto* page = new PageScaffold(QStringLiteral("测试"));
        auto* result = new LearningContentCard(*controller, *controller->content(contentId), inSessionPage,
                                               std::move(caption), *tasks);
        page->addWidget(result);
        inStack(page);
        return result;
    }

    static QPushButton* button(const QWidget* root, const QString& name) { return findByName<QPushButton>(root, name); }
    // Gives the marker "<hidden>" for a missing label as well as for a hidden one, which keeps
    // both apart from a label that is shown with empty text. isHidden() looks at the label's own
    // state, so an ancestor that is not on screen does not matter.
    static QString label(const QWidget* root, const QString& name)
    {
        auto* found = findByName<QLabel>(root, name);
        return found && !found->isHidden() ? found->text() : QStringLiteral("<hidden>");
    }
};

TEST_F(LearningCardTest, InTheOverviewItShowsCaptionStateAndOffersTheSession)
{
    seedReviews();
    // Four actions for one review item: open, done, cancelled and deleted. The first three make up
    // the 3 expected on the button below.
    put(actionOf("a1", QStringLiteral("复习：极限"), kNow, kNow + kDay));
    put(actionOf("a2", QStringLiteral("复习：极限 2"), kNow - 3 * kDay, kNow - 2 * kDay, TaskStatus::done));
    put(actionOf("a3", QStringLiteral("复习：极限 3"), kNow - 5 * kDay, kNow - 4 * kDay, TaskStatus::cancelled));
    VeloTask gone = actionOf("a4", QStringLiteral("已删除"), kNow, kNow + kDay);
    // Written as a raw row so that the deletion mark can be added to the action's own columns
    // before it reaches the table.
    insertRow(QStringLiteral("tasks"), [&] {
        RowMap row = gone.toMap();
        row.insert(QStringLiteral("deleted_at"), kNow);
        return row;
    }());
    LearningContentCard* k1 = card(QStringLiteral("k1"), false, QStringLiteral("高等数学 · MATH101 · 2026 秋\nS1"));

    EXPECT_EQ(k1->objectName(), QStringLiteral("learning-k1"));
    EXPECT_EQ(label(k1, "learning-caption"), QStringLiteral("高等数学 · MATH101 · 2026 秋\nS1"));
    EXPECT_EQ(label(k1, "learning-title"), QStringLiteral("极限"));
    // The notes are in a link widget rather than a label, so the comparison uses its plain text,
    // in which the address appears as it was entered.
    EXPECT_EQ(findByName<WebLinkText>(k1, "learning-notes")->plainText(),
              QStringLiteral("教材第 12 页，参考 https://example.org/limits"));
    EXPECT_EQ(label(k1, "learning-status"), QStringLiteral("状态：未复习"));
    EXPECT_EQ(label(k1, "learning-last-reviewed"), QStringLiteral("<hidden>"));
    // Today in Shanghai is 2026-09-01.
    EXPECT_EQ(label(k1, "learning-next-review"), QStringLiteral("下次复习：2026-09-01 · 已到复习日期"));
    // Done and cancelled actions count, deleted ones do not.
    ASSERT_NE(button(k1, "review-actions-ri1"), nullptr);
    EXPECT_EQ(button(k1, "review-actions-ri1")->text(), QStringLiteral("复习行动（3）"));
    EXPECT_TRUE(button(k1, "update-review-k1")->isEnabled());
    EXPECT_NE(button(k1, "open-session-k1"), nullptr);
    // In the overview the edit and delete buttons are not created at all, as opposed to being
    // disabled; the reverse holds for the session button in the session page.
    EXPECT_EQ(button(k1, "edit-content-k1"), nullptr);
    EXPECT_EQ(button(k1, "delete-content-k1"), nullptr);
}

TEST_F(LearningCardTest, InTheSessionPageItOffersEditAndDeleteWithoutCaption)
{
    seedReviews();
    LearningContentCard* k2 = card(QStringLiteral("k2"), true);
    EXPECT_EQ(label(k2, "learning-caption"), QStringLiteral("<hidden>"));
    EXPECT_EQ(label(k2, "learning-last-reviewed"), QStringLiteral("最近复习：2026-08-28 21:05"));
    // The date lies after today, 2026-09-01, so the line has no note that the review is due,
    // unlike the one for k1 above.
    EXPECT_EQ(label(k2, "learning-next-review"), QStringLiteral("下次复习：2026-09-10"));
    EXPECT_TRUE(button(k2, "edit-content-k2")->isEnabled());
    EXPECT_TRUE(button(k2, "delete-content-k2")->isEnabled());
    EXPECT_EQ(button(k2, "open-session-k2"), nullptr);
}

TEST_F(LearningCardTest, AnArchivedCourseLeavesOnlyTheActionsAndTheSessionOpen)
{
    seedReviews();
    // Checks the same archived point in both places. The buttons that would change it exist but
    // are disabled, so they are tested with isEnabled() and not for null.
    for (bool inSessionPage : {false, true}) {
        SCOPED_TRACE(inSessionPage);
        LearningContentCard* k5 = card(QStringLiteral("k5"), inSessionPage);
        EXPECT_TRUE(button(k5, "review-actions-ri5")->isEnabled());
        EXPECT_FALSE(button(k5, "update-review-k5")->isEnabled());
        if (inSessionPage) {
            EXPECT_FALSE(button(k5, "edit-content-k5")->isEnabled());
            EXPECT_FALSE(button(k5, "delete-content-k5")->isEnabled());
        } else {
            EXPECT_TRUE(button(k5, "open-session-k5")->isEnabled());
        }
    }
}

TEST_F(LearningCardTest, FollowsBothControllers)
{
    seedReviews();
    // This one card is kept through all the changes below and is not built again, so each new text
    // proves that it follows its controllers. Creating it also starts the space, which sets the
    // tasks pointer used next.
    LearningContentCard* k1 = card(QStringLiteral("k1"), false);
    TaskController::TaskEdit edit;
    edit.title = QStringLiteral("复习：极限");
    edit.courseId = QStringLiteral("c1");
    edit.reviewItemId = QStringLiteral("ri1");
    edit.visibleFrom = kNow;
    // The edit describes a new action for ri1, visible for one day from now; saving it through the
    // task controller takes the count on the card to 1.
    edit.visibleUntil = kNow + kDay;
    ASSERT_TRUE(run(tasks->save(edit))) << tasks->message().value_or("").toStdString();
    EXPECT_EQ(button(k1, "review-actions-ri1")->text(), QStringLiteral("复习行动（1）"));

    // Saves over the existing point by passing its current copy. The empty notes are expected to
    // hide the notes widget, not to leave it blank.
    ASSERT_TRUE(run(controller->saveContent(QStringLiteral("s1"), QStringLiteral("函数极限"), QString(),
                                            *controller->content(QStringLiteral("k1")))));
    // An empty date clears the next review, so its line disappears. The reviewed status stamps the
    // time of the last review from the test clock, which stands at 08:00 in Shanghai.
    ASSERT_TRUE(run(controller->updateReview(*controller->reviewItem(QStringLiteral("ri1")), ReviewStatus::reviewed,
                                             QString())));
    EXPECT_EQ(label(k1, "learning-title"), QStringLiteral("函数极限"));
    EXPECT_EQ(findByName<WebLinkText>(k1, "learning-notes")->isHidden(), true);
    EXPECT_EQ(label(k1, "learning-status"), QStringLiteral("状态：已复习"));
    EXPECT_EQ(label(k1, "learning-last-reviewed"), QStringLiteral("最近复习：2026-09-01 08:00"));
    EXPECT_EQ(label(k1, "learning-next-review"), QStringLiteral("<hidden>"));
}

TEST_F(LearningCardTest, PushesTheReviewActionsAndTheSessionPlaceholder)
{
    seedReviews();
    LearningContentCard* k1 = card(QStringLiteral("k1"), false);
    clickCentre(button(k1, "review-actions-ri1"));
    flushEvents();
    ASSERT_EQ(stack->depth(), 2);
    auto* actions = qobject_cast<ReviewActionsScreen*>(stack->top());
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(textOf(QStringLiteral("review-actions-heading")), QStringLiteral("极限"));
    // Going back leaves the first page and its card alive, which is why k1 can be clicked again
    // for the second screen and the depth is again 2 afterwards.
    ASSERT_TRUE(stack->pop());
    flushEvents();

    clickCentre(button(k1, "open-session-k1"));
    flushEvents();
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("session-learning-screen"));
    EXPECT_EQ(qobject_cast<PageScaffold*>(stack->top())->title(), QStringLiteral("高等数学 · S1"));
}

TEST_F(LearningCardTest, DeletionAsksFirstAndAnOutsideClickKeepsThePoint)
{
    seedReviews();
    LearningContentCard* k2 = card(QStringLiteral("k2"), true);
    // Counts the rows without a deletion mark directly in the database. Deleting a point sets that
    // mark, so the result shows whether something was written, whatever the card displays.
    const auto liveContents = [this] {
        return count(QStringLiteral("SELECT count(*) FROM course_contents WHERE deleted_at IS NULL"));
    };
    const qint64 before = liveContents();

    clickCentre(button(k2, "delete-content-k2"));
    auto* ask = waitForDialog<ConfirmDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(findByName<QLabel>(ask, "confirm-title")->text(), QStringLiteral("删除知识点？"));
    EXPECT_EQ(findByName<QLabel>(ask, "confirm-text")->text(),
              QStringLiteral("“导数”及其复习状态将从列表和进度中移除，当前没有恢复入口。"
                             "关联的未完成复习行动也会隐藏，行动记录仍保留。"));
    // Becomes null when the dialog is destroyed, so the wait below can follow a dialog that
    // deletes itself without touching a dangling pointer.
    QPointer<QWidget> asked(ask);
    // A click outside the question counts as a no: the dialog closes and the number of live points
    // must be unchanged.
    clickOutside(ask);
    ASSERT_TRUE(waitUntilClosed(asked));
    EXPECT_EQ(liveContents(), before);

    clickCentre(button(k2, "delete-content-k2"));
    ask = waitForDialog<ConfirmDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->yesButton()->text(), QStringLiteral("删除知识点"));
    asked = ask;
    clickCentre(ask->yesButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    // Exactly one point has gone. Its review item is expected to leave the controller together
    // with it, though no separate deletion was asked for.
    EXPECT_EQ(liveContents(), before - 1);
    EXPECT_FALSE(controller->content(QStringLiteral("k2")));
    EXPECT_FALSE(controller->reviewItem(QStringLiteral("ri2")));
}

TEST_F(LearningCardTest, Screenshots)
{
    seedReviews();
    put(actionOf("a1", QStringLiteral("复习：极限"), kNow, kNow + kDay));
    // Started after the action has been put in the database, since this test builds its cards
    // directly and does not go through card().
    startSpace();
    auto* page = new PageScaffold(QStringLiteral("知识点卡片"));
    page->addWidget(new LearningContentCard(*controller, *controller->content(QStringLiteral("k1")), false,
                                            QStringLiteral("高等数学 · MATH101 · 2026 秋\nS1 · 讲课 · 2026-09-16"),
                                            *tasks));
    page->addWidget(new LearningContentCard(*controller, *controller->content(QStringLiteral("k2")), true,
                                            std::nullopt, *tasks));
    page->addWidget(new LearningContentCard(*controller, *controller->content(QStringLiteral("k5")), true,
                                            QStringLiteral("旧课 · OLD1 · 2026 秋\nS1 · 讲课 · 2026-09-14 · 已归档"),
                                            *tasks));
    // Expects two saved images. The page was not handed to a stack, so the test deletes it itself.
    EXPECT_EQ(saveScreenshots(*page, QStringLiteral("tasks"), QStringLiteral("learning-card")).size(), 2);
    delete page;
}

// ---------------------------------------------------------------------------------------------
// Editors

class LearningEditorTest : public ReviewSpaceTest {
protected:
    // The data must be seeded before the space starts, so that the controllers load it. The owner
    // is shown at full size because the editors open over it and are clicked at real positions.
    void SetUp() override
    {
        ReviewSpaceTest::SetUp();
        seedReviews();
        startSpace();
        owner = std::make_unique<QWidget>();
        owner->resize(kWideWindow);
        owner->show();
        flushEvents();
    }

    // Removes the owner, and with it editors still open under it, before the base fixture takes
    // down the controller those editors refer to.
    void TearDown() override
    {
        owner.reset();
        ReviewSpaceTest::TearDown();
    }

    // Remembers the editor so that submit() and error() act on the one opened last. open() returns
    // at once, unlike exec(), which leaves the test free to type and click while the dialog is up.
    template <typename Editor>
    Editor* openEditor(Editor* editor)
    {
        dialog = editor;
        editor->open();
        flushEvents();
        return editor;
    }

    // Clicks the button where it is drawn instead of calling a slot, so a covered or disabled
    // button would show up as a missing result.
    void submit()
    {
        clickCentre(findByName<QPushButton>(dialog, "editor-submit"));
        flushEvents();
    }

    // Empty when the error line is missing or hidden, so a text returned here is one the user
    // could read.
    QString error() const
    {
        auto* line = findByName<QLabel>(dialog, "editor-error");
        return line && line->isVisible() ? line->text() : QString();
    }

    // A text picture of both tables, taken before and after an attempt: equal strings mean that
    // the refused editor wrote nothing. Both are needed because a new point is stored along with a
    // review item.
    QString learningRows() { return tableRows(db, {"course_contents", "review_items"}); }

    std::unique_ptr<QWidget> owner;
    // Turns null once the editor is destroyed after closing, which is what the tests that save
    // successfully wait for.
    QPointer<EditorDialog> dialog;
};

TEST_F(LearningEditorTest, ContentEditorRefusesABlankTitleKeepingTheInput)
{
    const QString limits = QStringLiteral("知识点标题需为 1–160 字，备注最多 20,000 字。");
    struct Case {
        const char* name;
        QString title;
        QString notes;
    };
    // Titles that are blank after trimming. U+FEFF is not white space to QString::trimmed(), so
    // that row fails if the editor relies on that function alone. The last row shows that notes do
    // not make up for a missing title.
    const Case cases[] = {
        {"empty title", QString(), QString()},
        {"spaces only", QStringLiteral("   \t "), QString()},
        {"ideographic spaces only", QStringLiteral("\u3000\u3000\uFEFF"), QString()},
        {"ideographic spaces with notes", QStringLiteral("\u3000"), QStringLiteral("教材第 3 页")},
    };
    const QString before = learningRows();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* editor = openEditor(new ContentEditor(*controller, QStringLiteral("s1"), std::nullopt, owner.get()));
        EXPECT_EQ(editor->title(), QStringLiteral("添加知识点"));
        editor->titleEdit()->setText(c.title);
        editor->notesEdit()->setPlainText(c.notes);
        submit();
        EXPECT_EQ(error(), limits);
        // A refused editor must stay open with the title and the notes as they were entered, so
        // that the user can correct them.
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(editor->titleEdit()->text(), c.title);
        EXPECT_EQ(editor->notesEdit()->toPlainText().size(), c.notes.size());
        EXPECT_EQ(learningRows(), before);
        // Closed before the next case, so that no earlier editor lies over the one being clicked.
        editor->reject();
        flushEvents();
    }
}

TEST_F(LearningEditorTest, ContentEditorStoresTypedChineseTrimmedAtTheLimits)
{
    auto* editor = openEditor(new ContentEditor(*controller, QStringLiteral("s1"), std::nullopt, owner.get()));
    EXPECT_TRUE(editor->titleEdit()->hasFocus());
    // Blanks count while typing: 160 units in all, and the rest of what is typed is not taken.
    const QString title = QString(157, QChar(u'定')) + QStringLiteral("律");
    // The two leading blanks and the 158 characters of the title fill the 160 places, so the two
    // characters typed after them are dropped. Trimming then removes the blanks, and the 158
    // characters are stored.
    typeText(editor->titleEdit(), QStringLiteral("\u3000 ") + title + QStringLiteral("吧吧"));
    // Five characters more than the notes can hold; the stored length below must be exactly 20000.
    typeText(editor->notesEdit(), QString(20005, QChar(u'注')));
    submit();
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data())));
    std::optional<CourseContent> stored;
    // The new id is not known to the test, so the point is looked up by its title among those of
    // the session.
    for (const CourseContent& point : controller->learningContents(std::nullopt, QStringLiteral("s1"))) {
        if (point.title() == title)
            stored = point;
    }
    ASSERT_TRUE(stored);
    const QString id = stored->id();
    EXPECT_EQ(stored->title(), title);
    EXPECT_EQ(stored->notes().size(), 20000);
    // Saving a new point also creates its review item, which starts as not reviewed and without a
    // date.
    const std::optional<ReviewItem> item = controller->reviewFor(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status(), ReviewStatus::notReviewed);
    EXPECT_FALSE(item->nextReviewDate());
}

TEST_F(LearningEditorTest, ContentEditorEditsAndRefusesAStaleCopy)
{
    // A copy taken before the other save. The editor works from it, and the save made through the
    // controller below turns it into an outdated one.
    const CourseContent k1 = *controller->content(QStringLiteral("k1"));
    auto* editor = openEditor(new ContentEditor(*controller, QStringLiteral("s1"), k1, owner.get()));
    EXPECT_EQ(editor->title(), QStringLiteral("编辑知识点"));
    EXPECT_EQ(editor->titleEdit()->text(), QStringLiteral("极限"));
    EXPECT_EQ(editor->notesEdit()->toPlainText(), k1.notes());
    // Someone else saves the point meanwhile.
    ASSERT_TRUE(run(controller->saveContent(QStringLiteral("s1"), QStringLiteral("数列极限"), QString(), k1)));
    // Taken after the other save, so the comparison at the end covers just what the refused editor
    // might have written.
    const QString before = learningRows();
    editor->titleEdit()->setText(QStringLiteral("函数极限"));
    submit();
    EXPECT_EQ(error(), QStringLiteral("知识点已变化，请重新打开编辑。"));
    // The refusal keeps the typed title and does not replace it with the one that was saved
    // meanwhile.
    EXPECT_EQ(editor->titleEdit()->text(), QStringLiteral("函数极限"));
    EXPECT_EQ(learningRows(), before);
}

TEST_F(LearningEditorTest, ArchivedSessionsAreRefusedWithTheRestoreSentence)
{
    // The editor opens for a session that cannot be changed; the refusal comes when it is
    // submitted, with a sentence that says what to restore.
    auto* editor = openEditor(new ContentEditor(*controller, QStringLiteral("s3"), std::nullopt, owner.get()));
    editor->titleEdit()->setText(QStringLiteral("旧课新知识"));
    const QString before = learningRows();
    submit();
    EXPECT_EQ(error(), QStringLiteral("请先恢复课程/学期，并确认课次尚未删除。"));
    EXPECT_EQ(learningRows(), before);
}

TEST_F(LearningEditorTest, ABusyOrUnloadedControllerRefusesSilentlyAndTheFallbackShows)
{
    // In these cases the controller gives no reason of its own, so the editor has to show its
    // general sentence; without it the click would seem to do nothing.
    const QString fallback = QStringLiteral("操作未完成，请稍后重试。");
    const QString before = learningRows();

    auto* content = openEditor(new ContentEditor(*controller, QStringLiteral("s1"), std::nullopt, owner.get()));
    content->titleEdit()->setText(QStringLiteral("洛必达法则"));
    // Presses the button while the controller is occupied, which makes it turn the save down. The
    // load that follows is awaited so that the controller is idle again before the error is read
    // and the next editor is opened.
    whileBusy(*controller, [content] { content->findChild<QPushButton*>("editor-submit")->click(); });
    await(controller->load());
    flushEvents();
    EXPECT_EQ(error(), fallback);
    EXPECT_EQ(content->titleEdit()->text(), QStringLiteral("洛必达法则"));
    content->reject();
    flushEvents();

    auto* review = openEditor(new ReviewEditor(*controller, *controller->reviewItem(QStringLiteral("ri1")), owner.get()));
    whileBusy(*controller, [review] { review->findChild<QPushButton*>("editor-submit")->click(); });
    await(controller->load());
    flushEvents();
    EXPECT_EQ(error(), fallback);
    review->reject();
    flushEvents();

    // Never loaded: the same silent refusal.
    AcademicController unloaded(repository, store, kUser, clock, ids);
    // The item comes from the loaded controller, as the other one has nothing to offer. That
    // second controller is local to this test, so the editor using it is closed before the test
    // ends.
    auto* early = openEditor(new ReviewEditor(unloaded, *controller->reviewItem(QStringLiteral("ri1")), owner.get()));
    submit();
    EXPECT_EQ(error(), fallback);
    early->reject();
    flushEvents();
    EXPECT_EQ(learningRows(), before);
}

TEST_F(LearningEditorTest, ReviewEditorRefusesMalformedDatesKeepingTheInput)
{
    const ReviewItem ri1 = *controller->reviewItem(QStringLiteral("ri1"));
    const QString before = learningRows();
    // A day that does not exist, wrong separators, missing leading zeros, a month that does not
    // exist, and a word. All must meet the same refusal, so a lenient parser that accepts 2025-9-1
    // fails here.
    for (const char* text : {"2026-02-30", "2026/09/14", "2025-9-1", "2026-13-01", "明天"}) {
        SCOPED_TRACE(text);
        auto* editor = openEditor(new ReviewEditor(*controller, ri1, owner.get()));
        // Changes the status as well, so the checks below can show that a refusal over the date
        // does not reset the other field.
        editor->statusBox()->setCurrentIndex(editor->statusBox()->findText(QStringLiteral("已复习")));
        // The item already has a date, and typing adds to what is in the field; it is emptied
        // first so that it holds the malformed text alone.
        editor->dateField()->lineEdit()->clear();
        typeText(editor->dateField(), QString::fromUtf8(text));
        submit();
        EXPECT_EQ(error(), QStringLiteral("下次复习日期请填写 YYYY-MM-DD，或留空。"));
        EXPECT_EQ(editor->dateField()->text(), QString::fromUtf8(text));
        EXPECT_EQ(editor->statusBox()->currentText(), QStringLiteral("已复习"));
        EXPECT_EQ(learningRows(), before);
        editor->reject();
        flushEvents();
    }
}

TEST_F(LearningEditorTest, ReviewEditorSavesStatusAndDate)
{
    auto* editor = openEditor(new ReviewEditor(*controller, *controller->reviewItem(QStringLiteral("ri2")), owner.get()));
    EXPECT_EQ(findByName<QLabel>(editor, "review-point")->text(), QStringLiteral("导数"));
    EXPECT_EQ(editor->statusBox()->currentText(), QStringLiteral("复习中"));
    EXPECT_EQ(editor->dateField()->text(), QStringLiteral("2026-09-10"));
    EXPECT_EQ(findByName<QLabel>(editor, "review-zone-note")->text(),
              QStringLiteral("按 Asia/Shanghai 计算。留空表示不安排日期；到期只作提示，复习状态由你更新。"));
    EXPECT_EQ(findByName<IconButton>(editor, "date-field-pick")->accessibleName(), QStringLiteral("选择复习日期"));
    // A later date typed with spaces around; the last review time stays for "未复习".
    editor->statusBox()->setCurrentIndex(editor->statusBox()->findText(QStringLiteral("未复习")));
    editor->dateField()->lineEdit()->setText(QStringLiteral(" 2026-09-20 "));
    submit();
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data())));
    std::optional<ReviewItem> stored = controller->reviewItem(QStringLiteral("ri2"));
    EXPECT_EQ(stored->status(), ReviewStatus::notReviewed);
    EXPECT_EQ(stored->nextReviewDate(), QStringLiteral("2026-09-20"));
    // Setting the status back to not reviewed does not erase when the point was last reviewed: the
    // time is still the seeded 28 August, 21:05.
    EXPECT_EQ(stored->lastReviewedAt(), shanghai(2026, 8, 28, 21, 5));

    // Reviewed again with the date cleared: the last review time moves to now.
    clock.advance(kHour);
    // Opened with the item as just stored. The first save changed it, and an editor holding the
    // earlier copy would be refused as outdated.
    editor = openEditor(new ReviewEditor(*controller, *stored, owner.get()));
    editor->statusBox()->setCurrentIndex(editor->statusBox()->findText(QStringLiteral("已复习")));
    editor->dateField()->lineEdit()->clear();
    submit();
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data())));
    stored = controller->reviewItem(QStringLiteral("ri2"));
    EXPECT_EQ(stored->status(), ReviewStatus::reviewed);
    EXPECT_FALSE(stored->nextReviewDate());
    // The clock was moved on by one hour, so this tells the time of the second save from both the
    // seeded time and the start of the test.
    EXPECT_EQ(stored->lastReviewedAt(), kNow + kHour);
}

TEST_F(LearningEditorTest, ReviewEditorRefusesAChangedItemAndNamesADeletedPoint)
{
    // Kept from before the save on the next line, which makes it outdated. The snapshot is taken
    // after that save, so it already contains the new status.
    const ReviewItem old = *controller->reviewItem(QStringLiteral("ri2"));
    ASSERT_TRUE(run(controller->updateReview(old, ReviewStatus::reviewed, QString())));
    const QString before = learningRows();
    auto* editor = openEditor(new ReviewEditor(*controller, old, owner.get()));
    // Submitted without a single edit, so the refusal can come from the outdated copy alone and
    // not from the input.
    submit();
    EXPECT_EQ(error(), QStringLiteral("复习记录已变化或不可编辑，请重新打开。"));
    EXPECT_EQ(learningRows(), before);
    editor->reject();
    flushEvents();

    // The copy is taken before its point is deleted, because the controller no longer gives out
    // the item afterwards. An editor opened on it still works and names the point as deleted.
    const ReviewItem ri1 = *controller->reviewItem(QStringLiteral("ri1"));
    ASSERT_TRUE(run(controller->deleteContent(*controller->content(QStringLiteral("k1")))));
    editor = openEditor(new ReviewEditor(*controller, ri1, owner.get()));
    EXPECT_EQ(findByName<QLabel>(editor, "review-point")->text(), QStringLiteral("知识点已删除"));
    EXPECT_EQ(findByName<QLabel>(editor, "review-zone-note")->text(),
              QStringLiteral("按  计算。留空表示不安排日期；到期只作提示，复习状态由你更新。"));
}

TEST_F(LearningEditorTest, ThePickerOpensOnTheTypedDateOrOnTodayInTheSchoolZone)
{
    // 23:30 UTC on the 1st is already the 2nd in Shanghai, the semester's zone.
    clock.set(shanghai(2026, 9, 2, 7, 30));
    struct Case {
        const char* typed;
        QDate opens;
    };
    // An empty field and a day that does not exist open the picker on today, and so does
    // 1999-12-31, although it is a real date. 2026-10-05 is taken as typed.
    const Case cases[] = {
        {"", QDate(2026, 9, 2)},
        {"2026-10-05", QDate(2026, 10, 5)},
        {"1999-12-31", QDate(2026, 9, 2)},
        {"2026-02-30", QDate(2026, 9, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* editor = openEditor(new ReviewEditor(*controller, *controller->reviewItem(QStringLiteral("ri3")), owner.get()));
        // Set before the picker is opened, since the editor's clock decides which day counts as
        // today; the real date would make the expected days wrong.
        editor->setClock(clock);
        editor->dateField()->lineEdit()->setText(QString::fromUtf8(c.typed));
        clickCentre(findByName<IconButton>(editor, "date-field-pick"));
        auto* picker = waitForDialog<DatePickerDialog>();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->selectedDate(), c.opens);
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("选择复习日期"));
        picker->reject();
        flushEvents();
        // Cancelling leaves the field as it was.
        EXPECT_EQ(editor->dateField()->text(), QString::fromUtf8(c.typed));
        editor->reject();
        flushEvents();
    }
}

TEST_F(LearningEditorTest, Screenshots)
{
    auto* content = openEditor(new ContentEditor(*controller, QStringLiteral("s1"),
                                                 *controller->content(QStringLiteral("k1")), owner.get()));
    // The title is emptied and submitted so that the picture includes the error line.
    content->titleEdit()->setText(QString());
    submit();
    EXPECT_EQ(saveDialogScreenshots(*owner, *content, QStringLiteral("tasks"), QStringLiteral("content-editor")).size(), 2);
    content->reject();
    flushEvents();
    auto* review = openEditor(new ReviewEditor(*controller, *controller->reviewItem(QStringLiteral("ri2")), owner.get()));
    // The slashes make the date malformed, which brings up this editor's error line for the
    // picture in the same way.
    review->dateField()->lineEdit()->setText(QStringLiteral("2026/09/14"));
    submit();
    EXPECT_EQ(saveDialogScreenshots(*owner, *review, QStringLiteral("tasks"), QStringLiteral("review-editor")).size(), 2);
    review->reject();
}

} // namespace
