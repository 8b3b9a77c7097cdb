/*
 * Checks how a planned three-way merge turns into final tables once each conflict group has a
 * side. A test edits copies of one sample to get a base, a local and a remote dataset, plans the
 * merge, then resolves it with a map of choices and a fixed instant. The result is read back as
 * rows, id aliases and a decisions text. Expected values pin which side a row comes from, whether
 * its revision and update time are stamped anew, and which choices are refused.
 */
#include "sync_builders.h"

#include "domain/sync/cloud_merge_plan.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Both messages are compared whole with the text of the thrown error, so a change of wording must
// be made here too.
const QString kChoicesIncomplete = QStringLiteral("请为每一组冲突明确选择本机或云端版本。");
const QString kFixedChanged = QStringLiteral(
    "该版本会改变云端已有记录的固定身份或关联，不能直接采用。请采用另一边或先重新编辑。");
// Passed in rather than read from a clock, so a stamped row can be told from one that kept its own
// time.
constexpr qint64 kResolvedAt = 1'760'000'000'123LL;

using Edit = std::function<void(Dataset&)>;

// The base edit runs before the sample is copied, so both sides inherit it. An edit passed as
// local or remote then shows up as a change of that side alone.
CloudMergePlan mergePlanOf(const Edit& local, const Edit& remote, const Edit& base = [](Dataset&) {})
{
    Dataset b = sampleDataset();
    base(b);
    Dataset l = b;
    local(l);
    Dataset r = b;
    remote(r);
    return planCloudMerge(b.tables(), l.tables(), r.tables());
}

// The returned pointer refers into the given tables, so keep the merge result in a named variable
// while using it. Null means no row has this id.
const SyncRow* find(const SyncTables& tables, const QString& table, const QString& id)
{
    for (const SyncRow& row : tables.rows(table)) {
        if (row.identity() == id)
            return &row;
    }
    return nullptr;
}

// Course c1: base revision 4; the server changed its colour (revision 5); this device changed its
// name (revision 6).
CloudMergePlan courseConflict()
{
    // The two sides change different columns, yet this counts as a conflict. Setting red in the
    // base gives the local side a colour that differs from the server's blue.
    return mergePlanOf([](Dataset& d) { d.set("courses", "c1", {{"name", "线性代数"}, {"revision", 6}, {"updated_at", 6000}}); },
                [](Dataset& d) { d.set("courses", "c1", {{"color", "blue"}, {"revision", 5}, {"updated_at", 5000}}); },
                [](Dataset& d) { d.set("courses", "c1", {{"color", "red"}, {"revision", 4}}); });
}

} // namespace

TEST(SyncResolveTest, PlanWithoutConflictsResolvesWithNoChoices)
{
    const CloudMergePlan p = mergePlanOf([](Dataset& d) { d.set("tasks", "t1", {{"title", "本机"}, {"revision", 2}}); },
                                  [](Dataset& d) { d.set("exams", "ex1", {{"title", "云端"}, {"revision", 3}}); });
    ASSERT_TRUE(p.conflicts().empty());
    EXPECT_TRUE(p.canResolve());
    const CloudMergeResult result = p.resolve({}, kResolvedAt);
    // Compared as text, so key order and the fields written for an empty choice map are fixed as
    // well.
    EXPECT_EQ(result.decisions.toText(),
              "{\"version\":1,\"choices\":{},\"alias_count\":0,\"preserve_new_entities\":true}");
    // The local edit differs from the server's row: revision above every side's, stamped now.
    const SyncRow* task = find(result.tables, "tasks", "t1");
    EXPECT_EQ(task->value(u"title").toText(), "本机");
    // The local edit carries 2, the highest revision of the three sides, and one more gives 3.
    EXPECT_EQ(task->value(u"revision").toInteger(), 3);
    EXPECT_EQ(task->value(u"updated_at").toInteger(), kResolvedAt);
    // The remote edit is the server's row itself.
    const SyncRow* exam = find(result.tables, "exams", "ex1");
    EXPECT_EQ(exam->value(u"revision").toInteger(), 3);
    // The remote edit set no update time, so 1000 is the sample's own value and shows that the row
    // was not stamped.
    EXPECT_EQ(exam->value(u"updated_at").toInteger(), 1000);
}

TEST(SyncResolveTest, ChoicesMustNameExactlyTheConflictGroups)
{
    const CloudMergePlan p = courseConflict();
    ASSERT_EQ(p.conflicts().size(), 1u);
    EXPECT_FALSE(p.canResolve());
    // Missing, wrong and surplus keys are separate cases: the third includes the right group and
    // is still refused because of the extra one.
    const std::vector<std::pair<const char*, CloudMergeChoices>> refused{
        {"no choice", {}},
        {"a group that is no conflict", {{"task:t1", CloudConflictSide::local}}},
        {"an extra group", {{"course:c1", CloudConflictSide::local}, {"task:t1", CloudConflictSide::local}}},
    };
    for (const auto& [name, choices] : refused)
        EXPECT_EQ(formatErrorOf([&] { p.resolve(choices, kResolvedAt); }), kChoicesIncomplete) << name;
    // An empty text means that nothing was thrown, which shows that the refusals above come from
    // the choices and not from the plan.
    EXPECT_EQ(formatErrorOf([&] { p.resolve({{"course:c1", CloudConflictSide::remote}}, kResolvedAt); }), "");
}

