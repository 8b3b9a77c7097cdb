/*
 * Exercises the two checks a cloud merge result has to pass: validateGraph throws when the rows of
 * a dataset do not fit together, and remoteRestrictions returns a sentence when a candidate may
 * not replace the rows on the server. Each table case starts from a fresh sample, applies a small
 * edit and compares the exact sentence, with an empty one for acceptance. Because the sentences
 * differ by rule, cases that break two rules also pin the order in which the rules are checked.
 */
#include "sync_builders.h"

#include "domain/sync/cloud_merge_graph.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;
using sync_internal::remoteRestrictions;
using sync_internal::validateGraph;

namespace {

const QString kOwnersDiffer = QStringLiteral("资料的账号归属不一致。");
const QString kReferenceMissing = QStringLiteral("资料缺少关联的课程、规则或记录，不能确认合并。");
const QString kCoursePageMissing = QStringLiteral("课程与主页记录不完整，不能确认合并。");
const QString kReviewMissing = QStringLiteral("知识点与复习记录不完整，不能确认合并。");
const QString kSessionRuleCourse = QStringLiteral("课次与排课规则的课程不一致。");
const QString kAssignmentTaskOrphan = QStringLiteral("作业任务缺少对应作业记录。");
const QString kReviewTaskCourse = QStringLiteral("复习行动与来源课程不一致。");
const QString kAssignmentLinks = QStringLiteral("作业、任务与模板关联不一致。");

// From here on the sentences come from remoteRestrictions, which compares two datasets, while
// those above are thrown by validateGraph for a single one.
const QString kRemoteRowMissing = QStringLiteral("不能省略已经同步的记录，请保留删除标记和关联资料。");
const QString kFixedChanged = QStringLiteral(
    "该版本会改变云端已有记录的固定身份或关联，不能直接采用。请采用另一边或先重新编辑。");
const QString kInstanceRebound = QStringLiteral(
    "云端作业已脱离模板或来源不同，不能把原实例重新绑定。请保留云端来源，或另建作业后再同步。");
// Two rows of the candidate itself share a source, deleted rows included. The next sentence is for
// a candidate that is consistent in itself but gives a row a key that another row still holds on
// the server.
const QString kSourceRepeated = QStringLiteral(
    "同一来源仍对应多条记录，不能安全合并；请保留原资料并先处理编号或来源冲突。");
const QString kSourceSwapped = QStringLiteral(
    "课程编号或校历日期被另一条已同步记录占用，当前服务端不能一次交换。请分步改名并同步后重试。");

using Edit = std::function<void(Dataset&)>;

} // namespace

// A deleted row still counts: it resolves references to it and completes the pair of course and
// page, and its own references have to resolve too. These rules break when a row is absent.
TEST(SyncGraphTest, ValidateGraphRefusesEachBrokenRule)
{
    struct Case {
        const char* name;
        Edit edit;
        QString refusal; // empty: valid
    };
    const std::vector<Case> cases{
        {"the sample", [](Dataset&) {}, ""},
        {"two owners, checked before references",
         [](Dataset& d) { d.set("exams", "ex1", {{"user_id", "user-2"}, {"course_id", "gone"}}); }, kOwnersDiffer},
        {"a task naming a deleted course", [](Dataset& d) {
             d.set("courses", "c2", {{"deleted_at", 5}});
             d.add("tasks", {{"id", "t9"}, {"course_id", "c2"}});
         }, ""},
        {"a task naming an absent course", [](Dataset& d) { d.add("tasks", {{"id", "t9"}, {"course_id", "c9"}}); },
         kReferenceMissing},
        {"a deleted row's reference must resolve",
         [](Dataset& d) { d.set("exams", "ex1", {{"deleted_at", 5}, {"course_id", "c9"}}); }, kReferenceMissing},
        {"a week of an absent rule", [](Dataset& d) { d.add("course_rule_weeks", {{"rule_id", "r9"}}); },
         kReferenceMissing},
        {"a course without a page", [](Dataset& d) { d.remove("course_pages", "pg2"); }, kCoursePageMissing},
        {"a course whose only page is deleted", [](Dataset& d) { d.set("course_pages", "pg2", {{"deleted_at", 5}}); },
         ""},
        {"a knowledge point without review record", [](Dataset& d) {
             // The review task goes as well so that no reference is left dangling; what remains is
             // a knowledge point without its review record, and the pairing rule is the one to
             // fail.
             d.remove("tasks", "t3");
             d.remove("review_items", "ri1");
         }, kReviewMissing},
        {"an occurrence of another course's rule", [](Dataset& d) {
             d.set("course_sessions", "ss1", {{"course_id", "c2"}});
         }, kSessionRuleCourse},
        {"an occurrence without rule", [](Dataset& d) {
             d.add("course_sessions", {{"id", "ss9"}, {"course_id", "c2"}});
         }, ""},
        {"an assignment task without instance", [](Dataset& d) {
             d.add("tasks", {{"id", "t9"}, {"category", "assignment"}, {"course_id", "c1"}});
         }, kAssignmentTaskOrphan},
        {"a personal review task", [](Dataset& d) { d.set("tasks", "t3", {{"category", "personal"}}); },
         kReviewTaskCourse},
        {"a review task of another course", [](Dataset& d) { d.set("tasks", "t3", {{"course_id", "c2"}}); },
         kReviewTaskCourse},
        {"a review task without course", [](Dataset& d) { d.set("tasks", "t3", {{"course_id", nullptr}}); },
         kReviewTaskCourse},
        {"an instance whose task is not an assignment", [](Dataset& d) {
             // Link and course are right here, and the category study is the one mismatch.
             d.add("tasks", {{"id", "t9"}, {"category", "study"}, {"course_id", "c1"}});
             d.add("assignment_instances", {{"id", "ai9"}, {"course_id", "c1"}, {"task_id", "t9"}});
         }, kAssignmentLinks},
        {"an instance of another course than its task", [](Dataset& d) {
             d.set("assignment_instances", "ai1", {{"course_id", "c2"}});
         }, kAssignmentLinks},
        {"an instance of another course's template", [](Dataset& d) {
             // Template tp2 exists and its course is valid, so references resolve. The instance
             // and its task stay in c1, and the template's c2 is what disagrees.
             d.add("assignment_templates", {{"id", "tp2"}, {"course_id", "c2"}});
             d.set("assignment_instances", "ai1", {{"template_id", "tp2"}});
         }, kAssignmentLinks},
    };
    for (const Case& c : cases) {
        Dataset d = sampleDataset();
        c.edit(d);
        const SyncTables tables = d.tables();
        EXPECT_EQ(formatErrorOf([&] { validateGraph(tables); }), c.refusal) << c.name;
    }
}

