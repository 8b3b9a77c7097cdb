// Every proposal kind on the assistant section: the course query, a batch of new tasks, an update
// of an existing task, a review status and a new knowledge point. Nothing is written before the
// student confirms, and every write checks again what was shown.

#include "ai_screen_fixture.h"

#include "application/ai/ai_batch_task_controller.h"
#include "application/ai/ai_existing_task_controller.h"
#include "application/ai/ai_knowledge_controller.h"
#include "application/ai/ai_review_controller.h"
#include "support/academic/academic_builders.h"
#include "ui/ai/ai_panels.h"
#include "ui/ai/ai_widgets.h"

#include <QCheckBox>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

using namespace velorin;
using namespace velorin::test;

namespace {

QString json(const QString& text)
{
    QString out;
    appendJsonString(out, text);
    return out;
}

struct BatchItem {
    QString source;
    QString title;
    QString due;
    QString clarification;
};

QString batchAnswer(const QList<BatchItem>& items)
{
    QStringList parts;
    for (const BatchItem& item : items) {
        parts << QStringLiteral(R"({"source":%1,"clarification":%2,"task":{"title":%3,"notes":"","category":"personal","start_local":null,"end_local":null,"due_local":%4}})")
                     .arg(json(item.source), json(item.clarification), json(item.title), json(item.due));
    }
    return QStringLiteral(R"({"kind":"task_batch","message":"共 %1 条，请逐条核对。","items":[%2]})")
        .arg(items.size())
        .arg(parts.join(QLatin1Char(',')));
}

class AiPanelsTest : public AiScreenTest {
protected:
    qint64 shanghai(int month, int day, int hour, int minute = 0) const
    {
        return QDateTime(QDate(2026, month, day), QTime(hour, minute), zone->timeZone()).toMSecsSinceEpoch();
    }

    VeloTask plainTask(const QString& id, const QString& title, std::optional<qint64> due, const QString& notes = {},
                       TaskCategory category = TaskCategory::personal) const
    {
        return VeloTask(id, title, notes, category, TaskStatus::todo, due, std::nullopt, std::nullopt, kNow, kNow,
                        std::nullopt, kUser, std::nullopt, 1);
    }

    // Term sem-1 with 高等数学 (c1), one manual session s1 on 2026-09-16 14:00 and knowledge point
    // k1 "极限" with its review item r1.
    void learningSpace()
    {
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(manualSession("s1", "c1", 1));
        put(CourseContent(header("k1"), "s1", QStringLiteral("极限"), QStringLiteral("ε-δ 定义"), 0));
        put(ReviewItem(header("r1"), "k1", ReviewStatus::notReviewed, std::nullopt, std::nullopt));
    }

    template <typename T>
    T* panel() const
    {
        return window->findChild<T*>();
    }

