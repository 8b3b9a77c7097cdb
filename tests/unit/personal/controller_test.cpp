/*
 * The tests drive the personal schedule controller over the fixture's repository and check the
 * return value, the message, the lists and the change notifications. A one-off goes from prepare,
 * which yields a candidate without storing it, to save. A rule goes through prepareRule,
 * previewRule and applyRulePlan, so the plan stands between the edit and the write. The calls are
 * refused until load has succeeded, so a test loads first. Candidates carry a revision, which
 * makes a copy taken before a write stale afterwards, and the tests read the item back before
 * editing it again.
 */
#include "application/personal/personal_schedule_controller.h"
#include "personal_space.h"

#include <QLoggingCategory>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kStale = QStringLiteral("个人安排已变化或已删除，请重新打开。");

// Qt takes a message handler as a plain function, which cannot capture a test's local list, so the
// list is reached through this pointer. It is null outside the one test that captures.
QStringList* capturedLines = nullptr;

// While installed, this handler replaces the previous one and does not forward to it, so messages
// of other categories are dropped, not printed.
void captureMessage(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    // The category is a C string; wrapping both sides compares the text and not the pointers.
    if (capturedLines && QLatin1String(context.category) == QLatin1String("velorin.personal"))
        capturedLines->append(text);
}

class PersonalControllerTest : public PersonalSpace {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the controller is built on its repository.
        PersonalSpace::SetUp();
        controller = std::make_unique<PersonalScheduleController>(*repository, kOwner, clock, ids);
        // The connection belongs to this controller instance. A test that replaces the controller
        // gets one that no longer feeds these counters.
        QObject::connect(controller.get(), &PersonalScheduleController::changed, [this] {
            ++notifications;
            busyAtNotification.append(controller->busy());
        });
    }

    // Returns a candidate for 2 September, 10:00 to 11:00, and stores nothing. It is empty when
    // the controller refuses, as it does before the first load.
    std::optional<PersonalSchedule> newOneOff(const QString& title = QStringLiteral("读书"))
    {
        return controller->prepare(std::nullopt, title, QString(), "2026-09-02", "10:00",
                                   "2026-09-02", "11:00", kZone, "active");
    }

    // A September Monday rule committed through the controller.
    PersonalScheduleRule commitRule()
    {
        // Weekday 1 within September 2026 gives the 7th, 14th, 21st and 28th, so committing this
        // rule adds four occurrences.
        const std::optional<PersonalScheduleRule> rule = controller->prepareRule(
            std::nullopt, "晨跑", "", 1, "2026-09-01", "2026-09-30", "07:00", "08:00", 0, kZone, true);
        // gtest's fatal ASSERT macros need a void function, so a helper that returns a value uses
        // EXPECT.
        EXPECT_TRUE(rule.has_value());
        const std::optional<PersonalSchedulePlan> plan = controller->previewRule(*rule);
        EXPECT_TRUE(plan.has_value());
        EXPECT_TRUE(controller->applyRulePlan(*plan));
        // The stored copy is returned, not the candidate, so callers hold what later edits are
        // compared with.
        return *controller->rule(rule->id());
    }

    std::unique_ptr<PersonalScheduleController> controller;
    int notifications = 0;
    // What busy() said inside each notification, in order: a load leaves true, then false.
    QList<bool> busyAtNotification;
};

} // namespace

TEST_F(PersonalControllerTest, NothingRunsBeforeTheFirstLoad)
{
    EXPECT_FALSE(controller->loaded());
    EXPECT_FALSE(newOneOff().has_value());
    // This schedule is built by hand, so the refusal comes from save itself and not from a missing
    // candidate.
    EXPECT_FALSE(controller->save(oneOff("s", at("2026-09-02", "10:00"), at("2026-09-02", "11:00"))));
    EXPECT_FALSE(controller->previewRule(weekly("r", "2026-09-01", "2026-09-30", 1)).has_value());
    // A call before the first load is refused silently: no message and no notification.
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_EQ(notifications, 0);

    controller->load();
    EXPECT_TRUE(controller->loaded());
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(busyAtNotification, QList<bool>({true, false}));
}

