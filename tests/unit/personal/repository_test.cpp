/*
 * Tests a SQLite-backed repository that stores personal schedules, weekly rules and import plans.
 * The usual path is to build a rule, turn it into a plan with preview at the time the fixture's
 * clock shows, commit the plan, then read the result back by snapshot, count or raw SQL. A plan is
 * bound to the snapshot it was made from, so the tests put writes, clock steps or altered plan
 * copies between preview and commit and expect a certain refusal text. Temporary triggers and a
 * paused write gate make the database itself fail, to show that a commit is stored whole or not at
 * all.
 */
#include "domain/personal/personal_schedule_engine.h"
#include "personal_space.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Refusals are compared by their whole text, because several checks can refuse the same call and
// the text shows which one did.
const QString kRepositoryStale = QStringLiteral("个人安排已变化或已删除，请重新打开。");
const QString kRuleOwner = QStringLiteral("个人安排与周期规则的归属不匹配。");
const QString kExpired = QStringLiteral("预览已过期，请重新读取个人安排并预览。");
const QString kStarted = QStringLiteral("预览期间有安排已经开始，请重新预览以保留历史。");
const QString kGuard = QStringLiteral("Data space is inactive or owner mismatch");

// Goes through the row map so that a test can change a column by its name. The extra columns are
// inserted last, so one that names revision or updated_at replaces the value set here.
PersonalScheduleRule revisedRule(const PersonalScheduleRule& rule, qint64 now,
                                 std::initializer_list<RowMap::Entry> columns = {})
{
    RowMap row = rule.toMap();
    row.insert("revision", rule.meta().revision() + 1);
    row.insert("updated_at", now);
    for (const auto& [key, value] : columns)
        row.insert(key, value);
    return PersonalScheduleRule::fromMap(row);
}

// Builds the copy that save accepts next: a row at revision 1 yields revision 2. A second copy
// made from the same object is stale once the first is saved.
PersonalSchedule next(const PersonalSchedule& schedule, qint64 now)
{
    return schedule.withMeta(schedule.meta().revised(now));
}

class PersonalRepositoryTest : public PersonalSpace {
protected:
    // A September Monday rule at 07:00-08:00, committed as a new rule.
    PersonalScheduleSnapshot commitSeptember()
    {
        repository->applyRulePlan(preview(september));
        // Read back from the database, so that later edits start from the stored rows and not from
        // the plan.
        return repository->loadSnapshot();
    }

    QString failure(const std::function<void()>& fn) { return errorText(fn); }

    // 1 September 2026 is a Tuesday, so the Mondays are the 7th, 14th, 21st and 28th: the four
    // occurrences that the tests count on.
    const PersonalScheduleRule september = weekly("r-1", "2026-09-01", "2026-09-30", 1);
};

} // namespace