    QString storedStatus(const QString& table, const QString& id) const
    {
        return db.scalar(QStringLiteral("SELECT status FROM %1 WHERE id = ?").arg(table), {id}).toString();
    }
};

// Five new tasks in one step: the item with a clarification blocks until it is settled in the task
// editor, a look-alike of an existing task needs the acknowledgement, and the tasks get the ids
// fixed when the batch was shown.
TEST_F(AiPanelsTest, ABatchOfFiveWithOneClarificationIsCreatedInOneStep)
{
    ownKey();
    put(plainTask("old-1", QStringLiteral("买书"), shanghai(9, 4, 20)));
    answers = {batchAnswer({{QStringLiteral("周四交报告"), QStringLiteral("交报告"), QStringLiteral("2026-09-03T18:00"), {}},
                            {QStringLiteral("周五买书"), QStringLiteral("买书"), QStringLiteral("2026-09-04T20:00"), {}},
                            {QStringLiteral("周六跑步"), QStringLiteral("跑步"), QStringLiteral("2026-09-05T07:00"),
                             QStringLiteral("几点去跑步？")},
                            {QStringLiteral("周日洗衣"), QStringLiteral("洗衣"), QStringLiteral("2026-09-06T10:00"), {}},
                            {QStringLiteral("下周一开会"), QStringLiteral("开会"), QStringLiteral("2026-09-07T09:00"), {}}})};
    show();
    sendRequest(QStringLiteral("周四交报告；周五买书；周六跑步；周日洗衣；下周一开会"));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("多条任务草稿 · 尚未保存"));
    auto* batch = panel<AiBatchPanel>();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->controller().entries().size(), 5);
    EXPECT_EQ(text(QStringLiteral("ai-batch-clarification-2")), QStringLiteral("待补充：几点去跑步？"));
    EXPECT_EQ(text(QStringLiteral("ai-batch-preview")), QStringLiteral("核对所选 5 条任务"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("batch"), ScreenshotHeight::Content);

    // The open clarification blocks the preparation.
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-batch-preview")));
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("ai-batch-problem")),
              QStringLiteral("所选草稿还有待补充的信息，请先编辑并确认，或取消勾选该项。"));
    EXPECT_EQ(waitForDialog<AiConfirmDialog>(100), nullptr);

    // Settled in the task editor (draft only: nothing is written there).
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-batch-edit-2")));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    auto* settled = findByName<QCheckBox>(editor, QStringLiteral("ai-batch-clarification-confirmed"));
    ASSERT_NE(settled, nullptr);
    settled->setChecked(true);
    QPointer<QWidget> guard(editor);
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("ai-batch-clarification-2")), QStringLiteral("已确认：几点去跑步？"));
    EXPECT_EQ(tasks->tasks().size(), 1);

    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-batch-preview")));
    auto* confirm = waitForDialog<AiConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("确认创建 5 条任务？"));
    EXPECT_EQ(qobject_cast<QLabel*>(findByName(confirm, QStringLiteral("ai-batch-duplicates")))->text(),
              QStringLiteral("已有同名同时间任务：买书。继续会创建新的任务。"));
    // The look-alike needs the acknowledgement before anything can be created.
    EXPECT_FALSE(findByName(confirm, QStringLiteral("ai-batch-commit"))->isEnabled());
    saveDialogScreenshots(*window, *confirm, QStringLiteral("ai"), QStringLiteral("batch-confirm"));
    findByName<QCheckBox>(confirm, QStringLiteral("ai-batch-ack-duplicates"))->setChecked(true);
    flushEvents();
    ASSERT_TRUE(findByName(confirm, QStringLiteral("ai-batch-commit"))->isEnabled());
    QStringList ids;
    for (const AiBatchEntry& entry : batch->controller().entries())
        ids << entry.id;
    guard = confirm;
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-batch-commit")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();

    ASSERT_EQ(tasks->tasks().size(), 6);
    for (const QString& id : ids)
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM tasks WHERE id = ?"), {id}).toLongLong(), 1);
    EXPECT_EQ(text(QStringLiteral("ai-tasks-created-title")), QStringLiteral("已新建 5 条任务"));
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    EXPECT_EQ(text(QStringLiteral("ai-input")), QString());
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("batch-saved"), ScreenshotHeight::Content);
}

// A preview made stale by a tick is refused, and a commit whose preview went stale writes nothing.
TEST_F(AiPanelsTest, ATickAfterThePreviewMakesItStale)
{
    ownKey();
    answers = {batchAnswer({{QStringLiteral("周四交报告"), QStringLiteral("交报告"), QStringLiteral("2026-09-03T18:00"), {}},
                            {QStringLiteral("周五买书"), QStringLiteral("买书"), QStringLiteral("2026-09-04T20:00"), {}}})};
    show();
    sendRequest(QStringLiteral("周四交报告，周五买书"));
    AiBatchTaskController& c = panel<AiBatchPanel>()->controller();
    const AiBatchPreviewRef preview = c.prepare();
    ASSERT_NE(preview, nullptr);
    c.setSelected(1, false);
    EXPECT_EQ(c.validate(preview), QStringLiteral("草稿已变化，请重新核对整批任务。"));
    EXPECT_FALSE(await(c.commit(preview, true)));
    EXPECT_TRUE(tasks->tasks().isEmpty());
    c.setSelected(0, false);
    flushEvents();
    EXPECT_FALSE(enabled(QStringLiteral("ai-batch-preview")));
    EXPECT_EQ(text(QStringLiteral("ai-batch-preview")), QStringLiteral("核对所选 0 条任务"));
}

