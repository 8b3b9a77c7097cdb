// The personal schedule import planner, and its plans committed into a real space.

#include "domain/imports/personal_schedule_import_planner.h"
#include "models/imports/personal_schedule_import.h"
#include "personal_space.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// draftOf lists its nine cell values in this order, so a column moved here has to move there too.
const QStringList kColumns{"rule_key",   "title",    "weekday",        "valid_from", "valid_until",
                           "start_time", "end_time", "end_day_offset", "notes"};

// One rule row, held as text so that malformed cells can be passed through unchanged. The default
// range runs three whole weeks, Monday 2026-09-07 to Sunday 2026-09-27, so any weekday occurs
// three times in it. Tests use designated initialisers, which C++ requires in declaration order,
// so reordering fields can break them.
struct Row {
    QString key;
    QString title = QStringLiteral("晨跑");
    QString weekday = QStringLiteral("1");
    QString from = QStringLiteral("2026-09-07");
    QString until = QStringLiteral("2026-09-27");
    QString start = QStringLiteral("07:00");
    QString end = QStringLiteral("08:00");
    QString offset = QStringLiteral("0");
    QString notes;
};

// Builds the draft directly, with the template type, template version and zone on metadata rows 2
// to 4. The "hash" text is the same for every draft, so two drafts can differ only in their rule
// rows and zone.
std::shared_ptr<const PersonalScheduleImportDraft> draftOf(const QList<Row>& rows,
                                                           const QString& zone = QStringLiteral("Asia/Shanghai"))
{
    const QStringList meta{"key", "value"};
    QList<ImportRow> ruleRows;
    // Rule rows are numbered from 2, as if below a heading row. Issue texts quote this number, so
    // the third Row of a test is reported as row 4.
    int line = 2;
    for (const Row& r : rows)
        ruleRows.append(ImportRow(line++, kColumns,
                                  {r.key, r.title, r.weekday, r.from, r.until, r.start, r.end, r.offset, r.notes}));
    return std::make_shared<const PersonalScheduleImportDraft>(
        "hash",
        QList<ImportRow>{ImportRow(2, meta, {"template_type", "schedule"}), ImportRow(3, meta, {"template_version", "1"}),
                         ImportRow(4, meta, {"timezone", zone})},
        ruleRows, QList<ImportIssue>{});
}

class PersonalImportPlannerTest : public PersonalSpace {
protected:
    // Plans against the current database contents unless a base snapshot is given. Clock and ids
    // are read live from the fixture, whereas replay feeds back the ones a plan recorded.
    PersonalScheduleImportPlan plan(const std::shared_ptr<const PersonalScheduleImportDraft>& draft,
                                    const PersonalRemovalChoices& choices = {},
                                    const std::optional<PersonalScheduleSnapshot>& base = std::nullopt)
    {
        PersonalScheduleImportPlanner planner([this] { return clock.now(); }, [this] { return ids.newId(); },
                                              kOwner);
        return planner.prepare(base ? *base : real->loadSnapshot(), draft, QStringLiteral("个人安排.xlsx"), choices);
    }

    // The same plan again with its own clock value and ids.
    static PersonalScheduleImportPlan replay(const PersonalScheduleImportPlan& original,
                                             const PersonalRemovalChoices& choices)
    {
        // Each request takes the next recorded id in order. QList::value returns an empty string
        // past the end, so a replay that asks for more ids than were recorded gets empty ones
        // instead of an assertion.
        qsizetype next = 0;
        PersonalScheduleImportPlanner planner([&] { return original.preparedAt; },
                                              [&] { return original.generatedIds.value(next++); }, kOwner);
        // The recorded base snapshot is used and not the database, so writes made since the plan
        // don't affect the replay.
        return planner.prepare(original.baseSnapshot, original.importDraft, original.fileName, choices);
    }

    void SetUp() override
    {
        // The base SetUp has to run first because it opens db. The inherited repository has the
        // fake import services; this second one over the same database gets the real planner.
        PersonalSpace::SetUp();
        real = std::make_unique<SqlitePersonalScheduleRepository>(db, kOwner, clock,
                                                                   PersonalScheduleImportPlanner::factory());
    }

    std::unique_ptr<SqlitePersonalScheduleRepository> real;
};

} // namespace

