/*
 * Checks how three copies of a space's sync data, base, local and remote, are compared and merged.
 * The helper `plan` applies a local and a remote edit to separate copies of one base and passes
 * all three to planCloudMerge; groupSummary and conflictIds then flatten the result into a string
 * that a table of cases can compare. The planCloudSync tests look at whole datasets and expect one
 * direction, while the merge tests look at groups of linked records, where a group ends up with a
 * side or as a conflict. The last test calls the grouping helpers directly.
 */
#include "sync_builders.h"

#include "domain/sync/cloud_merge_plan.h"
#include "domain/sync/cloud_sync_plan.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The texts in these constants are compared character for character with what the plan returns, so
// rewording a message in the planner means changing it here too. This one is expected when both
// devices created the same source under different ids.
const QString kAliasedDescription = QStringLiteral(
    "两台设备为同一来源生成了不同记录编号。确认后使用云端已有编号，关联资料和双方新增记录保留。");
// Expected when one side deleted or archived a record and the other side changed something in the
// same group, even if that change is in another table.
const QString kDeletionDescription = QStringLiteral(
    "一边删除或归档了记录，另一边仍有不同内容。请明确选择保留删除状态，或恢复并采用另一边的修改。");
const QString kChangedDescription = QStringLiteral(
    "本机与云端修改了同一组关联资料。请选择这组共有记录的版本；双方独有的新增记录保留。");
// The two restriction texts explain why a side cannot be chosen. They are separate from the
// conflict's description, which stays kChangedDescription in the cases below that use them.
const QString kPlanFixedChanged =
    QStringLiteral("该版本会改变云端已有记录的固定身份或关联，不能直接采用。请采用另一边或先重新编辑。");
const QString kPlanSourceRepeated =
    QStringLiteral("同一来源仍对应多条记录，不能安全合并；请保留原资料并先处理编号或来源冲突。");

using Edit = std::function<void(Dataset&)>;

// The sample with a second task without course, so that two such tasks can change apart.
Dataset planBase()
{
    Dataset d = sampleDataset();
    d.add("tasks", {{"id", "t4"}, {"title", "洗衣"}});
    return d;
}

// Both edits start from the same base, taken by value and copied twice, so neither edit sees the
// other. Exceptions from planCloudMerge pass through, which lets formatErrorOf wrap a call to this
// helper.
CloudMergePlan plan(const Edit& local, const Edit& remote, Dataset base = planBase())
{
    Dataset l = base;
    local(l);
    Dataset r = base;
    remote(r);
    return planCloudMerge(base.tables(), l.tables(), r.tables());
}

// "id=side" per group, "id=?" for a conflict.
QString groupSummary(const CloudMergePlan& p)
{
    // Groups keep the order in which the plan returns them, so comparing this string checks the
    // order, the set of groups and their sides at once.
    QStringList parts;
    for (const CloudMergeGroup& group : p.groups()) {
        // side() is empty for an undecided group, so it is tested before it is dereferenced.
        parts.append(group.id() + '='
                     + (group.side() ? cloudConflictSideName(*group.side()) : QStringLiteral("?")));
    }
    return parts.join(' ');
}

QString conflictIds(const CloudMergePlan& p)
{
    QStringList ids;
    for (const CloudMergeConflict& conflict : p.conflicts())
        ids.append(conflict.groupId);
    return ids.join(' ');
}

// With no edits, groups fall to the remote side. Courses c1 and c2 stand apart from semester s1
// here, although they belong to it; a change to the semester is what pulls them into one group.
const QString kUntouched = "course:c1=remote course:c2=remote personal:sr1=remote schedule:sc2=remote "
                           "semester:s1=remote task:t1=remote task:t4=remote";

} // namespace