// A creation that failed keeps every draft; confirming the same preview again creates the tasks
// with the ids and creation time of the first attempt.
TEST_F(AiPanelsTest, ABatchConfirmedAgainAfterAFailureKeepsItsIds)
{
    ownKey();
    answers = {batchAnswer({{QStringLiteral("上午交报告"), QStringLiteral("交报告"), QStringLiteral("2026-09-01T11:00"), {}},
                            {QStringLiteral("周五买书"), QStringLiteral("买书"), QStringLiteral("2026-09-04T20:00"), {}}})};
    show();
    sendRequest(QStringLiteral("上午交报告，周五买书"));
    AiBatchTaskController& c = panel<AiBatchPanel>()->controller();
    const QString first = c.entries().at(0).id;
    const AiBatchPreviewRef preview = c.prepare();
    ASSERT_NE(preview, nullptr);
    // Another row already holds the first id (written behind the list's back): the write refuses.
    put(plainTask(first, QStringLiteral("别的任务"), shanghai(9, 2, 9)));
    EXPECT_FALSE(await(c.commit(preview, false)));
    ASSERT_TRUE(c.message());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM tasks")).toLongLong(), 1);
    EXPECT_EQ(c.entries().size(), 2);

    db.execute(QStringLiteral("DELETE FROM tasks WHERE id = ?"), {first});
    clock.set(shanghai(9, 1, 10, 30));
    EXPECT_EQ(c.validate(preview), std::nullopt);
    ASSERT_TRUE(await(c.commit(preview, false))) << c.message().value_or(QString()).toStdString();
    ASSERT_EQ(c.savedTasks().size(), 2);
    EXPECT_EQ(c.savedTasks().at(0).id(), first);
    EXPECT_EQ(c.savedTasks().at(0).createdAt(), preview->tasks.at(0).createdAt());
    EXPECT_TRUE(c.committed());
    EXPECT_EQ(c.ready(), QStringLiteral("本批草稿已结束，请重新输入。"));
}

// An update previewed on one task is refused when that task changed meanwhile, both by the panel
// (the list in memory) and inside the write (the stored row); after a reload it is saved.
TEST_F(AiPanelsTest, ATaskUpdateIsRefusedWhenTheTaskChangedMeanwhile)
{
    ownKey();
    put(plainTask("t-1", QStringLiteral("英语作业"), shanghai(9, 5, 18)));
    put(plainTask("t-2", QStringLiteral("英语作业复习"), shanghai(9, 6, 18)));
    answers = {QStringLiteral(R"({"kind":"task_update","message":"把英语作业标为已完成。","query":{"text":"英语作业","status":"active","date_field":null,"from_local":null,"until_local":null},"changes":{"status":"done"}})")};
    show();
    sendRequest(QStringLiteral("把英语作业标为已完成"));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("查找与修改本机任务"));
    // Only the exact title is offered.
    EXPECT_EQ(text(QStringLiteral("ai-task-count")), QStringLiteral("找到 1 条任务，请选择一条核对"));
    EXPECT_FALSE(shown(QStringLiteral("ai-select-task-t-2")));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("task-update"), ScreenshotHeight::Content);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-select-task-t-1")));
    flushEvents();
    ASSERT_TRUE(shown(QStringLiteral("ai-task-preview")));
    EXPECT_EQ(text(QStringLiteral("ai-task-change-status")), QStringLiteral("状态\n原来：待办\n改为：已完成"));

    // Changed behind the list's back: the stored row is no longer the one previewed.
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-review-task-update")));
    auto* confirm = waitForDialog<AiConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    saveDialogScreenshots(*window, *confirm, QStringLiteral("ai"), QStringLiteral("task-update-confirm"));
    db.execute(QStringLiteral("UPDATE tasks SET notes = '改过', revision = 2, updated_at = updated_at + 1 WHERE id = 't-1'"));
    QPointer<QWidget> guard(confirm);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-apply-task-update")));
    settle();
    EXPECT_TRUE(confirm->isVisible());
    EXPECT_FALSE(qobject_cast<QLabel*>(findByName(confirm, QStringLiteral("ai-confirm-problem")))->text().isEmpty());
    EXPECT_EQ(storedStatus(QStringLiteral("tasks"), QStringLiteral("t-1")), QStringLiteral("todo"));
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-confirm-cancel")));
    ASSERT_TRUE(waitUntilClosed(guard));

    // The list learns of the change: the preview is stale and cannot be confirmed.
    await(tasks->load());
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("ai-task-preview-invalid")),
              QStringLiteral("修改预览已失效，任务或关联资料已变化，请重新读取任务。"));
    EXPECT_FALSE(enabled(QStringLiteral("ai-review-task-update")));

    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-reload-tasks")));
    settle();
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-select-task-t-1")));
    flushEvents();
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-review-task-update")));
    confirm = waitForDialog<AiConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    guard = confirm;
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-apply-task-update")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    EXPECT_EQ(storedStatus(QStringLiteral("tasks"), QStringLiteral("t-1")), QStringLiteral("done"));
    EXPECT_EQ(storedStatus(QStringLiteral("tasks"), QStringLiteral("t-2")), QStringLiteral("todo"));
    ASSERT_TRUE(shown(QStringLiteral("ai-task-updated")));
    EXPECT_EQ(text(QStringLiteral("ai-task-updated-status")), QStringLiteral("状态：待办 → 已完成"));
    EXPECT_EQ(text(QStringLiteral("ai-task-count")), QStringLiteral("当前条件下没有仍需修改的任务。"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("task-updated"), ScreenshotHeight::Content);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-end-query")));
    flushEvents();
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    EXPECT_EQ(text(QStringLiteral("ai-input")), QString());
}