TEST_F(PersonalImportPlannerTest, NewRulesAreExpandedAndCommitted)
{
    // The range holds three Mondays (7, 14 and 21 September) for run and three Wednesdays (9, 16
    // and 23) for gym, hence six candidates and six new schedules.
    const PersonalScheduleImportPlan first =
        plan(draftOf({{.key = "run"}, {.key = "gym", .title = "健身", .weekday = "3", .notes = " 带毛巾 "}}));
    ASSERT_TRUE(first.valid()) << first.issues.join('\n').toStdString();
    // The batch id is the first id drawn, so a replay that hands the ids out in order gives the
    // batch the same one.
    EXPECT_EQ(first.generatedIds.first(), first.batchId);
    ASSERT_EQ(first.ruleChanges.size(), 2);
    EXPECT_EQ(first.ruleChanges[0].after.ruleKey(), "gym"); // rule_key order
    // The spaces around the cell text are trimmed, so the second file below, whose notes have
    // none, counts as unchanged.
    EXPECT_EQ(first.ruleChanges[0].after.notes(), "带毛巾");
    EXPECT_EQ(first.ruleChanges[0].after.importBatchId(), first.batchId);
    EXPECT_EQ(first.candidateCount, 6);
    EXPECT_EQ(first.summary(), "规则：新增 2，更新 0，不变 0，已删除跳过 0\n安排：新增 6，更新 0，取消 0，已删除保留 0");
    EXPECT_EQ(replay(first, {}).decisionDigest(), first.decisionDigest());

    real->applyImportPlan(first);
    EXPECT_EQ(count("schedule_rules"), 2);
    EXPECT_EQ(count("schedules"), 6);
    EXPECT_EQ(count("personal_import_batches"), 1);

    // The same file again changes nothing and writes no batch.
    const PersonalScheduleImportPlan again =
        plan(draftOf({{.key = "run"}, {.key = "gym", .title = "健身", .weekday = "3", .notes = "带毛巾"}}));
    ASSERT_TRUE(again.valid());
    EXPECT_FALSE(again.hasChanges());
    EXPECT_EQ(again.unchangedRules, 2);
    real->applyImportPlan(again);
    EXPECT_EQ(count("personal_import_batches"), 1);

    // Another zone updates both rules and re-times their future occurrences.
    const PersonalScheduleImportPlan moved =
        plan(draftOf({{.key = "run"}, {.key = "gym", .title = "健身", .weekday = "3", .notes = "带毛巾"}}, "Asia/Tokyo"));
    ASSERT_TRUE(moved.valid());
    // Seven o'clock in Tokyo comes one hour before seven in Shanghai, so the wall times stay and
    // all six instants shift. With the clock at 1 September, none of the six has passed yet.
    EXPECT_EQ(moved.updatedRules(), 2);
    EXPECT_EQ(moved.updatedSchedules(), 6);
}

TEST_F(PersonalImportPlannerTest, RowChecks)
{
    // Rows 2 to 7 each hold at least one error. Rows 8 and 9 are accepted edge cases: 22:00 to
    // 06:00 with offset 1, and a range of exactly ten years, one day shorter than the refused
    // range in row 6.
    const PersonalScheduleImportPlan checked = plan(draftOf({
        {.key = "a", .weekday = "8", .offset = ""},
        {.key = "a", .title = "", .from = "2026-9-7", .until = "2026-13-01"},
        {.key = "b", .start = "7:00", .end = "25:00"},
        {.key = "c", .start = "09:00", .end = "08:00"},
        {.key = "d", .from = "2026-09-07", .until = "2036-09-08"},
        {.key = "e", .from = "2026-09-07", .until = "2026-09-06"},
        {.key = "ok", .start = "22:00", .end = "06:00", .offset = "1"},
        {.key = "ten", .from = "2026-09-07", .until = "2036-09-07"},
    }));
    // Issues come by row and then by column. Row 3 counts as a duplicate although row 2 is itself
    // refused, and the unreadable times in row 4 give no further issue about their order.
    EXPECT_EQ(checked.issues, (QStringList{
                                  "个人安排 · 第 2 行 · weekday：星期必须为 1–7 的整数。",
                                  "个人安排 · 第 2 行 · end_day_offset：请填整数 0（当天）或 1（次日）。",
                                  "个人安排 · 第 3 行 · rule_key：当前个人数据空间内的规则编号重复。",
                                  "个人安排 · 第 3 行 · title：安排名称需为 1–120 字。",
                                  "个人安排 · 第 3 行 · valid_from：开始日期须为有效的 YYYY-MM-DD 文本。",
                                  "个人安排 · 第 3 行 · valid_until：结束日期须为有效的 YYYY-MM-DD 文本。",
                                  "个人安排 · 第 4 行 · start_time：开始时间须为 HH:mm 文本，使用 24 小时制。",
                                  "个人安排 · 第 4 行 · end_time：结束时间须为 HH:mm 文本，使用 24 小时制。",
                                  "个人安排 · 第 5 行 · end_time：同日结束须晚于开始；跨夜请将 end_day_offset 设为 1。",
                                  "个人安排 · 第 6 行 · valid_until：每条周期规则的日期范围最多 10 年。",
                                  "个人安排 · 第 7 行 · valid_until：结束日期不能早于开始日期。",
                              }));
    // One bad row blocks the whole file: rows 8 and 9 have no issue of their own, yet they produce
    // no changes and the result equals the base.
    EXPECT_TRUE(checked.ruleChanges.isEmpty());
    EXPECT_EQ(checked.resultSnapshot.fingerprint(), checked.baseSnapshot.fingerprint());

    const PersonalScheduleImportPlan empty = plan(draftOf({}));
    EXPECT_EQ(empty.issues, QStringList{"个人安排 · 第 2 行 · rule_key：没有可导入的周期规则。"});

    QList<Row> many;
    // This is one row over the limit. Every weekday is bad as well, but only the limit is
    // reported, not 2,001 further issues.
    for (int i = 0; i < 2001; ++i)
        many.append({.key = QString::number(i), .weekday = "x"});
    EXPECT_EQ(plan(draftOf(many)).issues, QStringList{"个人安排 · 第 1 行 · 行数：超过 2,000 条数据行，请拆分文件。"});

    const PersonalScheduleImportPlan badMeta = plan(draftOf({{.key = "a"}}, "Mars/Base"));
    EXPECT_EQ(badMeta.issues,
              QStringList{"模板信息 · 第 4 行 · value：请填写有效的 IANA 时区，例如 Asia/Shanghai。"});
    EXPECT_TRUE(badMeta.ruleChanges.isEmpty());
}