TEST(SyncResolveTest, ChosenSideWinsWholeRowsAndGetsARevisionAboveEverySide)
{
    const CloudMergePlan p = courseConflict();
    const CloudMergeResult local = p.resolve({{"course:c1", CloudConflictSide::local}}, kResolvedAt);
    const SyncRow* course = find(local.tables, "courses", "c1");
    EXPECT_EQ(course->value(u"name").toText(), "线性代数");
    EXPECT_EQ(course->value(u"color").toText(), "red"); // columns of two versions are never combined
    // Base 4, local 6 and server 5: the highest is 6, so the chosen local row gets 7.
    EXPECT_EQ(course->value(u"revision").toInteger(), 7);
    EXPECT_EQ(course->value(u"updated_at").toInteger(), kResolvedAt);
    // Only the revision and update time are stamped; the creation time stays as it was.
    EXPECT_EQ(course->value(u"created_at").toInteger(), 1000);
    EXPECT_EQ(local.decisions.toText(),
              "{\"version\":1,\"choices\":{\"course:c1\":\"local\"},\"alias_count\":0,"
              "\"preserve_new_entities\":true}");

    const CloudMergeResult remote = p.resolve({{"course:c1", CloudConflictSide::remote}}, kResolvedAt);
    const SyncRow* server = find(remote.tables, "courses", "c1");
    EXPECT_EQ(server->value(u"color").toText(), "blue");
    // The server's 5 stays although the local side had reached 6, because taking the server's row
    // writes nothing new.
    EXPECT_EQ(server->value(u"revision").toInteger(), 5);
    // The course was the only local change, so choosing the server's side leaves tables equal to
    // the remote ones throughout.
    EXPECT_TRUE(sameSyncTables(remote.tables, p.remote()));

    // Same plan, choices and instant: the same text; the plan itself is unchanged by resolving.
    EXPECT_EQ(encodeSyncTables(p.resolve({{"course:c1", CloudConflictSide::local}}, kResolvedAt).tables),
              encodeSyncTables(local.tables));
}

TEST(SyncResolveTest, RevisionStampingCases)
{
    // Both sides made the same change: the server's row, revision and update time are kept.
    const CloudMergePlan same = mergePlanOf(
        [](Dataset& d) { d.set("exams", "ex1", {{"title", "期末"}, {"revision", 8}, {"updated_at", 8}}); },
        [](Dataset& d) { d.set("exams", "ex1", {{"title", "期末"}, {"revision", 2}, {"updated_at", 2}}); });
    ASSERT_TRUE(same.conflicts().empty());
    const CloudMergeResult sameResult = same.resolve({}, kResolvedAt);
    const SyncRow* exam = find(sameResult.tables, "exams", "ex1");
    // Equal content decides here, not the higher number: the local revision 8 gives way to the
    // server's 2.
    EXPECT_EQ(exam->value(u"revision").toInteger(), 2);
    EXPECT_EQ(exam->value(u"updated_at").toInteger(), 2);

    // A row created only on this device keeps its revision and update time.
    const CloudMergePlan created = mergePlanOf(
        [](Dataset& d) { d.add("exams", {{"id", "ex2"}, {"course_id", "c2"}, {"updated_at", 77}}); },
        [](Dataset&) {});
    const CloudMergeResult createdResult = created.resolve({}, kResolvedAt);
    const SyncRow* fresh = find(createdResult.tables, "exams", "ex2");
    // The new row sets no revision and so starts at the default 1; a stamped one would carry a
    // higher revision and the resolve instant.
    EXPECT_EQ(fresh->value(u"revision").toInteger(), 1);
    EXPECT_EQ(fresh->value(u"updated_at").toInteger(), 77);
}

TEST(SyncResolveTest, WeekListsFollowTheirParentsSideAndNewRowsOfBothSidesSurvive)
{
    const CloudMergePlan p = mergePlanOf(
        [](Dataset& d) {
            // Replaces the rule's whole week list by week 7, while the other side adds week 9 to
            // weeks 1 and 2. Renaming the course on both sides forces the conflict that a choice
            // must settle.
            d.remove("course_rule_weeks", "r1")
                .add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 7}})
                .add("exams", {{"id", "ex-l"}, {"course_id", "c1"}})
                .set("courses", "c1", {{"name", "本机"}});
        },
        [](Dataset& d) {
            d.add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", 9}})
                .add("exams", {{"id", "ex-r"}, {"course_id", "c1"}})
                .set("courses", "c1", {{"name", "云端"}});
        });
    ASSERT_EQ(p.conflicts().size(), 1u);
    // Week rows are told apart by rule and week number together, so their composite keys are
    // listed instead of ids.
    auto weeks = [](const SyncTables& tables) {
        QStringList keys;
        for (const SyncRow& row : tables.rows("course_rule_weeks"))
            keys.append(row.key());
        return keys.join(' ');
    };
    // A union of the lists would leave week 9 in the local outcome or week 7 in the remote one.
    // The two new exams must survive under either choice.
    for (const auto& [side, expectedWeeks] :
         {std::pair{CloudConflictSide::local, QString("[\"r1\",7]")},
          std::pair{CloudConflictSide::remote, QString("[\"r1\",1] [\"r1\",2] [\"r1\",9]")}}) {
        const CloudMergeResult result = p.resolve({{"course:c1", side}}, kResolvedAt);
        EXPECT_EQ(weeks(result.tables), expectedWeeks);
        EXPECT_TRUE(find(result.tables, "exams", "ex-l"));
        EXPECT_TRUE(find(result.tables, "exams", "ex-r"));
    }
}