// Where the assistant's list stands once a reveal has run: the block's top near the top of the
// viewport, or as far as the list scrolls.
int revealedValue(QScrollArea* scroll, QWidget* block)
{
    QScrollBar* bar = scroll->verticalScrollBar();
    const int top = block->mapTo(scroll->widget(), QPoint(0, 0)).y();
    return std::clamp(top - int(0.1 * scroll->viewport()->height()), bar->minimum(), bar->maximum());
}

bool revealing(QScrollArea* scroll)
{
    return scroll->verticalScrollBar()->findChild<QPropertyAnimation*>(QStringLiteral("scroll-reveal")) != nullptr;
}

bool inView(QScrollArea* scroll, QWidget* block)
{
    const int top = block->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    return top >= 0 && top + block->height() <= scroll->viewport()->height();
}

// A new answer and a confirmed change each bring their block into view; after the confirmation
// the results block with its success card stands near the top of the list, after an animation.
TEST_F(AiPanelsTest, NewResultsAndAConfirmedChangeAreScrolledIntoView)
{
    ownKey();
    for (int i = 1; i <= 4; ++i)
        put(plainTask(QStringLiteral("t-%1").arg(i), QStringLiteral("英语作业"), shanghai(9, 4 + i, 18)));
    answers = {QStringLiteral(
        R"({"kind":"task_update","message":"把英语作业标为已完成。","query":{"text":"英语作业","status":"active","date_field":null,"from_local":null,"until_local":null},"changes":{"status":"done"}})")};
    show();
    auto* scroll = findByName<QScrollArea>(window.get(), QStringLiteral("ai-scroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    sendRequest(QStringLiteral("把英语作业标为已完成"));
    QWidget* card = find(QStringLiteral("ai-result-card"));
    // The card's results are read after it is shown, so the list may grow below it meanwhile: its
    // top ends in the upper part of the view.
    const auto cardTop = [&] { return card->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0 && !revealing(scroll); }));
    EXPECT_GE(cardTop(), 0);
    EXPECT_LE(cardTop(), scroll->viewport()->height() / 4);

    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-select-task-t-1")));
    flushEvents();
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-review-task-update")));
    auto* confirm = waitForDialog<AiConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    // Wherever the list stood when the dialog closes.
    bar->setValue(0);
    QPointer<QWidget> guard(confirm);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-apply-task-update")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("ai-task-updated")));
    QWidget* results = nullptr;
    for (QWidget* block : window->findChildren<QWidget*>(QStringLiteral("ai-task-results"))) {
        if (!block->isHidden())
            results = block;
    }
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() != 0 && !revealing(scroll); }));
    const int expected = revealedValue(scroll, results);
    EXPECT_GT(expected, 0);
    EXPECT_EQ(bar->value(), expected);
    EXPECT_TRUE(inView(scroll, find(QStringLiteral("ai-task-updated"))));
}