TEST_F(PersonalImportPlannerTest, StoredRulesDeletedDisabledAndRemovalChoices)
{
    // run: a stored Monday rule for September with its occurrences; old: a deleted rule.
    real->applyImportPlan(plan(draftOf({{.key = "run", .until = "2026-09-30"}, {.key = "old"}})));
    const PersonalScheduleSnapshot stored = real->loadSnapshot();
    const PersonalScheduleRule old = *std::find_if(stored.rules().begin(), stored.rules().end(),
                                                    [](const PersonalScheduleRule& r) { return r.ruleKey() == "old"; });
    // The statement marks only the rule row, not its occurrences. An empty text from raw means
    // that SQLite accepted the update.
    ASSERT_EQ(raw(QStringLiteral("UPDATE schedule_rules SET deleted_at = 5, revision = revision + 1 WHERE id = ?"),
                  {old.id()}),
              QString());

    // Moving run to Tuesdays leaves its four future Monday occurrences pending.
    const PersonalScheduleImportPlan moved =
        plan(draftOf({{.key = "run", .weekday = "2", .until = "2026-09-30"}, {.key = "old", .title = "旧"}}));
    EXPECT_TRUE(moved.issues.isEmpty()) << moved.issues.join('\n').toStdString();
    // The file also gives old a new title, but a deleted rule is neither updated nor restored,
    // only counted and named in a warning.
    EXPECT_EQ(moved.skippedDeletedRules, 1);
    EXPECT_TRUE(moved.warnings.contains("第 3 行「old」已删除，本次跳过，不恢复规则或安排。"));
    // These are the Mondays 7, 14, 21 and 28 September. They raise no issue, yet the plan isn't
    // valid while they have no choice.
    ASSERT_EQ(moved.pendingRemovals.size(), 4);
    EXPECT_FALSE(moved.valid());

    PersonalRemovalChoices choices;
    for (const PersonalSchedule& pending : moved.pendingRemovals)
        choices.insert(pending.id(), PersonalRemovalChoice::cancel);
    // This replaces the cancel just stored for the first id, which leaves one keep and three
    // cancels.
    choices.insert(moved.pendingRemovals.first().id(), PersonalRemovalChoice::keep);
    const PersonalScheduleImportPlan chosen = replay(moved, choices);
    ASSERT_TRUE(chosen.valid()) << chosen.issues.join('\n').toStdString();
    // The replay reuses the recorded ids, so the batch id stays the same, while the choices change
    // the digest.
    EXPECT_EQ(chosen.batchId, moved.batchId);
    EXPECT_EQ(chosen.cancelledSchedules(), 3);
    EXPECT_NE(chosen.decisionDigest(), moved.decisionDigest());

    // A choice for an occurrence that is not pending.
    PersonalRemovalChoices stale = choices;
    // The four proper choices are still in the map, so the single issue comes from the unknown id
    // alone.
    stale.insert(QStringLiteral("gone"), PersonalRemovalChoice::keep);
    EXPECT_EQ(replay(moved, stale).issues,
              QStringList{"预览 · 第 1 行 · 移出范围处理：移出范围的安排已经变化，请重新预览并选择。"});

    real->applyImportPlan(chosen);
    EXPECT_EQ(count("personal_import_batches"), 2);
}

TEST_F(PersonalImportPlannerTest, ACommitReplaysThePlanAndRefusesAnyDifference)
{
    const PersonalScheduleImportPlan preview = plan(draftOf({{.key = "run"}}));
    ASSERT_TRUE(preview.valid());

    // The file read for the commit differs from the one previewed.
    PersonalScheduleImportPlan edited = preview;
    // Only the draft is swapped, so the plan's stored changes still describe the old title. Both
    // drafts carry the same "hash" text, so that field can't reveal the difference.
    edited.importDraft = draftOf({{.key = "run", .title = "夜跑"}});
    EXPECT_EQ(errorText([&] { real->applyImportPlan(edited); }), "导入预览内容无效，请重新预览。");
    EXPECT_EQ(count("schedule_rules"), 0);
    EXPECT_EQ(count("personal_import_batches"), 0);

    // Data changed between preview and commit.
    real->applyImportPlan(plan(draftOf({{.key = "swim"}})));
    EXPECT_EQ(errorText([&] { real->applyImportPlan(preview); }), "导入预览已过期，请重新读取个人安排并预览。");
    EXPECT_EQ(count("schedule_rules"), 1);
}