TEST_F(PersonalControllerTest, FailedLoadKeepsTheLoadedListsAndSaysSo)
{
    controller->load();
    ASSERT_TRUE(controller->save(*newOneOff()));
    // The row goes in by SQL, past the repository, under another user. That is enough to make the
    // next load fail.
    ASSERT_EQ(raw("INSERT INTO schedules (id, created_at, updated_at, user_id, revision, base_title, "
                  "base_start_at, base_end_at, timezone) VALUES ('z', 1, 1, 'someone-else', 1, 'x', 1, 2, 'UTC')"),
              QString());
    notifications = 0;
    controller->load();
    EXPECT_EQ(controller->message(), QStringLiteral("读取个人安排失败，你的数据没有被清空。请重试。"));
    // The schedule saved before the failure is still listed, so a failed read does not replace the
    // lists with empty ones.
    EXPECT_EQ(controller->schedules().size(), 1);
    EXPECT_TRUE(controller->loaded());
    // A failed load notifies twice, just as a successful one does.
    EXPECT_EQ(notifications, 2);
}

TEST_F(PersonalControllerTest, SavingTwiceFromTheSameCopyFailsTheSecondTime)
{
    controller->load();
    const PersonalSchedule created = *newOneOff();
    EXPECT_EQ(created.id(), "occ-1");
    EXPECT_EQ(created.start(), at("2026-09-02", "10:00"));
    ASSERT_TRUE(controller->save(created));

    // The title is given with spaces around it and comes back trimmed. The candidate already
    // carries revision 2, one above the stored copy it was prepared from.
    const std::optional<PersonalSchedule> edit =
        controller->prepare(created, "  读完一章 ", "第三章", "2026-09-02", "10:00", "2026-09-02",
                            "12:00", kZone, "active");
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->title(), "读完一章");
    EXPECT_EQ(edit->meta().revision(), 2);
    ASSERT_TRUE(controller->save(*edit));
    notifications = 0;
    // After the first save the store holds revision 2 itself, so the same candidate no longer
    // follows on from it and is refused as stale.
    EXPECT_FALSE(controller->save(*edit));
    EXPECT_EQ(controller->message(), kStale);
    // The refusal notifies once, to show the message, where a load that passes through busy
    // notifies twice.
    EXPECT_EQ(notifications, 1);
    // Preparing from the stale copy is refused the same way.
    EXPECT_FALSE(controller->prepare(created, "x", "", "2026-09-02", "10:00", "2026-09-02", "11:00",
                                     kZone, "active"));
    EXPECT_EQ(controller->message(), kStale);
    EXPECT_EQ(controller->schedules().size(), 1);
    // Reading the repository afresh shows that the refused attempts left the first edit untouched
    // on disk.
    EXPECT_EQ(repository->loadSnapshot().schedules().first(), *edit);
}

TEST_F(PersonalControllerTest, PrepareRefusesTimesThatDoNotExist)
{
    controller->load();
    // New York clocks jump from 02:00 to 03:00 on 8 March 2026, so 02:30 names no instant. The
    // message gives the date, time and zone to correct.
    EXPECT_FALSE(controller->prepare(std::nullopt, "读书", "", "2026-03-08", "02:30", "2026-03-08",
                                     "03:30", "America/New_York", "active"));
    EXPECT_EQ(controller->message(),
              QStringLiteral("2026-03-08 02:30 在 America/New_York 因夏令时不存在，请调整为明确的时间。"));
    EXPECT_FALSE(controller->prepare(std::nullopt, "读书", "", "2026-09-02", "11:00", "2026-09-02",
                                     "10:00", kZone, "active"));
    EXPECT_EQ(controller->message(), QStringLiteral("结束时间必须晚于开始时间。"));
    // Success clears the message without notifying.
    const int before = notifications;
    EXPECT_TRUE(newOneOff().has_value());
    EXPECT_FALSE(controller->message().has_value());
    EXPECT_EQ(notifications, before);
}