// A failed request's error block, below the visible part of a narrow window, is brought into view.
TEST_F(AiPanelsTest, AnErrorBelowTheVisiblePartIsScrolledIntoView)
{
    ownKey();
    server.handler = [](const ReceivedRequest&) {
        ScriptedResponse response;
        response.status = 500;
        response.reason = "Internal Server Error";
        response.body = "{}";
        return response;
    };
    show(QSize(390, 560));
    auto* scroll = findByName<QScrollArea>(window.get(), QStringLiteral("ai-scroll"));
    ASSERT_NE(scroll, nullptr);
    // The page as the student sees it before typing: the stored key read, the mode card laid out.
    settle();
    sendRequest(QStringLiteral("明天交报告"));
    ASSERT_TRUE(shown(QStringLiteral("ai-error-block")));
    QWidget* block = find(QStringLiteral("ai-error-block"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !revealing(scroll) && inView(scroll, block); }));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

// A review status changed through the review panel, with the chain it showed as evidence.
TEST_F(AiPanelsTest, AReviewStatusIsUpdatedAfterItsPreview)
{
    ownKey();
    learningSpace();
    answers = {QStringLiteral(R"({"kind":"review_update","message":"把极限标为已复习。","query":{"text":"极限","course":"math101","semester":"2026","status":"all"},"changes":{"status":"reviewed"}})")};
    show();
    sendRequest(QStringLiteral("把极限标为已复习"));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("查找与修改知识点复习状态"));
    EXPECT_EQ(text(QStringLiteral("ai-review-count")), QStringLiteral("找到 1 个知识点，请选择一个核对"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("review-update"), ScreenshotHeight::Content);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-select-review-r1")));
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("ai-review-preview-change")), QStringLiteral("复习状态\n原来：未复习\n改为：已复习"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-review-review-update")));
    auto* confirm = waitForDialog<AiConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("确认修改这个知识点的复习状态？"));
    saveDialogScreenshots(*window, *confirm, QStringLiteral("ai"), QStringLiteral("review-confirm"));
    QPointer<QWidget> guard(confirm);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-apply-review-update")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    EXPECT_EQ(storedStatus(QStringLiteral("review_items"), QStringLiteral("r1")), QStringLiteral("reviewed"));
    ASSERT_TRUE(shown(QStringLiteral("ai-review-updated")));
    EXPECT_EQ(text(QStringLiteral("ai-review-updated-status")), QStringLiteral("复习状态：未复习 → 已复习"));
    EXPECT_EQ(text(QStringLiteral("ai-review-count")), QStringLiteral("当前条件下没有仍需修改的知识点。"));
}

// A preview whose knowledge point was edited elsewhere cannot be confirmed.
TEST_F(AiPanelsTest, AReviewPreviewGoesStaleWhenThePointChanges)
{
    ownKey();
    learningSpace();
    answers = {QStringLiteral(R"({"kind":"review_update","message":"","query":{"text":"极限","course":"","semester":"","status":"all"},"changes":{"status":"in_progress"}})")};
    show();
    sendRequest(QStringLiteral("极限复习中"));
    AiReviewController& c = panel<AiReviewPanel>()->controller();
    ASSERT_EQ(c.results().size(), 1);
    c.select(c.results().first());
    const AiReviewController::EditRef edit = c.selected();
    ASSERT_NE(edit, nullptr);
    const std::optional<CourseContent> point = controller->content(QStringLiteral("k1"));
    ASSERT_TRUE(point);
    ASSERT_TRUE(run(controller->saveContent("s1", QStringLiteral("极限"), QStringLiteral("新的备注"), *point)));
    flushEvents();
    EXPECT_EQ(c.validate(edit), QStringLiteral("修改预览已失效，知识点或关联资料已变化，请重新读取知识点。"));
    EXPECT_FALSE(await(c.commit(edit)));
    EXPECT_EQ(storedStatus(QStringLiteral("review_items"), QStringLiteral("r1")), QStringLiteral("not_reviewed"));
}