// t2 is the task behind instance ai1, so giving it a review record touches both rules. Changing
// its category to study satisfies the first and lets the second be seen.
TEST(SyncGraphTest, InstanceWhoseTaskCarriesAReviewRecord)
{
    // An assignment task with a review record fails the task's own check (step 6) first.
    const SyncTables assignment = sampleDataset().set("tasks", "t2", {{"review_item_id", "ri1"}}).tables();
    EXPECT_EQ(formatErrorOf([&] { validateGraph(assignment); }), kReviewTaskCourse);
    // A sound review task bound to an instance fails the instance rule.
    const SyncTables study = sampleDataset()
                                 .set("tasks", "t2", {{"review_item_id", "ri1"}, {"category", "study"}})
                                 .tables();
    EXPECT_EQ(formatErrorOf([&] { validateGraph(study); }), kAssignmentLinks);
}

TEST(SyncGraphTest, ContextLetsRulesLeanOnRowsOutsideTheDataset)
{
    const SyncTables full = sampleDataset().tables();
    Dataset onlyTask;
    onlyTask.rows("tasks") = sampleDataset().rows("tasks");
    const SyncTables tasks = onlyTask.tables();
    // Alone the tasks refer to nothing; with the full dataset as context they are sound.
    EXPECT_EQ(formatErrorOf([&] { validateGraph(tasks); }), kReferenceMissing);
    // The context answers lookups in both directions: the courses that the tasks name, and the
    // instance that the assignment task t2 needs.
    EXPECT_EQ(formatErrorOf([&] { validateGraph(tasks, sync_internal::index(full)); }), "");
    // Rules apply to the rows under test only: a course of the context without a page is not checked.
    Dataset noPage = sampleDataset();
    noPage.remove("course_pages", "pg2");
    EXPECT_EQ(formatErrorOf([&] { validateGraph(tasks, sync_internal::index(noPage.tables())); }), "");
}