TEST(SyncPlanTest, DirectionByExactEquality)
{
    struct Case {
        const char* name;
        Edit local;
        Edit remote;
        CloudSyncDirection direction;
        QString differences;
    };
    const Edit none = [](Dataset&) {};
    // Differences compare local with remote, not with base: when both sides retitle t1 in the same
    // way, the result is unchanged and the list is empty. In the conflict case one remove with r1
    // accounts for two course_rule_weeks rows, and the exam added remotely is counted next to the
    // local edits.
    const std::vector<Case> cases{
        {"all equal", none, none, CloudSyncDirection::unchanged, ""},
        {"only local changed", [](Dataset& d) { d.set("tasks", "t1", {{"title", "买两本书"}}); }, none,
         CloudSyncDirection::upload, "tasks=1"},
        {"only remote changed", none, [](Dataset& d) { d.add("exams", {{"id", "ex2"}, {"course_id", "c2"}}); },
         CloudSyncDirection::download, "exams=1"},
        {"a revision alone is a change", [](Dataset& d) { d.set("courses", "c1", {{"revision", 2}}); }, none,
         CloudSyncDirection::upload, "courses=1"},
        {"both changed, in different tables",
         [](Dataset& d) { d.set("tasks", "t1", {{"title", "买两本书"}}).remove("course_rule_weeks", "r1"); },
         [](Dataset& d) { d.add("exams", {{"id", "ex2"}, {"course_id", "c2"}}); }, CloudSyncDirection::conflict,
         "course_rule_weeks=2 tasks=1 exams=1"},
        {"both made the same change", [](Dataset& d) { d.set("tasks", "t1", {{"title", "同"}}); },
         [](Dataset& d) { d.set("tasks", "t1", {{"title", "同"}}); }, CloudSyncDirection::unchanged, ""},
    };
    for (const Case& c : cases) {
        // A fresh base for each case keeps the edits of one case out of the next.
        const Dataset base = planBase();
        Dataset local = base;
        c.local(local);
        Dataset remote = base;
        c.remote(remote);
        const CloudSyncPlan p = planCloudSync(base.tables(), local.tables(), remote.tables());
        EXPECT_EQ(p.direction(), c.direction) << c.name;
        QStringList differences;
        for (const auto& [table, count] : p.differences())
            differences.append(table + '=' + QString::number(count));
        EXPECT_EQ(differences.join(' '), c.differences) << c.name;
    }
}

TEST(SyncPlanTest, SyncPlanNormalisesLocalThenRemoteThenBase)
{
    const JsonValue good = planBase().json();
    // An array cannot be a set of tables, so this input fails on its structure, while badOwner has
    // the right structure but a task with an empty user_id. The two distinct messages reveal which
    // input was examined first.
    const JsonValue badText = JsonValue(JsonArray{});
    const JsonValue badOwner = planBase().set("tasks", "t1", {{"user_id", ""}}).json();
    // The arguments are base, local, remote. Base is malformed and local has the wrong owner; the
    // owner message wins, so local is read before base.
    EXPECT_EQ(formatErrorOf([&] { planCloudSync(badText, badOwner, good); }),
              QStringLiteral("同步资料的账号归属不匹配。"));
    // Now base has the wrong owner and remote is malformed; the message about the tables shows
    // that remote is read before base as well.
    EXPECT_EQ(formatErrorOf([&] { planCloudSync(badOwner, good, badText); }),
              QStringLiteral("同步数据表不完整或包含不支持的内容。"));
}