// A new knowledge point: the one matching course and the one session of that day are chosen
// locally, the title is edited, and the save goes through the academic controller.
TEST_F(AiPanelsTest, ANewKnowledgePointIsSavedUnderTheChosenSession)
{
    ownKey();
    learningSpace();
    answers = {QStringLiteral(R"({"kind":"knowledge_create","message":"请核对课次后保存。","knowledge":{"title":"连续函数的性质","notes":"介值定理"},"course":{"query":"高等数学","semester":"","date":"2026-09-16"}})")};
    show();
    sendRequest(QStringLiteral("为周三的微积分课新建知识点：连续函数的性质"));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("新建知识点"));
    AiKnowledgeController& c = panel<AiKnowledgePanel>()->controller();
    EXPECT_EQ(c.selectedCourseId(), QStringLiteral("c1"));
    EXPECT_EQ(c.selectedSessionId(), QStringLiteral("s1"));
    EXPECT_EQ(text(QStringLiteral("ai-knowledge-context-time")), QStringLiteral("2026/09/16 14:00 至 2026/09/16 15:00（Asia/Shanghai）"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("knowledge"), ScreenshotHeight::Content);
    auto* title = findByName<QLineEdit>(window.get(), QStringLiteral("ai-knowledge-title"));
    ASSERT_NE(title, nullptr);
    title->setText(QStringLiteral("  连续函数的性质与介值定理 "));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-knowledge-confirm")));
    auto* confirm = waitForDialog<AiConfirmDialog>();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("确认新建这个知识点？"));
    saveDialogScreenshots(*window, *confirm, QStringLiteral("ai"), QStringLiteral("knowledge-confirm"));
    QPointer<QWidget> guard(confirm);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("ai-save-knowledge")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM course_contents WHERE session_id = 's1' AND title = ?"),
                        {QStringLiteral("连续函数的性质与介值定理")})
                  .toLongLong(),
              1);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM review_items WHERE status = 'not_reviewed'")).toLongLong(), 2);
    ASSERT_TRUE(shown(QStringLiteral("ai-knowledge-saved")));
    EXPECT_EQ(text(QStringLiteral("ai-knowledge-saved-title")), QStringLiteral("连续函数的性质与介值定理"));
    EXPECT_EQ(text(QStringLiteral("ai-knowledge-saved-course")), QStringLiteral("课程：高等数学 · MATH101"));
    EXPECT_EQ(text(QStringLiteral("ai-knowledge-saved-session")), QStringLiteral("课次：S1 · 2026/09/16 14:00（Asia/Shanghai）"));
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("knowledge-saved"), ScreenshotHeight::Content);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-continue")));
    flushEvents();
    EXPECT_FALSE(shown(QStringLiteral("ai-knowledge-saved")));
}