TEST(SyncResolveTest, SemesterPeriodsComeWholeFromTheSideChosenForTheSemester)
{
    const CloudMergePlan p = mergePlanOf(
        [](Dataset& d) {
            // Here the local side changes only periods and the remote side renames the semester
            // and adds a period, so the clash lies between a parent and its children.
            d.set("semester_periods", "p1", {{"start_time", "08:30"}})
                .add("semester_periods", {{"id", "p2"}, {"semester_id", "s1"}, {"period_number", 2}});
        },
        [](Dataset& d) {
            d.set("semesters", "s1", {{"name", "云端学期"}})
                .add("semester_periods", {{"id", "p3"}, {"semester_id", "s1"}, {"period_number", 3}});
        });
    ASSERT_EQ(p.conflicts().size(), 1u);
    // The group is named after a course although neither side edited one; the semester's choice is
    // made under this key.
    EXPECT_EQ(p.conflicts().front().groupId, "course:c1");
    const CloudMergeResult remote = p.resolve({{"course:c1", CloudConflictSide::remote}}, kResolvedAt);
    QStringList periods;
    for (const SyncRow& row : remote.tables.rows("semester_periods"))
        periods.append(row.identity() + '@' + row.value(u"start_time").toText());
    // Local p2 is dropped although it is a new row, unlike the new exams above, and p1 loses its
    // 08:30. The text start_time is the builder's filler value.
    EXPECT_EQ(periods.join(' '), "p1@start_time p3@start_time");
}

TEST(SyncResolveTest, RestrictedSideCannotBeChosen)
{
    // Moving an existing exam to another course changes a fixed link, and the remote rename of
    // that course makes the two sides conflict.
    const CloudMergePlan p = mergePlanOf([](Dataset& d) { d.set("exams", "ex1", {{"course_id", "c1"}}); },
                                  [](Dataset& d) { d.set("courses", "c1", {{"name", "云端"}}); });
    ASSERT_EQ(p.conflicts().size(), 1u);
    // The choice names the right group, so this refusal concerns the content of the local side and
    // is reported only on resolving.
    EXPECT_EQ(formatErrorOf([&] { p.resolve({{"course:c1", CloudConflictSide::local}}, kResolvedAt); }), kFixedChanged);
    EXPECT_EQ(formatErrorOf([&] { p.resolve({{"course:c1", CloudConflictSide::remote}}, kResolvedAt); }), "");
}

TEST(SyncResolveTest, AliasedRowsKeepTheRemoteIdAndCountInTheDecisions)
{
    // Called once per side with different ids but the same semester, code and name, so the two
    // courses count as one. The exam id is built from the course id and differs too.
    auto addChemistry = [](Dataset& d, const QString& id, const QString& page) {
        d.add("courses", {{"id", id}, {"semester_id", "s1"}, {"code", "CHEM"}, {"name", "化学"}})
            .add("course_pages", {{"id", page}, {"course_id", id}})
            .add("exams", {{"id", QString("ex-" + id)}, {"course_id", id}});
    };
    const CloudMergePlan p = mergePlanOf([&](Dataset& d) { addChemistry(d, "c-l", "pg-l"); },
                                  [&](Dataset& d) { addChemistry(d, "c-r", "pg-r"); });
    ASSERT_EQ(p.conflicts().size(), 1u);
    // The group is keyed by the remote id even when the local side is chosen.
    const CloudMergeResult result = p.resolve({{"course:c-r", CloudConflictSide::local}}, kResolvedAt);
    EXPECT_EQ(result.aliases.toJson().toText(),
              "{\"courses\":{\"c-l\":\"c-r\"},\"course_pages\":{\"pg-l\":\"pg-r\"}}");
    // One course and one page were matched, giving 2; the exams are separate records and get no
    // alias.
    EXPECT_EQ(result.decisions.toObject().value("alias_count").toInteger(), 2);
    EXPECT_FALSE(find(result.tables, "courses", "c-l"));
    // Both sides' exams survive, the local one re-pointed at the remote course id.
    EXPECT_EQ(find(result.tables, "exams", "ex-c-l")->value(u"course_id").toText(), "c-r");
    EXPECT_TRUE(find(result.tables, "exams", "ex-c-r"));
}