TEST_F(PersonalRepositoryTest, LoadReadsEveryRowInIdOrderAndRefusesForeignRows)
{
    EXPECT_TRUE(repository->loadSnapshot().schedules().isEmpty());
    // b is saved before a so that insertion order and id order differ.
    repository->save(oneOff("b", at("2026-09-02", "10:00"), at("2026-09-02", "11:00")));
    repository->save(oneOff("a", at("2026-09-03", "10:00"), at("2026-09-03", "11:00")));
    const PersonalSchedule c = oneOff("c", at("2026-09-04", "10:00"), at("2026-09-04", "11:00"));
    repository->save(c);
    // A deletion is saved like an edit, with the next revision. The row stays, and the snapshot
    // lists it as not live.
    repository->save(c.withMeta(c.meta().revised(5).withDeletedAt(5)));
    const PersonalScheduleSnapshot snapshot = repository->loadSnapshot();
    QStringList order;
    for (const PersonalSchedule& s : snapshot.schedules())
        order.append(s.id());
    EXPECT_EQ(order, QStringList({"a", "b", "c"}));
    EXPECT_FALSE(snapshot.schedules().last().meta().isLive());

    // Raw SQL gets past the owner check in save. One foreign row refuses the whole load, including
    // the three rows that do belong here.
    ASSERT_EQ(raw("INSERT INTO schedules (id, created_at, updated_at, user_id, revision, base_title, "
                  "base_start_at, base_end_at, timezone) VALUES ('z', 1, 1, 'someone-else', 1, 'x', 1, 2, 'UTC')"),
              QString());
    EXPECT_EQ(failure([&] { repository->loadSnapshot(); }),
              QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
}

TEST_F(PersonalRepositoryTest, SaveChecksTheStoredRowInsideItsTransaction)
{
    const PersonalSchedule fresh = oneOff("s-1", at("2026-09-02", "10:00"), at("2026-09-02", "11:00"));
    repository->save(fresh);
    const PersonalSchedule edit = next(fresh, 10);
    repository->save(edit);
    // A second save from the same copy: the stored revision is no longer one less.
    EXPECT_EQ(failure([&] { repository->save(edit); }), kRepositoryStale);
    // Made from revision 1, this copy also carries revision 2, which is already stored; save now
    // accepts only 3.
    EXPECT_EQ(failure([&] { repository->save(next(fresh, 11)); }), kRepositoryStale);
    EXPECT_EQ(failure([&] { repository->save(occurrence("s-2", "r-1", "2026-09-07", 1, 2)); }),
              QStringLiteral("新个人安排信息无效，周期实例需从规则预览生成。"));
    // Another owner's schedule.
    const PersonalSchedule theirs = fresh.withMeta(RecordMeta("s-3", 1, 1, 1, QStringLiteral("x")));
    EXPECT_EQ(failure([&] { repository->save(theirs); }),
              QStringLiteral("个人安排不属于当前数据空间，请重新打开。"));
    // None of the four refusals added a row or raised the revision, which is still 2 from the
    // first edit.
    EXPECT_EQ(repository->loadSnapshot().schedules().size(), 1);
    EXPECT_EQ(repository->loadSnapshot().schedules().first().meta().revision(), 2);
}

// An occurrence is checked against its rule's row as well as its own. Each part uses a different
// occurrence, so that an earlier save cannot make a later copy stale and hide the refusal under
// test.
TEST_F(PersonalRepositoryTest, OccurrenceSaveNeedsItsRuleOfTheSameOwnerAndRevision)
{
    const PersonalScheduleSnapshot stored = commitSeptember();
    const PersonalSchedule first = stored.schedules().first();
    // A single edit of a generated occurrence.
    repository->save(next(first, 10).withPatch({{"notes", "带水"}}));
    EXPECT_EQ(repository->loadSnapshot().schedules().first().notes(), "带水");

    // An occurrence built from a rule revision the rule never reached.
    const PersonalSchedule second = stored.schedules().at(1);
    // The rule is still at revision 1, so an occurrence that claims revision 3 cannot have come
    // from it.
    ASSERT_EQ(raw("UPDATE schedules SET base_rule_revision = 3 WHERE id = ?", {second.id()}), QString());
    // Read from the altered row so that its base values agree with the store; only the comparison
    // with the rule is left to fail.
    const PersonalSchedule ahead = PersonalSchedule::fromMap(
        *db.queryOne("SELECT * FROM schedules WHERE id = ?", {second.id()}));
    EXPECT_EQ(failure([&] { repository->save(next(ahead, 10).withPatch({{"notes", "x"}})); }), kRuleOwner);

    // An occurrence whose rule row belongs to someone else (a damaged file).
    ASSERT_EQ(raw("DROP TRIGGER schedule_rules_identity_immutable"), QString());
    ASSERT_EQ(raw("UPDATE schedule_rules SET user_id = 'someone-else'"), QString());
    // This occurrence still names rule revision 1, which matches, so the owner alone causes the
    // refusal.
    const PersonalSchedule third = stored.schedules().at(2);
    EXPECT_EQ(failure([&] { repository->save(next(third, 10).withPatch({{"notes", "x"}})); }), kRuleOwner);
}

TEST_F(PersonalRepositoryTest, RulePlanWritesTheRuleBeforeItsOccurrences)
{
    logWrites();
    const PersonalSchedulePlan plan = preview(september);
    repository->applyRulePlan(plan);
    // The rule comes first because the occurrences carry its id; the four Mondays follow as one
    // insert each.
    EXPECT_EQ(writeLog(), QStringList({"rule insert", "schedule insert", "schedule insert",
                                       "schedule insert", "schedule insert"}));
    const PersonalScheduleSnapshot stored = repository->loadSnapshot();
    // Equal fingerprints show that the store holds the plan's rule and schedules and nothing else.
    EXPECT_EQ(stored.fingerprint(), PersonalScheduleSnapshot({plan.rule()}, plan.schedules()).fingerprint());
}

TEST_F(PersonalRepositoryTest, RulePlanWithoutRuleChangeWritesOnlyItsSchedules)
{
    const PersonalScheduleSnapshot stored = commitSeptember();
    // A future occurrence lost outside the app comes back; the rule itself is unchanged.
    ASSERT_EQ(raw("DELETE FROM schedules WHERE origin_date = '2026-09-21'"), QString());
    // Started only now, so that the first commit and the raw delete stay out of the log.
    logWrites();
    const PersonalSchedulePlan plan = preview(september);
    // The rule is previewed at its stored revision, so the single change is the gap on 21
    // September; the other three Mondays already match.
    ASSERT_FALSE(plan.ruleChanged());
    ASSERT_EQ(plan.changes().size(), 1);
    repository->applyRulePlan(plan);
    EXPECT_EQ(writeLog(), QStringList({"schedule insert"}));
    EXPECT_EQ(repository->loadSnapshot().rules().first(), stored.rules().first());
}

TEST_F(PersonalRepositoryTest, AnyChangeSincePreviewMakesTheRulePlanStale)
{
    commitSeptember();
    const PersonalSchedulePlan plan = preview(revisedRule(september, clock.now(), {{"start_time", "06:00"}}));
    ASSERT_TRUE(plan.valid());
    // An unrelated one-off written meanwhile.
    repository->save(oneOff("other", at("2026-09-20", "10:00"), at("2026-09-20", "11:00")));
    // The one-off belongs to no rule, yet it is enough to refuse the plan: the commit depends on
    // the whole snapshot and not just on the rows it would write.
    EXPECT_EQ(failure([&] { repository->applyRulePlan(plan); }), kExpired);
    EXPECT_EQ(repository->loadSnapshot().rules().first().meta().revision(), 1);
}

TEST_F(PersonalRepositoryTest, AnOccurrenceThatStartedMeanwhileRefusesTheCommit)
{
    commitSeptember();
    // One hour before that day's occurrence. The one of 7 September is already past, so the plan's
    // first change is the 14th.
    clock.set(at("2026-09-14", "06:00"));
    const PersonalSchedulePlan plan = preview(revisedRule(september, clock.now(), {{"end_time", "08:30"}}));
    ASSERT_TRUE(plan.valid());
    ASSERT_EQ(plan.changes().first().after.originDate(), "2026-09-14");
    clock.set(at("2026-09-14", "07:00")); // 14 September starts exactly now
    EXPECT_EQ(failure([&] { repository->applyRulePlan(plan); }), kStarted);
    // The same plan one minute before the start goes through, so the refusal neither used up the
    // plan nor changed the store.
    clock.set(at("2026-09-14", "06:59"));
    repository->applyRulePlan(plan);
    EXPECT_EQ(repository->loadSnapshot().rules().first().endTime(), "08:30");
}

// The check for started occurrences protects stored history. A new rule has none, so its
// occurrences of 7 to 28 September are written even in mid-October.
TEST_F(PersonalRepositoryTest, ABrandNewRuleMayHaveOccurrencesThatStartedMeanwhile)
{
    const PersonalSchedulePlan plan = preview(september);
    clock.set(at("2026-10-15", "00:00")); // every occurrence lies between preview and commit
    repository->applyRulePlan(plan);
    EXPECT_EQ(count("schedules"), 4);
}

TEST_F(PersonalRepositoryTest, RulePlanRefusals)
{
    commitSeptember();
    // The batch row goes in before the rule names it. These raw writes leave the rule's revision
    // at 1.
    ASSERT_EQ(raw("INSERT INTO personal_import_batches VALUES ('batch-1', 1, 'a.xlsx', 'h', 'd', 1, 's')"), QString());
    ASSERT_EQ(raw("UPDATE schedule_rules SET import_batch_id = 'batch-1'"), QString());
    const PersonalScheduleRule imported = repository->loadSnapshot().rules().first();

    // The edit drops the import source.
    RowMap dropped = revisedRule(imported, clock.now(), {{"start_time", "06:00"}}).toMap();
    // revisedRule carries the import source over from the row, so it has to be set to null by
    // hand.
    dropped.insert("import_batch_id", QVariant());
    const PersonalSchedulePlan sourceless = preview(PersonalScheduleRule::fromMap(dropped));
    // The preview accepts the missing source; the refusal comes only at the commit.
    ASSERT_TRUE(sourceless.valid());
    EXPECT_EQ(failure([&] { repository->applyRulePlan(sourceless); }),
              QStringLiteral("规则编辑不能修改导入来源，请重新预览。"));

    // Not valid: an occurrence waits for its removal choice.
    const PersonalSchedulePlan undecided = preview(revisedRule(imported, clock.now(), {{"enabled", qint64(0)}}));
    ASSERT_FALSE(undecided.pendingRemovals().isEmpty());
    EXPECT_EQ(failure([&] { repository->applyRulePlan(undecided); }),
              QStringLiteral("请先解决预览中的问题并选择每次安排的处理方式。"));

    // A plan whose rows were changed after the preview.
    const PersonalSchedulePlan good = preview(revisedRule(imported, clock.now(), {{"title", "慢跑"}}));
    QList<PersonalScheduleChange> changes = good.changes();
    // Only the change list gets the altered notes. The schedule list keeps the previewed ones, so
    // the two no longer agree.
    changes.last().after = changes.last().after.withPatch({{"notes", "伪造"}});
    const PersonalSchedulePlan forged(good.rule(), good.snapshot(), good.schedules(), changes,
                                      good.preparedAt(), {}, {}, {}, good.ruleChanged());
    EXPECT_EQ(failure([&] { repository->applyRulePlan(forged); }),
              QStringLiteral("预览内容无效，请重新生成。"));
    // Compares the stored rule with the one read before the three attempts, so a write by any of
    // them would show.
    EXPECT_EQ(repository->loadSnapshot().rules().first(), imported);
}

TEST_F(PersonalRepositoryTest, TooFewIdsInThePlanRefuseTheCommit)
{
    const PersonalSchedulePlan plan = preview(september);
    QList<PersonalScheduleChange> changes = plan.changes();
    // The last entry leaves both lists, so they still agree with each other, unlike in the forged
    // plan above. What is wrong is the number: four Mondays, three occurrences.
    changes.removeLast();
    QList<PersonalSchedule> schedules = plan.schedules();
    schedules.removeLast();
    const PersonalSchedulePlan shortened(plan.rule(), plan.snapshot(), schedules, changes,
                                         plan.preparedAt(), {}, {}, {}, true);
    EXPECT_EQ(failure([&] { repository->applyRulePlan(shortened); }),
              QStringLiteral("预览内容不完整，请重新生成。"));
    EXPECT_EQ(count("schedule_rules"), 0);
}

TEST_F(PersonalRepositoryTest, AFailureAtTheLastOccurrenceRollsEverythingBack)
{
    // RAISE(ABORT) undoes only the failing statement and leaves an open transaction open. The rule
    // and the earlier occurrences disappear only if the repository rolls back itself.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.schedules "
                           "WHEN NEW.origin_date = '2026-09-28' BEGIN SELECT RAISE(ABORT, 'disk gone'); END;"));
    EXPECT_THROW(repository->applyRulePlan(preview(september)), SqliteError);
    EXPECT_EQ(count("schedule_rules"), 0);
    EXPECT_EQ(count("schedules"), 0);
}