// The session, course or semester changing after the choice refuses the save, inside the write too.
TEST_F(AiPanelsTest, AKnowledgePointIsRefusedWhenItsCourseWasArchived)
{
    ownKey();
    learningSpace();
    answers = {QStringLiteral(R"({"kind":"knowledge_create","message":"","knowledge":{"title":"一致连续","notes":""},"course":{"query":"MATH101","semester":"","date":null}})")};
    show();
    sendRequest(QStringLiteral("给高数加一致连续"));
    AiKnowledgeController& c = panel<AiKnowledgePanel>()->controller();
    // The one session without a date filter is chosen; the limits hold after trimming.
    EXPECT_EQ(c.selectedSessionId(), QStringLiteral("s1"));
    const QString limits = QStringLiteral("知识点标题需为 1–160 字，备注最多 20,000 字。");
    EXPECT_EQ(c.prepare(QString(), QStringLiteral(" ") + QString(161, QChar(u'题'))), nullptr);
    EXPECT_EQ(c.message(), limits);
    EXPECT_EQ(c.prepare(QString(20001, QChar(u'注')), QStringLiteral("一致连续")), nullptr);
    EXPECT_EQ(c.message(), limits);
    EXPECT_NE(c.prepare(QString(20000, QChar(u'注')), QString(160, QChar(u'题'))), nullptr);
    const AiKnowledgeController::DraftRef draft = c.prepare(QString(), QStringLiteral("一致连续"));
    ASSERT_NE(draft, nullptr);
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course(QStringLiteral("c1")))));
    flushEvents();
    EXPECT_EQ(c.validate(draft), QStringLiteral("知识点预览已失效，课次或所属课程资料已变化，请重新读取后核对。"));
    EXPECT_FALSE(await(c.commit(draft)));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM course_contents")).toLongLong(), 1);
}

// A class-relative request: the course is found locally, the minutes must be given, and the draft
// then follows the single-task road.
TEST_F(AiPanelsTest, TheCourseQueryPanelPreparesADraftFromTheLocalTimetable)
{
    ownKey();
    scheduleMath();
    clock.set(shanghai(9, 15, 10));
    answers = {QStringLiteral(R"({"kind":"course_task","message":"在下周第一次高数课前交作业。","task":{"title":"交高数作业","notes":"","category":"study","start_local":null,"end_local":null,"due_local":null},"course":{"query":"高等数学","week":"next_week","ordinal":1,"timing":"before_start","offset_minutes":null}})")};
    show();
    sendRequest(QStringLiteral("下周第一次高数课前交作业"));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("核对本机课程与课次"));
    EXPECT_EQ(text(QStringLiteral("ai-course-heading")), QStringLiteral("查找：高等数学 · 下周 第 1 次上课 · 上课前"));
    EXPECT_EQ(screen->assistant().error().value_or(QString()), QString());
    EXPECT_TRUE(shown(QStringLiteral("ai-course-c1")));
    EXPECT_TRUE(text(QStringLiteral("ai-course-range")).startsWith(QStringLiteral("查找范围：2026-09-21 至 2026-09-27")));
    auto* minutes = findByName<QLineEdit>(window.get(), QStringLiteral("ai-course-minutes"));
    ASSERT_NE(minutes, nullptr);
    EXPECT_TRUE(minutes->text().isEmpty());
    ASSERT_TRUE(enabled(QStringLiteral("ai-prepare-course-draft")));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("course-query"), ScreenshotHeight::Content);

    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-prepare-course-draft")));
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("ai-error")), QStringLiteral("请明确填写上课前多少分钟作为任务截止时间。"));
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"abc", false}, {"10081", false}, {"30", true}};
    for (const auto& attempt : cases) {
        SCOPED_TRACE(attempt.typed);
        minutes = findByName<QLineEdit>(window.get(), QStringLiteral("ai-course-minutes"));
        ASSERT_NE(minutes, nullptr);
        minutes->setText(QString::fromUtf8(attempt.typed));
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-prepare-course-draft")));
        flushEvents();
        EXPECT_EQ(screen->assistant().proposal() && screen->assistant().proposal()->draft.has_value(), attempt.accepted);
    }
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("任务草稿 · 尚未保存"));
    EXPECT_EQ(text(QStringLiteral("ai-draft-timing")), QStringLiteral("任务截止：上课前 30 分钟"));
    EXPECT_EQ(text(QStringLiteral("ai-draft-due")), QStringLiteral("截止：2026/09/21 07:30"));
    // No reminder controller was given: the preview says so instead of guessing.
    EXPECT_EQ(text(QStringLiteral("ai-draft-reminder")),
              QStringLiteral("提醒状态尚未读取；请在「今日 → 提醒设置」核对任务提醒。"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("course-draft"), ScreenshotHeight::Content);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-reselect-course")));
    flushEvents();
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("核对本机课程与课次"));
    EXPECT_TRUE(tasks->tasks().isEmpty());
}