TEST(SyncGraphTest, RemoteRestrictionsReportTheFirstBrokenRule)
{
    struct Case {
        const char* name;
        Edit editRemote;
        Edit editCandidate;
        QString sentence; // empty: may replace
    };
    const std::vector<Case> cases{
        {"the same data", [](Dataset&) {}, [](Dataset&) {}, ""},
        {"new rows and edits", [](Dataset&) {}, [](Dataset& d) {
             d.set("courses", "c1", {{"name", "数学分析"}, {"code", "MATH2"}, {"revision", 3}});
             d.add("exams", {{"id", "ex2"}, {"course_id", "c1"}});
         }, ""},
        {"a dropped period passes (replaced as a set)", [](Dataset&) {},
         [](Dataset& d) { d.remove("semester_periods", "p1"); }, ""},
        {"a dropped course", [](Dataset&) {}, [](Dataset& d) { d.remove("courses", "c2"); }, kRemoteRowMissing},
        {"a dropped course that is deleted on the server", [](Dataset& d) { d.set("courses", "c2", {{"deleted_at", 9}}); },
         [](Dataset& d) { d.remove("courses", "c2"); }, kRemoteRowMissing},
        {"a changed creation time", [](Dataset&) {},
         [](Dataset& d) { d.set("exams", "ex1", {{"created_at", 7}}); }, kFixedChanged},
        {"a course moved to another semester", [](Dataset& d) { d.add("semesters", {{"id", "s2"}}); },
         [](Dataset& d) {
             // s2 is added on both sides, which leaves the changed semester_id as the one
             // difference that can be refused.
             d.add("semesters", {{"id", "s2"}});
             d.set("courses", "c2", {{"semester_id", "s2"}});
         }, kFixedChanged},
        {"a task given a review record", [](Dataset&) {},
         [](Dataset& d) { d.set("tasks", "t1", {{"review_item_id", "ri1"}}); }, kFixedChanged},
        {"a task moved to another course is allowed", [](Dataset&) {},
         [](Dataset& d) { d.set("tasks", "t1", {{"course_id", "c2"}}); }, ""},
        {"an instance detached from its template", [](Dataset&) {},
         [](Dataset& d) { d.set("assignment_instances", "ai1", {{"template_id", nullptr}}); }, kInstanceRebound},
        {"an instance of another week", [](Dataset&) {},
         [](Dataset& d) { d.set("assignment_instances", "ai1", {{"source_week", 2}}); }, kInstanceRebound},
        {"an instance given a template", [](Dataset& d) {
             // The server's instance has no template and the candidate's has one: gaining a
             // template is allowed, while the two cases above show that losing it or changing the
             // week is not.
             d.set("assignment_instances", "ai1", {{"template_id", nullptr}});
         }, [](Dataset&) {}, ""},
        {"two occurrences of one rule date", [](Dataset&) {}, [](Dataset& d) {
             d.add("course_sessions", {{"id", "ss2"}, {"course_id", "c1"}, {"rule_id", "r1"}, {"origin_date", "2025-03-03"}});
         }, kSourceRepeated},
        {"a deleted and a live course with one code", [](Dataset&) {}, [](Dataset& d) {
             // Deletion does not free the code: c3 is deleted, yet it collides with the live c1 in
             // semester s1.
             d.add("courses", {{"id", "c3"}, {"semester_id", "s1"}, {"code", "MATH"}, {"deleted_at", 3}});
         }, kSourceRepeated},
        {"one task for two instances", [](Dataset&) {}, [](Dataset& d) {
             d.add("assignment_instances", {{"id", "ai2"}, {"course_id", "c1"}, {"task_id", "t2"}});
         }, kSourceRepeated},
        {"renaming a course's code", [](Dataset&) {}, [](Dataset& d) { d.set("courses", "c1", {{"code", "MATH-1"}}); }, ""},
        {"swapping two codes", [](Dataset&) {}, [](Dataset& d) {
             // The codes are unique in the candidate, but on the server c2 still holds PHYS while
             // c1 wants it, and c1 holds MATH while c2 wants it.
             d.set("courses", "c1", {{"code", "PHYS"}});
             d.set("courses", "c2", {{"code", "MATH"}});
         }, kSourceSwapped},
        {"a new course taking a synchronised code", [](Dataset&) {}, [](Dataset& d) {
             // Renaming c1 frees MATH within the candidate, but on the server c1 still holds it
             // when c3 claims it.
             d.set("courses", "c1", {{"code", "OLD"}});
             d.add("courses", {{"id", "c3"}, {"semester_id", "s1"}, {"code", "MATH"}});
         }, kSourceSwapped},
        {"a new calendar row on a synchronised date", [](Dataset&) {}, [](Dataset& d) {
             // The same rule for dates: e1 moves away from 2025-04-05 and e2 takes it, although e1
             // still holds it on the server.
             d.set("calendar_exceptions", "e1", {{"actual_date", "2025-04-06"}});
             d.add("calendar_exceptions", {{"id", "e2"}, {"semester_id", "s1"}, {"actual_date", "2025-04-05"}});
         }, kSourceSwapped},
        {"a missing row is reported before a repeated source", [](Dataset&) {}, [](Dataset& d) {
             // Breaks two rules at once, as c3 also repeats the code MATH; the missing row has to
             // win.
             d.remove("exams", "ex1");
             d.add("courses", {{"id", "c3"}, {"semester_id", "s1"}, {"code", "MATH"}});
         }, kRemoteRowMissing},
    };
    for (const Case& c : cases) {
        Dataset remote = sampleDataset();
        c.editRemote(remote);
        Dataset candidate = sampleDataset();
        c.editCandidate(candidate);
        // The candidate comes first and the server's data second. Swapped, a new row would read as
        // a dropped one.
        const auto sentence = remoteRestrictions(candidate.tables(), remote.tables());
        EXPECT_EQ(sentence.value_or(QString()), c.sentence) << c.name;
    }
}

TEST(SyncGraphTest, FixedColumnsPerTable)
{
    EXPECT_TRUE(cloudFixedColumns(sync_table::semesters).isEmpty());
    EXPECT_EQ(cloudFixedColumns(sync_table::course_sessions), QStringList({"course_id", "rule_id", "origin_date"}));
    // template_id and source_week are not in this list although a change to them can be refused:
    // they have their own rule and sentence, which lets an instance gain a template.
    EXPECT_EQ(cloudFixedColumns(sync_table::assignment_instances), QStringList({"course_id", "task_id"}));
    EXPECT_EQ(cloudFixedColumns(sync_table::tasks), QStringList({"review_item_id"}));
}