// An occurrence of a rule has base values written by the rule and a patch for single edits.
// Editing it fills the patch and leaves the base alone, so the rule's values can be restored by
// emptying the patch.
TEST_F(PersonalControllerTest, EditsOfAnOccurrenceBecomeSingleEdits)
{
    controller->load();
    const PersonalScheduleRule rule = commitRule();
    const PersonalSchedule first = controller->schedules().first();
    ASSERT_EQ(first.originDate(), "2026-09-07");

    const std::optional<PersonalSchedule> notes = controller->prepare(
        first, "晨跑", "带水", "2026-09-07", "07:00", "2026-09-07", "08:00", kZone, "active");
    ASSERT_TRUE(notes.has_value());
    // Title and times equal the base, so only the notes enter the patch.
    EXPECT_EQ(notes->overridePatch(), JsonObject({{"notes", "带水"}}));
    EXPECT_EQ(notes->baseNotes(), "");
    ASSERT_TRUE(controller->save(*notes));

    // The save stored a new revision, so the next edit starts from the stored copy; preparing from
    // the first one would be stale.
    const PersonalSchedule stored = *controller->schedule(first.id());
    const std::optional<PersonalSchedule> moved = controller->prepare(
        stored, "晨跑", "带水", "2026-09-07", "06:30", "2026-09-07", "08:00", kZone, "active");
    ASSERT_TRUE(moved.has_value());
    // Only the start moves, from 07:00 to 06:30, yet start, end and zone enter the patch together,
    // and the earlier notes are carried along.
    EXPECT_EQ(moved->overridePatch(),
              JsonObject({{"end_at", at("2026-09-07", "08:00")}, {"notes", "带水"},
                          {"start_at", at("2026-09-07", "06:30")}, {"timezone", kZone}}));
    EXPECT_EQ(moved->baseStart(), first.baseStart());
    EXPECT_EQ(moved->baseRuleRevision(), rule.meta().revision());
    ASSERT_TRUE(controller->save(*moved));

    // Cancel and restore: the restore writes "active" into the patch.
    ASSERT_TRUE(controller->setCancelled(*controller->schedule(first.id()), true));
    EXPECT_FALSE(controller->schedule(first.id())->active());
    ASSERT_TRUE(controller->setCancelled(*controller->schedule(first.id()), false));
    const PersonalSchedule restored = *controller->schedule(first.id());
    EXPECT_EQ(restored.overridePatch().value("status"), JsonValue("active"));
    EXPECT_EQ(restored.baseStatus(), "active");

    // Back to the rule.
    const std::optional<PersonalSchedule> reset = controller->prepareResetOverrides(restored);
    ASSERT_TRUE(reset.has_value());
    EXPECT_TRUE(reset->overridePatch().isEmpty());
    ASSERT_TRUE(controller->save(*reset));
    // The patch is already empty, so there is nothing to reset and no candidate is given.
    EXPECT_FALSE(controller->prepareResetOverrides(*controller->schedule(first.id())));
    EXPECT_EQ(controller->message(), QStringLiteral("安排已变化或没有单次修改，请重新打开。"));
}

TEST_F(PersonalControllerTest, OneOffCancelDeleteAndTheirLists)
{
    controller->load();
    const PersonalSchedule created = *newOneOff();
    ASSERT_TRUE(controller->save(created));
    ASSERT_TRUE(controller->setCancelled(*controller->schedule(created.id()), true));
    // A one-off has no rule behind it, so cancelling changes its base status and leaves the patch
    // empty, unlike an occurrence of a rule.
    EXPECT_EQ(controller->schedule(created.id())->baseStatus(), "cancelled");
    EXPECT_TRUE(controller->schedule(created.id())->overridePatch().isEmpty());
    // The clock moves on so that the deletion time cannot be mistaken for the creation time.
    clock.advance(1000);
    ASSERT_TRUE(controller->deleteSchedule(*controller->schedule(created.id())));
    EXPECT_TRUE(controller->schedules().isEmpty());
    EXPECT_FALSE(controller->schedule(created.id()));
    // Deletion is soft: the lists hide the row while the snapshot keeps it with its deletion time.
    ASSERT_EQ(controller->snapshot().schedules().size(), 1);
    EXPECT_EQ(controller->snapshot().schedules().first().meta().deletedAt(), clock.now());
    EXPECT_EQ(controller->snapshot().fingerprint(), repository->loadSnapshot().fingerprint());
}