TEST(SyncPlanTest, GroupsAndAutomaticSides)
{
    struct Case {
        const char* name;
        Edit local;
        Edit remote;
        QString groups;
    };
    const Edit none = [](Dataset&) {};
    // A group's id is its smallest member id by text, so joining s1 with c1 and c2 yields
    // course:c1 and the separate semester entry disappears. Moving t4 to c2 folds task:t4 into
    // course:c2 in the same way. A group is a conflict when both sides touched it, even in
    // different tables, as with page pg2 and exam ex1 of c2. Unlike planCloudSync, the merge does
    // not take a new revision as a change.
    const std::vector<Case> cases{
        {"nothing changed", none, none, kUntouched},
        {"a revision alone is no change in the merge",
         [](Dataset& d) { d.set("courses", "c1", {{"revision", 9}, {"updated_at", 99}}); }, none, kUntouched},
        {"two tasks without course changed apart", [](Dataset& d) { d.set("tasks", "t1", {{"title", "本机"}}); },
         [](Dataset& d) { d.set("tasks", "t4", {{"title", "云端"}}); },
         "course:c1=remote course:c2=remote personal:sr1=remote schedule:sc2=remote semester:s1=remote "
         "task:t1=local task:t4=remote"},
        {"a page and an exam of one course", [](Dataset& d) { d.set("course_pages", "pg2", {{"body_markdown", "本机"}}); },
         [](Dataset& d) { d.set("exams", "ex1", {{"title", "期中"}}); },
         "course:c1=remote course:c2=? personal:sr1=remote schedule:sc2=remote semester:s1=remote "
         "task:t1=remote task:t4=remote"},
        {"a semester change joins its courses", [](Dataset& d) { d.set("semesters", "s1", {{"end_date", "2025-07-01"}}); },
         [](Dataset& d) { d.set("tasks", "t2", {{"title", "作业二"}}); },
         "course:c1=? personal:sr1=remote schedule:sc2=remote task:t1=remote task:t4=remote"},
        {"a semester change on one side alone", [](Dataset& d) { d.add("semester_periods", {{"id", "p2"}, {"semester_id", "s1"}, {"period_number", 2}}); },
         none, "course:c1=local personal:sr1=remote schedule:sc2=remote task:t1=remote task:t4=remote"},
        {"a task moved to another course joins both courses",
         [](Dataset& d) { d.set("tasks", "t4", {{"course_id", "c2"}}); },
         [](Dataset& d) { d.set("courses", "c2", {{"name", "物理"}}); },
         "course:c1=remote course:c2=? personal:sr1=remote schedule:sc2=remote semester:s1=remote task:t1=remote"},
        {"a new personal event of a rule", [](Dataset& d) {
             // The new event has rule_id sr1, so it falls into personal:sr1 and gets no
             // schedule:sc3 entry of its own. Only the local side touched that group, so it
             // resolves to local without a conflict.
             d.add("schedules", {{"id", "sc3"}, {"rule_id", "sr1"}, {"origin_date", "2025-03-11"}});
         }, none,
         "course:c1=remote course:c2=remote personal:sr1=local schedule:sc2=remote semester:s1=remote "
         "task:t1=remote task:t4=remote"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groupSummary(plan(c.local, c.remote)), c.groups) << c.name;
}

TEST(SyncPlanTest, GroupIdsDoNotDependOnInputOrder)
{
    // Same data with every table's rows given in reverse order.
    auto reversed = [](Dataset d) {
        // The dataset is a by-value copy, so reversing its rows in place leaves the inputs of the
        // forward plan untouched.
        for (const auto& spec : cloudSyncTables())
            std::reverse(d.rows(spec.table).begin(), d.rows(spec.table).end());
        return d;
    };
    Dataset base = planBase();
    Dataset local = base;
    // Changing s1 joins its courses, and the new course becomes the smallest id, since course:a0
    // sorts before course:c1. The group id therefore comes from a row that base and remote do not
    // have.
    local.set("semesters", "s1", {{"name", "改名"}}).add("courses", {{"id", "a0"}, {"semester_id", "s1"}, {"code", "ART"}});
    // A course needs its page: data where a course has none is refused with an error.
    local.add("course_pages", {{"id", "pg-a0"}, {"course_id", "a0"}});
    Dataset remote = base;
    // Task t2 belongs to a course of s1, so this edit lands in the group joined by the semester
    // change and turns it into a conflict.
    remote.set("tasks", "t2", {{"title", "作业二"}});
    const CloudMergePlan forward = planCloudMerge(base.tables(), local.tables(), remote.tables());
    const CloudMergePlan backward = planCloudMerge(reversed(base).tables(), reversed(local).tables(),
                                                   reversed(remote).tables());
    EXPECT_EQ(conflictIds(forward), "course:a0");
    EXPECT_EQ(groupSummary(forward), groupSummary(backward));
}

TEST(SyncPlanTest, ConflictDescriptionsAndTitles)
{
    struct Case {
        const char* name;
        Edit local;
        Edit remote;
        QString title;
        QString description;
    };
    // In the deletion case the remote side renames c2 to 物理学, yet the title stays 大学物理, so the
    // remote name is not the one shown. Archiving counts like deletion even though the other side
    // only edited an exam. For the joined semester the title gives one course name and the number
    // 2, matching courses c1 and c2.
    const std::vector<Case> cases{
        {"one course", [](Dataset& d) { d.set("course_pages", "pg2", {{"body_markdown", "本机"}}); },
         [](Dataset& d) { d.set("exams", "ex1", {{"title", "期中"}}); }, "大学物理", kChangedDescription},
        {"a course deleted on one side", [](Dataset& d) { d.set("courses", "c2", {{"deleted_at", 77}}); },
         [](Dataset& d) { d.set("courses", "c2", {{"name", "物理学"}}); }, "大学物理", kDeletionDescription},
        {"a course archived on one side", [](Dataset& d) { d.set("courses", "c2", {{"archived_at", 77}}); },
         [](Dataset& d) { d.set("exams", "ex1", {{"title", "期中"}}); }, "大学物理", kDeletionDescription},
        {"a semester joined with two courses", [](Dataset& d) { d.set("semesters", "s1", {{"end_date", "x"}}); },
         [](Dataset& d) { d.set("exams", "ex1", {{"title", "期中"}}); }, "高等数学 等 2 项关联资料",
         kChangedDescription},
        {"a personal rule with its events", [](Dataset& d) { d.set("schedule_rules", "sr1", {{"notes", "a"}}); },
         [](Dataset& d) { d.set("schedules", "sc1", {{"base_notes", "b"}}); }, "健身", kChangedDescription},
        {"a task without course", [](Dataset& d) { d.set("tasks", "t1", {{"notes", "a"}}); },
         [](Dataset& d) { d.set("tasks", "t1", {{"notes", "b"}}); }, "买书", kChangedDescription},
        {"a single event", [](Dataset& d) { d.set("schedules", "sc2", {{"base_notes", "a"}}); },
         [](Dataset& d) { d.set("schedules", "sc2", {{"base_notes", "b"}}); }, "看牙", kChangedDescription},
    };
    for (const Case& c : cases) {
        const CloudMergePlan p = plan(c.local, c.remote);
        // ASSERT rather than EXPECT, because front() on an empty list is undefined behaviour and
        // the test has to stop here.
        ASSERT_EQ(p.conflicts().size(), 1u) << c.name;
        EXPECT_EQ(p.conflicts().front().title, c.title) << c.name;
        EXPECT_EQ(p.conflicts().front().description, c.description) << c.name;
        // The restrictions are optional texts, and an absent one leaves that side open, so in
        // these cases either side can be taken.
        EXPECT_FALSE(p.conflicts().front().localRestriction) << c.name;
        EXPECT_FALSE(p.conflicts().front().remoteRestriction) << c.name;
    }
}

TEST(SyncPlanTest, AutomaticSideThatBreaksARuleBecomesAConflict)
{
    struct Case {
        const char* name;
        Edit local;
        Edit remote;
        QString groupId;
        QString localRestriction;
        QString remoteRestriction;
    };
    const Edit none = [](Dataset&) {};
    // Each case edits one side, so the plan would normally pick that side by itself; the broken
    // rule is what turns the group into a conflict.
    const std::vector<Case> cases{
        {"an exam moved to another course (a fixed link)",
         [](Dataset& d) {
             // Exam ex1 starts in c2, so pointing it at c1 links both courses and the group takes
             // the smaller id, course:c1. Remote still has the old link and carries no
             // restriction.
             d.set("exams", "ex1", {{"course_id", "c1"}});
         },
         none, "course:c1", kPlanFixedChanged, ""},
        // Rows only one side has are kept whichever side is chosen, so both sides repeat the source.
        {"a second course with a synchronised code", none,
         [](Dataset& d) {
             // The page is added with the course so that the data is complete and the repeated
             // code is what the plan objects to.
             d.add("courses", {{"id", "c3"}, {"semester_id", "s1"}, {"code", "MATH"}})
                 .add("course_pages", {{"id", "pg3"}, {"course_id", "c3"}});
         },
         "course:c1", kPlanSourceRepeated, kPlanSourceRepeated},
    };
    for (const Case& c : cases) {
        const CloudMergePlan p = plan(c.local, c.remote);
        ASSERT_EQ(p.conflicts().size(), 1u) << c.name;
        const CloudMergeConflict& conflict = p.conflicts().front();
        EXPECT_EQ(conflict.groupId, c.groupId) << c.name;
        // value_or turns an absent restriction into an empty string, so an empty expected text
        // stands for no restriction.
        EXPECT_EQ(conflict.localRestriction.value_or(""), c.localRestriction) << c.name;
        EXPECT_EQ(conflict.remoteRestriction.value_or(""), c.remoteRestriction) << c.name;
        EXPECT_EQ(conflict.description, kChangedDescription) << c.name;
        // False even in the exam case, where the remote side is open, so one open side alone does
        // not make it true.
        EXPECT_FALSE(p.canResolve()) << c.name;
    }
}

TEST(SyncPlanTest, RowsCreatedOnBothDevicesMakeAnAliasedConflict)
{
    // The same semester and code under different ids make the two courses one source.
    auto addChemistry = [](Dataset& d, const QString& id, qint64 created) {
        d.add("courses", {{"id", id}, {"semester_id", "s1"}, {"code", "CHEM"}, {"name", "化学"}, {"created_at", created}})
            .add("course_pages", {{"id", QString("pg-" + id)}, {"course_id", id}});
    };
    const CloudMergePlan p = plan([&](Dataset& d) { addChemistry(d, "c-l", 20); },
                                  [&](Dataset& d) { addChemistry(d, "c-r", 10); });
    // One alias is for the course, c-l to c-r, and one for its page, pg-c-l to pg-c-r.
    EXPECT_EQ(p.aliasCount(), 2);
    ASSERT_EQ(p.conflicts().size(), 1u);
    EXPECT_EQ(p.conflicts().front().groupId, "course:c-r");
    EXPECT_EQ(p.conflicts().front().description, kAliasedDescription);
    EXPECT_EQ(p.conflicts().front().title, "化学");
    // The canonical local dataset uses the remote ids.
    QStringList courses;
    for (const SyncRow& row : p.local().rows("courses"))
        courses.append(row.identity());
    // The ids are in text order: the hyphen in c-r sorts before the digits in c1 and c2. The local
    // id c-l no longer appears.
    EXPECT_EQ(courses, QStringList({"c-r", "c1", "c2"}));
}

TEST(SyncPlanTest, RefusesUnsoundOrForeignInputs)
{
    const Edit none = [](Dataset&) {};
    // Only the local copy loses its page; a fault in one input is enough to refuse the whole
    // merge.
    EXPECT_EQ(formatErrorOf([&] { plan([](Dataset& d) { d.remove("course_pages", "pg1"); }, none); }),
              QStringLiteral("课程与主页记录不完整，不能确认合并。"));
    auto otherOwner = [](Dataset& d) {
        for (const auto& spec : cloudSyncTables()) {
            // The rows of every owned table get the new owner, so remote agrees with itself, and
            // what is refused is its difference from base and local.
            if (spec.hasOwner()) {
                for (JsonObject& row : d.rows(spec.table))
                    row.insert("user_id", "user-2");
            }
        }
    };
    EXPECT_EQ(formatErrorOf([&] { plan(none, otherOwner); }), QStringLiteral("冲突资料不属于同一账号，不能合并。"));
    // Copied by value, because the tables are a temporary that is gone after this statement.
    const SyncRow row = planBase().tables().rows("courses").front();
    // The row itself is a valid course, so the unknown table name is the cause of the error.
    EXPECT_EQ(formatErrorOf([&] { sync_internal::groupFor(QStringLiteral("notes"), row, {}); }),
              QStringLiteral("出现不支持的同步资料类别。"));
}

TEST(SyncPlanTest, UnionRootIsTheSmallestIdWhateverTheJoinOrder)
{
    sync_internal::Union u;
    u.join("semester:s1", "course:z");
    u.join("course:z", "course:b");
    // The root was course:z after the first join and course:b after the second. Adding task:x and
    // course:m leaves it there, since course:b sorts before both.
    u.joinAll({"task:x", "course:m", "course:b"});
    for (const char* id : {"semester:s1", "course:z", "course:b", "task:x", "course:m"})
        EXPECT_EQ(u.find(id), "course:b") << id;
    // An id that was never joined is its own root.
    EXPECT_EQ(u.find("personal:p"), "personal:p");

    const SyncTables tables = planBase().tables();
    // The sample semester also has courses, yet these are not part of the context.
    const SyncTables context = sync_internal::semesterContext(tables, "s1");
    EXPECT_EQ(syncRecordCount(context), 3); // the semester, its period and its calendar row
}