TEST_F(PersonalRepositoryTest, AClosedWriteGateFailsEveryWriteAsADatabaseError)
{
    const PersonalSchedulePlan plan = preview(september);
    DataSpaceStore::pauseWrites(db);
    // EXPECT_THROW would check the type alone. The catch also fixes the message, and FAIL covers a
    // commit that returns normally.
    try {
        repository->applyRulePlan(plan);
        FAIL() << "the gate let a write through";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.message(), kGuard);
    }
    EXPECT_THROW(repository->save(oneOff("s", 1, 2)), SqliteError);
    EXPECT_EQ(count("schedule_rules"), 0);
    // The gate stops writes only; loading still works while it is closed.
    EXPECT_NO_THROW(repository->loadSnapshot());
}

TEST_F(PersonalRepositoryTest, ImportPlanWritesBatchRulesAndSchedulesOrNothing)
{
    // The first rule gives four Mondays in September, the second the Wednesdays 2 and 9 September:
    // the six occurrences named in the summary below.
    useImportRules({{"晨跑", "晨跑", 1, "2026-09-01", "2026-09-30"},
                    {"夜读", "夜读", 3, "2026-09-01", "2026-09-15", "21:00", "22:00"}});
    const auto prepareImport = [&] {
        auto service = repository->importServices()([this] { return clock.now(); },
                                                    [this] { return ids.newId(); }, kOwner);
        return service->prepare(repository->loadSnapshot(), nullptr, QStringLiteral("个人安排.xlsx"), {});
    };

    // Failure at the last schedule: no batch, no rule, no schedule.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.schedules "
                           "WHEN NEW.origin_date = '2026-09-09' BEGIN SELECT RAISE(ABORT, 'disk gone'); END;"));
    const PersonalScheduleImportPlan plan = prepareImport();
    ASSERT_TRUE(plan.valid());
    // The trigger has to hit the last schedule. On an earlier one the failure would leave some
    // rows untried and prove less about the rollback.
    ASSERT_EQ(plan.scheduleChanges.last().after.originDate(), "2026-09-09");
    EXPECT_THROW(repository->applyImportPlan(plan), SqliteError);
    // Counts cannot be negative, so a sum of zero means that each table is empty.
    EXPECT_EQ(count("personal_import_batches") + count("schedule_rules") + count("schedules"), 0);
    // Has to go before the commit below, which inserts the same 9 September row.
    db.exec(QStringLiteral("DROP TRIGGER temp.fail_last"));

    // Ids: one missing, one left over.
    PersonalScheduleImportPlan missing = plan;
    missing.generatedIds.removeLast();
    EXPECT_EQ(failure([&] { repository->applyImportPlan(missing); }),
              QStringLiteral("导入预览内容不完整，请重新预览。"));
    PersonalScheduleImportPlan extra = plan;
    extra.generatedIds.append(QStringLiteral("spare"));
    EXPECT_EQ(failure([&] { repository->applyImportPlan(extra); }),
              QStringLiteral("导入预览内容无效，请重新预览。"));

    // The untouched plan still commits after three failed attempts, so none of them changed the
    // stored state.
    repository->applyImportPlan(plan);
    EXPECT_EQ(count("personal_import_batches"), 1);
    // The batch is dated with the time the plan was prepared, not with the time of the commit.
    EXPECT_EQ(*db.queryOne("SELECT id, created_at, file_name, file_hash, normalized_digest, "
                           "template_version, summary FROM personal_import_batches"),
              (RowMap{{"id", plan.batchId}, {"created_at", plan.preparedAt},
                      {"file_name", QStringLiteral("个人安排.xlsx")}, {"file_hash", QStringLiteral("hash-of-file")},
                      {"normalized_digest", QStringLiteral("digest-of-rows")}, {"template_version", qint64(1)},
                      {"summary", QStringLiteral("规则 2 条\n安排 6 次")}}));
    EXPECT_EQ(repository->loadSnapshot().fingerprint(), plan.resultSnapshot.fingerprint());

    // The same import again: stale against the new rows.
    EXPECT_EQ(failure([&] { repository->applyImportPlan(plan); }),
              QStringLiteral("导入预览已过期，请重新读取个人安排并预览。"));
}

// No import rules are set up here, so the plan is empty. Its commit must neither fail nor record a
// batch.
TEST_F(PersonalRepositoryTest, ImportPlanWithoutChangesWritesNothing)
{
    auto service = repository->importServices()([this] { return clock.now(); },
                                                [this] { return ids.newId(); }, kOwner);
    const PersonalScheduleImportPlan plan = service->prepare(repository->loadSnapshot(), nullptr,
                                                             QStringLiteral("空.xlsx"), {});
    ASSERT_FALSE(plan.hasChanges());
    repository->applyImportPlan(plan);
    EXPECT_EQ(count("personal_import_batches"), 0);
}