TEST_F(PersonalControllerTest, RuleEditsStatesAndPlans)
{
    controller->load();
    const PersonalScheduleRule rule = commitRule();
    EXPECT_EQ(rule.ruleKey(), rule.id());
    EXPECT_EQ(controller->schedules().size(), 4);

    // Nothing changed: the stored rule itself, and a preview without changes.
    const std::optional<PersonalScheduleRule> same = controller->prepareRule(
        rule, " 晨跑 ", "", 1, "2026-09-01", "2026-09-30", "07:00", "08:00", 0, kZone, true);
    ASSERT_TRUE(same.has_value());
    // An edit that changes nothing keeps the revision, so it cannot make other copies stale.
    EXPECT_EQ(same->meta().revision(), rule.meta().revision());
    EXPECT_EQ(*same, rule);
    const std::optional<PersonalSchedulePlan> quiet = controller->previewRule(*same);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_FALSE(quiet->hasChanges());

    // Asking for the state the rule already has returns the rule unchanged, with no new revision.
    EXPECT_EQ(*controller->prepareRuleState(rule, false, true), rule);
    const PersonalScheduleRule off = *controller->prepareRuleState(rule, false, false);
    EXPECT_FALSE(off.enabled());
    EXPECT_EQ(off.meta().revision(), 2);
    const PersonalScheduleRule gone = *controller->prepareRuleState(rule, true, std::nullopt);
    EXPECT_EQ(gone.meta().deletedAt(), clock.now());

    // A plan gone stale in memory is refused before any write.
    const std::optional<PersonalScheduleRule> later = controller->prepareRule(
        rule, "晨跑", "", 1, "2026-09-01", "2026-09-30", "06:30", "08:00", 0, kZone, true);
    const std::optional<PersonalSchedulePlan> plan = controller->previewRule(*later);
    // Saving an unrelated one-off changes the snapshot the plan was built from. That alone
    // outdates the plan, although the rule was not touched.
    ASSERT_TRUE(controller->save(*newOneOff()));
    EXPECT_FALSE(controller->applyRulePlan(*plan));
    EXPECT_EQ(controller->message(), QStringLiteral("预览已过期，请重新读取个人安排并预览。"));

    // The disabled rule needs its choices first.
    const std::optional<PersonalSchedulePlan> disable = controller->previewRule(off);
    ASSERT_TRUE(disable.has_value());
    // A plan can be previewed with its removals undecided, but it cannot be applied until they are
    // settled.
    EXPECT_FALSE(controller->applyRulePlan(*disable));
    EXPECT_EQ(controller->message(), QStringLiteral("请先解决预览中的问题并选择每次安排的处理方式。"));

    // The same edit as the refused plan, previewed again on the current snapshot, now goes
    // through.
    const std::optional<PersonalSchedulePlan> fresh = controller->previewRule(*controller->prepareRule(
        rule, "晨跑", "", 1, "2026-09-01", "2026-09-30", "06:30", "08:00", 0, kZone, true));
    ASSERT_TRUE(controller->applyRulePlan(*fresh));
    EXPECT_EQ(controller->rule(rule.id())->startTime(), "06:30");
    EXPECT_EQ(controller->snapshot().fingerprint(), repository->loadSnapshot().fingerprint());
    // The test still holds the rule from before the applied edit, so this copy is stale.
    EXPECT_FALSE(controller->prepareRuleState(rule, false, false));
    EXPECT_EQ(controller->message(), QStringLiteral("周期规则已变化或已删除，请重新打开。"));
}