// Answers that carry ids, control characters or sources the student never typed are refused by
// the strict reading; nothing is written and no card is shown.
TEST_F(AiPanelsTest, AnswersCarryingIdsOrControlCharactersAreRefused)
{
    ownKey();
    put(plainTask("t-1", QStringLiteral("英语作业"), shanghai(9, 5, 18)));
    const QStringList bad = {
        // Another space's task id smuggled into a draft.
        QStringLiteral(R"({"kind":"draft","message":"好","task":{"id":"t-9","title":"交作业","notes":"","category":"study","start_local":null,"end_local":null,"due_local":"2026-09-04T23:59"}})"),
        // An id and an owner in an update's changes.
        QStringLiteral(R"({"kind":"task_update","message":"","query":{"text":"英语作业","status":"all","date_field":null,"from_local":null,"until_local":null},"changes":{"status":"done","user_id":"other"}})"),
        // A control character in the message.
        QStringLiteral("{\"kind\":\"clarify\",\"message\":\"请补充\\u0007时间\",\"task\":null}"),
        // A batch source the student never typed.
        batchAnswer({{QStringLiteral("周五买书"), QStringLiteral("买书"), QStringLiteral("2026-09-04T20:00"), {}},
                     {QStringLiteral("偷偷加的"), QStringLiteral("删库"), QStringLiteral("2026-09-04T21:00"), {}}}),
    };
    answers = bad;
    show();
    for (int i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        type(QStringLiteral("ai-input"), QStringLiteral("周五买书"));
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-generate")));
        settle();
        EXPECT_FALSE(screen->assistant().proposal());
        EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
        EXPECT_TRUE(shown(QStringLiteral("ai-error-block")));
        EXPECT_EQ(findByName<QLabel>(window.get(), QStringLiteral("ai-error"))->textFormat(), Qt::PlainText);
    }
    ASSERT_EQ(tasks->tasks().size(), 1);
    EXPECT_EQ(storedStatus(QStringLiteral("tasks"), QStringLiteral("t-1")), QStringLiteral("todo"));
}

// The reminder preview of a draft, as a table of the documented cases.
TEST(AiReminderHintTest, DescribesWhenTaskRemindersWillFire)
{
    const FixedDeviceZone zone("Asia/Shanghai");
    auto at = [&zone](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2026, 9, day), QTime(hour, minute), zone.timeZone()).toMSecsSinceEpoch();
    };
    const qint64 now = at(13, 12);
    const AiReminderState on{true, true, 5, true};
    const struct {
        const char* name;
        AiReminderState state;
        std::optional<qint64> start;
        std::optional<qint64> due;
        QString expected;
    } cases[] = {
        {"no times", on, std::nullopt, std::nullopt, QStringLiteral("未设置开始或截止时间，不会安排任务提醒。")},
        {"not read", {}, at(14, 8), std::nullopt, QStringLiteral("提醒状态尚未读取；请在「今日 → 提醒设置」核对任务提醒。")},
        {"switched off", {true, false, 5, true}, at(14, 8), std::nullopt,
         QStringLiteral("任务提醒当前关闭。保存只创建任务；需要通知时请到「今日 → 提醒设置」开启。")},
        {"both", on, at(14, 8), at(14, 10),
         QStringLiteral("任务提醒已开启，提前 5 分钟；开始预计提醒：2026/09/14 07:55；截止预计提醒：2026/09/14 09:55。"
                        "保存后到提醒设置确认实际登记；送达仍受系统设置影响。")},
        {"same instant", on, at(14, 8), at(14, 8),
         QStringLiteral("任务提醒已开启，提前 5 分钟；开始预计提醒：2026/09/14 07:55。"
                        "保存后到提醒设置确认实际登记；送达仍受系统设置影响。")},
        {"due only, now, no permission", {true, true, 0, false}, std::nullopt, now,
         QStringLiteral("任务提醒已开启，提前 0 分钟；截止预计提醒：2026/09/13 12:00（已过去，不会补发）。"
                        "系统通知权限或精确定时尚未允许，请到提醒设置检查。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(aiReminderHint(c.state, c.start, c.due, now, zone), c.expected);
    }
}

} // namespace
