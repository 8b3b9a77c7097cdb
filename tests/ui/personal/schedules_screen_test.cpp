/*
 * Drives the personal schedules page through its real widgets and compares what the cards, heading
 * and dialogs show with what the controller and database hold. A typical case stores rows first,
 * then starts the space and opens the page, so the first listing already includes them.
 * Confirmations run while the page is open, which is why a case waits for the dialog to close and
 * flushes events before reading results. Time comes from the fixture's clock and timers, so state
 * labels change when a test moves them.
 */
#include "personal_fixture.h"

#include "models/common/timings.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/search_field.h"

#include <QCheckBox>

namespace velorin::test {
namespace {

using namespace std::chrono_literals;

class SchedulesScreenTest : public PersonalScreensTest {
protected:
    // Hands back whatever waitForDialog found, possibly null, so callers assert on the pointer
    // before they touch its buttons.
    ConfirmDialog* question()
    {
        auto* dialog = waitForDialog<ConfirmDialog>();
        return dialog;
    }
};

TEST_F(SchedulesScreenTest, ListSearchAndCancelledSwitch)
{
    // Its notes matter later: the search cases match title and notes together.
    putSchedule(oneOff("p2", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00"), QStringLiteral("游泳"),
                       QStringLiteral("active"), kShanghai, QStringLiteral("带泳镜")));
    // Same start as p2: listed after it by id.
    putSchedule(oneOff("p3", wall("2026-09-03", "18:00"), wall("2026-09-03", "20:00"), QStringLiteral("Yoga")));
    // Stored third but expected first, because the list sorts by start and not by insertion. It
    // ended in August, before the fixture's clock, which gives the ended label below.
    putSchedule(oneOff("p1", wall("2026-08-20", "10:00"), wall("2026-08-20", "11:00"), QStringLiteral("读书")));
    // Stored as cancelled, so it is left out of both the list and the count: four rows are stored,
    // yet the heading says 3.
    putSchedule(oneOff("p4", wall("2026-09-02", "10:00"), wall("2026-09-02", "11:00"), QStringLiteral("看电影"),
                       QStringLiteral("cancelled")));
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    EXPECT_EQ(page->listedIds(), (QStringList{"p1", "p2", "p3"}));
    EXPECT_EQ(shown(page, QStringLiteral("personal-heading")), QStringLiteral("安排（3）"));
    EXPECT_EQ(page->card("p1")->stateLabel()->text(), QStringLiteral("已结束"));
    EXPECT_EQ(page->card("p2")->stateLabel()->text(), QStringLiteral("未开始"));
    // A one-off schedule comes from no rule, so the origin line has nothing to show.
    EXPECT_EQ(shown(page->card("p2"), QStringLiteral("personal-origin-p2")), QString());

    auto* search = findByName<SearchField>(page, QStringLiteral("personal-search"));
    auto* cancelled = findByName<QCheckBox>(page, QStringLiteral("personal-show-cancelled"));
    // Rows share one page and run in order, so each sets both the text and the checkbox instead of
    // relying on the previous row. The first shows that outer spaces and letter case are ignored:
    // "  YOGA " finds "Yoga". In the last, p4 starts on 2 September and so sorts between p1 in
    // August and p2 on the 3rd.
    const struct {
        const char* search;
        bool showCancelled;
        QStringList ids;
    } cases[] = {
        {"  YOGA ", false, {"p3"}},
        // Title and notes are joined by one space.
        {"游泳 带泳", false, {"p2"}},
        {"游泳带泳", false, {}},
        {"电影", false, {}},
        {"电影", true, {"p4"}},
        {"", true, {"p1", "p4", "p2", "p3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        cancelled->setChecked(c.showCancelled);
        search->setText(QString::fromUtf8(c.search));
        // Read straight after the two setters with no event flush, so filtering has to happen
        // synchronously.
        EXPECT_EQ(page->listedIds(), c.ids);
        EXPECT_EQ(shown(page, QStringLiteral("personal-heading")),
                  QStringLiteral("安排（%1）").arg(c.ids.size()));
        // This wording belongs to a filter that matches nothing; a space with no schedules at all
        // has a different sentence.
        EXPECT_EQ(shown(page, QStringLiteral("personal-empty")),
                  c.ids.isEmpty() ? QStringLiteral("没有符合筛选条件的安排。") : QString());
    }
    // Works because the last case left the checkbox on. With it off, p4 would not be listed.
    EXPECT_EQ(page->card("p4")->stateLabel()->text(), QStringLiteral("已取消"));
    EXPECT_EQ(page->card("p4")->statusButton()->text(), QStringLiteral("恢复安排"));
}

TEST_F(SchedulesScreenTest, EmptySpaceInvitesTheFirstSchedule)
{
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    EXPECT_EQ(shown(page, QStringLiteral("personal-heading")), QStringLiteral("安排（0）"));
    EXPECT_EQ(shown(page, QStringLiteral("personal-empty")),
              QStringLiteral("还没有个人安排。可以先记录一次运动、出行或聚会。"));
    // The space has been read and is merely empty, so there is nothing left to offer a first load
    // for.
    EXPECT_FALSE(button(page, QStringLiteral("personal-load"))->isVisible());
}

TEST_F(SchedulesScreenTest, StateLabelsFollowTheClockAtEveryPageRefresh)
{
    // Offsets are in milliseconds: it starts one minute after kNow and ends one minute later.
    putSchedule(oneOff("p1", kNow + 60'000, kNow + 120'000));
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    // The same label pointer is read through every step, so a refresh has to update the card in
    // place; rebuilding it would leave this pointer dangling.
    QLabel* state = page->card("p1")->stateLabel();
    EXPECT_EQ(state->text(), QStringLiteral("未开始"));
    EXPECT_EQ(timers.active(timings::kPageRefresh), 1);
    // Starting exactly now is in progress, ending exactly now is over.
    clock.advance(60'000);
    // The clock has reached the start, but the label is not recomputed until the refresh timer
    // fires.
    EXPECT_EQ(state->text(), QStringLiteral("未开始"));
    timers.advance(timings::kPageRefresh);
    EXPECT_EQ(state->text(), QStringLiteral("正在进行"));
    clock.advance(60'000);
    timers.advance(timings::kPageRefresh);
    EXPECT_EQ(state->text(), QStringLiteral("已结束"));
    // Coming back to the foreground reads the clock at once.
    clock.set(kNow);
    // Emitted by hand, since no real window changes state here. Leaving the foreground must not
    // recompute: the clock is already back at kNow, yet the label still says ended.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(state->text(), QStringLiteral("已结束"));
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(state->text(), QStringLiteral("未开始"));
    // The page owns a repeating refresh, so removing it must also end that timer. Neither page nor
    // state may be used after this.
    stack->remove(page);
    flushEvents();
    EXPECT_EQ(timers.active(timings::kPageRefresh), 0);
}

TEST_F(SchedulesScreenTest, OccurrenceShowsItsOriginSingleEditsAndADeletedRule)
{
    PersonalScheduleRule gone = weeklyRule("r-gone", "2026-09-01", "2026-09-30", 4, "19:00", "21:00");
    // The deletion is a timestamp on the rule's metadata, one second before kNow. The record
    // itself is still stored, so the occurrence's r-gone id keeps pointing at it.
    gone = gone.withMeta(gone.meta().withDeletedAt(kNow - 1'000));
    putRule(gone);
    // A non-empty patch is what marks the occurrence as edited on its own, apart from its rule.
    JsonObject patch;
    patch.insert(QStringLiteral("notes"), JsonValue(QStringLiteral("换到二楼")));
    putSchedule(PersonalSchedule(RecordMeta("o1", kNow - 3'600'000, kNow - 3'600'000, 1, kUser), QStringLiteral("社团例会"),
                                 QString(), kShanghai, QStringLiteral("active"), wall("2026-09-03", "19:00"),
                                 wall("2026-09-03", "21:00"), QStringLiteral("r-gone"), QStringLiteral("2026-09-03"), 1,
                                 patch));
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    // The line joins its parts with " · ": the kind, the source date, then one part for the patch
    // and one for the deleted rule.
    EXPECT_EQ(shown(page, QStringLiteral("personal-origin-o1")),
              QStringLiteral("周期安排 · 来源日期 2026-09-03 · 有单次设置 · 来源规则已删除"));
}

TEST_F(SchedulesScreenTest, OnlyDeletingWaitsForNothingWhileTheAgendaLoads)
{
    putSchedule(oneOff("p1", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00")));
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    PersonalScheduleCard* card = page->card("p1");
    EXPECT_TRUE(card->editButton()->isEnabled());
    // The busy state exists only during the load, so it is checked from inside the changed signal.
    // This flag limits the checks to the first busy notification and later proves that they ran.
    bool checked = false;
    auto connection = QObject::connect(controller.get(), &AcademicController::changed, page, [&] {
        if (checked || !controller->busy())
            return;
        checked = true;
        EXPECT_TRUE(findByName<QWidget>(page, QStringLiteral("personal-progress"))->isVisible());
        EXPECT_FALSE(button(page, QStringLiteral("personal-new"))->isEnabled());
        EXPECT_FALSE(button(page, QStringLiteral("personal-rules-manager"))->isEnabled());
        EXPECT_FALSE(card->editButton()->isEnabled());
        EXPECT_FALSE(card->statusButton()->isEnabled());
        // Deleting is the one card action that stays available during the load; editing and
        // changing status have to wait.
        EXPECT_TRUE(card->deleteButton()->isEnabled());
        EXPECT_TRUE(findByName<QWidget>(page, QStringLiteral("personal-search"))->isEnabled());
        EXPECT_TRUE(findByName<QWidget>(page, QStringLiteral("personal-show-cancelled"))->isEnabled());
    });
    await(controller->load());
    // The lambda captures locals of this test by reference, so it is disconnected before they go
    // out of scope.
    QObject::disconnect(connection);
    // Without this the test would pass even if no busy notification ever arrived.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(card->editButton()->isEnabled());
}

TEST_F(SchedulesScreenTest, CancelThenRestoreThroughTheirConfirmations)
{
    putSchedule(oneOff("p1", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00")));
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    page->card("p1")->statusButton()->click();
    ConfirmDialog* ask = question();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(shown(ask, QStringLiteral("confirm-title")), QStringLiteral("取消这次安排？"));
    EXPECT_EQ(shown(ask, QStringLiteral("confirm-text")),
              QStringLiteral("“游泳”将退出日/周视图，记录与时间会保留。可在“显示已取消安排”中恢复。"));
    EXPECT_EQ(ask->noButton()->text(), QStringLiteral("保留安排"));
    // Closing the dialog lets the page's pending operation go on; the flush gives it time to
    // finish before the controller is read.
    ask->yesButton()->click();
    ASSERT_TRUE(waitUntilClosed(ask));
    flushEvents();
    EXPECT_EQ(personal->schedule("p1")->status(), QStringLiteral("cancelled"));
    // The record still exists, as the line above shows. It has left the list because cancelled
    // schedules are hidden by default.
    EXPECT_TRUE(page->listedIds().isEmpty());

    // Brings the cancelled card back; its status button now restores instead of cancelling.
    findByName<QCheckBox>(page, QStringLiteral("personal-show-cancelled"))->setChecked(true);
    page->card("p1")->statusButton()->click();
    // Restoring uses the editor-style confirmation with an overlap result, not the plain question
    // used for cancelling.
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title(), QStringLiteral("确认恢复安排"));
    EXPECT_EQ(confirm->cancelButton()->text(), QStringLiteral("暂不恢复"));
    EXPECT_EQ(confirm->submitButton()->text(), QStringLiteral("确认恢复"));
    // A restored schedule is checked for overlaps as if it were active.
    EXPECT_EQ(shown(confirm, QStringLiteral("personal-confirmation-overlaps")), QStringLiteral("当前日程未发现时间重叠。"));
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));
    ASSERT_TRUE(waitUntilClosed(confirm));
    flushEvents();
    EXPECT_EQ(personal->schedule("p1")->status(), QStringLiteral("active"));
    EXPECT_EQ(page->card("p1")->stateLabel()->text(), QStringLiteral("未开始"));
    EXPECT_TRUE(page->card("p1")->statusButton()->isEnabled());
}

TEST_F(SchedulesScreenTest, DeleteAsksFirstAndDismissingChangesNothing)
{
    putSchedule(oneOff("p1", wall("2026-09-03", "18:00"), wall("2026-09-03", "19:00")));
    startSpace();
    PersonalSchedulesScreen* page = openSchedules();
    page->card("p1")->deleteButton()->click();
    ConfirmDialog* ask = question();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(shown(ask, QStringLiteral("confirm-title")), QStringLiteral("删除这次安排？"));
    EXPECT_EQ(shown(ask, QStringLiteral("confirm-text")),
              QStringLiteral("“游泳”将从个人安排及日/周视图移除。目前没有安排删除恢复入口。"));
    // While the question is open the page is working: nothing else can start.
    EXPECT_FALSE(page->card("p1")->deleteButton()->isEnabled());
    ask->noButton()->click();
    ASSERT_TRUE(waitUntilClosed(ask));
    flushEvents();
    EXPECT_TRUE(personal->schedule("p1").has_value());
    // Declining has to release the page as well, otherwise the second attempt below would click a
    // disabled button.
    EXPECT_TRUE(page->card("p1")->deleteButton()->isEnabled());

    page->card("p1")->deleteButton()->click();
    ask = question();
    ASSERT_NE(ask, nullptr);
    ask->yesButton()->click();
    ASSERT_TRUE(waitUntilClosed(ask));
    flushEvents();
    EXPECT_FALSE(personal->schedule("p1").has_value());
    // Deletion is soft: the controller no longer returns p1, but its row remains with deleted_at
    // filled in.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM schedules WHERE id='p1' AND deleted_at IS NOT NULL")), 1);
    EXPECT_TRUE(page->listedIds().isEmpty());
}

TEST_F(SchedulesScreenTest, NotLoadedOffersToReadAndFailuresOfferToReadAgain)
{
    // Builds the controllers by hand instead of calling startSpace, so that tasks are loaded while
    // the personal controller has not been read yet when the page opens.
    start();
    tasks = std::make_unique<TaskController>(taskRepository, *controller, kUser, clock, ids, zone);
    await(tasks->load());
    personal = std::make_unique<PersonalScheduleController>(personalRepository, kUser, clock, ids);
    PersonalSchedulesScreen* page = openSchedules();
    EXPECT_TRUE(button(page, QStringLiteral("personal-load"))->isVisible());
    EXPECT_FALSE(findByName<QLabel>(page, QStringLiteral("personal-heading"))->isVisible());
    EXPECT_FALSE(button(page, QStringLiteral("personal-new"))->isEnabled());
    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-load")));
    flushEvents();
    EXPECT_TRUE(personal->loaded());
    EXPECT_FALSE(button(page, QStringLiteral("personal-load"))->isVisible());
    EXPECT_TRUE(button(page, QStringLiteral("personal-new"))->isEnabled());

    // A read that fails keeps the list and offers "重新读取".
    asOtherOwner([&] {
        // A row that belongs to another owner makes the next read fail as a whole instead of being
        // skipped.
        putSchedule(PersonalSchedule(RecordMeta("p-foreign", kNow, kNow, 1, kOtherUser), QStringLiteral("别人的"),
                                     QString(), kShanghai, QStringLiteral("active"), kNow + 60'000, kNow + 120'000));
    });
    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-refresh")));
    flushEvents();
    EXPECT_EQ(shown(page, QStringLiteral("personal-message")),
              QStringLiteral("读取个人安排失败，你的数据没有被清空。请重试。"));
    EXPECT_TRUE(button(page, QStringLiteral("personal-reload"))->isVisible());
    // The count comes from the earlier successful read, which found no schedules.
    EXPECT_EQ(shown(page, QStringLiteral("personal-heading")), QStringLiteral("安排（0）"));
}

TEST_F(SchedulesScreenTest, NewScheduleFromThePageUsesItsDefaultZone)
{
    startSpace();
    PersonalSchedulesScreen* page = openSchedules(kNewYork);
    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-new")));
    auto* editor = waitForNamed<PersonalScheduleEditor>(QStringLiteral("personal-schedule-editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->zoneField()->text(), kNewYork);
    // 2026-09-01 08:00 in Shanghai is still 2026-08-31 in New York.
    EXPECT_EQ(editor->startDateField()->text(), QStringLiteral("2026-08-31"));
    fill(editor, QStringLiteral("机场接人"), QStringLiteral("2026-09-04"), QStringLiteral("20:00"),
         QStringLiteral("2026-09-04"), QStringLiteral("21:00"), kNewYork);
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    EditorDialog* confirm = confirmation();
    ASSERT_NE(confirm, nullptr);
    ASSERT_TRUE(clickByName(confirm, QStringLiteral("confirm-personal-schedule")));
    // Waits for the editor rather than the confirmation, since the editor closes once the
    // confirmed save is through.
    ASSERT_TRUE(waitUntilClosed(editor));
    flushEvents();
    // The id is generated during the save, so the record is looked up by its title.
    const std::optional<PersonalSchedule> saved = scheduleTitled(QStringLiteral("机场接人"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(page->listedIds(), QStringList{saved->id()});
    // The typed time is read in the editor's zone. 20:00 in New York on 4 September is 00:00 UTC
    // on the 5th, so reading it as Shanghai time would store a different instant.
    EXPECT_EQ(saved->start(), wall("2026-09-04", "20:00", kNewYork));
}

} // namespace
} // namespace velorin::test