TEST_F(PersonalControllerTest, PreviewWhileAWriteRunsGivesNothing)
{
    controller->load();
    const PersonalScheduleRule candidate = weekly("r-x", "2026-09-01", "2026-09-30", 1);
    // Stays empty unless the slot runs during the write, so comparing it with false also proves
    // that the preview was attempted.
    std::optional<bool> previewed;
    QObject::connect(controller.get(), &PersonalScheduleController::changed, [&] {
        // The slot runs inside save, while busy is true. The second condition limits it to one
        // attempt.
        if (controller->busy() && !previewed)
            previewed = controller->previewRule(candidate).has_value();
    });
    ASSERT_TRUE(controller->save(*newOneOff()));
    EXPECT_EQ(previewed, false);
    EXPECT_FALSE(controller->message().has_value());
}

TEST_F(PersonalControllerTest, AClosedWriteGateShowsTheFixedSentences)
{
    useImportRules({{"晨跑", "晨跑", 1, "2026-09-01", "2026-09-30"}});
    // The new controller is built after the import rules are set. The fixture's counters are not
    // connected to it.
    controller = std::make_unique<PersonalScheduleController>(*repository, kOwner, clock, ids);
    controller->load();
    // Everything is prepared while writes are open, so the failures below come from the writes
    // alone.
    const PersonalSchedule created = *newOneOff();
    const PersonalSchedulePlan plan =
        *controller->previewRule(weekly("r-x", "2026-09-01", "2026-09-30", 1));
    const PersonalScheduleImportPlan import = *controller->previewImport(nullptr, "个人安排.xlsx");

    QStringList lines;
    capturedLines = &lines;
    QLoggingCategory::setFilterRules(QStringLiteral("velorin.personal.debug=true"));
    // Up to the point where the handler is restored only EXPECT is used: a fatal assertion would
    // return early and leave the handler installed.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    DataSpaceStore::pauseWrites(db);
    EXPECT_FALSE(controller->save(created));
    EXPECT_EQ(controller->message(), QStringLiteral("保存个人安排失败，请重试。"));
    EXPECT_FALSE(controller->applyRulePlan(plan));
    EXPECT_EQ(controller->message(), QStringLiteral("保存周期安排失败，请重试。"));
    EXPECT_FALSE(controller->applyImportPlan(import));
    EXPECT_EQ(controller->message(), QStringLiteral("保存导入安排失败，本次导入没有写入，请重试。"));
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // The pointer refers to a list local to this test, so it is cleared before that list goes out
    // of scope.
    capturedLines = nullptr;

    // Operation and error type only: no SQLite text, no user data.
    EXPECT_EQ(lines, QStringList({"Personal schedule write failed (SqliteError).",
                                  "Personal schedule rule write failed (SqliteError).",
                                  "Personal schedule import failed (SqliteError)."}));
    EXPECT_TRUE(controller->schedules().isEmpty());
    EXPECT_TRUE(controller->rules().isEmpty());

    DataSpaceStore::resumeWrites(db);
    // The same import plan still applies after the writes resume, so the three failed attempts did
    // not outdate it.
    ASSERT_TRUE(controller->applyImportPlan(import));
    EXPECT_EQ(controller->rules().size(), 1);
    EXPECT_EQ(controller->snapshot().fingerprint(), import.resultSnapshot.fingerprint());
}

TEST_F(PersonalControllerTest, AfterDisposeNothingRunsAndNobodyIsTold)
{
    controller->load();
    // Prepared before the disposal, so the refusal below is about the disposed controller and not
    // about a missing candidate.
    const PersonalSchedule created = *newOneOff();
    notifications = 0;
    controller->dispose();
    EXPECT_FALSE(controller->loaded());
    EXPECT_FALSE(controller->save(created));
    controller->load();
    EXPECT_FALSE(controller->loaded());
    EXPECT_FALSE(newOneOff().has_value());
    EXPECT_EQ(notifications, 0);
    // The table itself is counted, because the lists of a disposed controller could not show a
    // write that slipped through.
    EXPECT_EQ(count("schedules"), 0);
}
