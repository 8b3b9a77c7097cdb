/*
 * Checks how canonicalize recognises rows that were created separately on this device and on the
 * server but stand for the same thing, and how it renames the local ones to the server's ids. Each
 * test copies the sample dataset as the common base, edits a local and a remote copy, and passes
 * the three table sets in that order. The result carries the alias map, from local id to remote id
 * per table, and the local tables rewritten with it. Matching works downwards: a child matches
 * through its parent's remote id, so parents that stay apart keep their children apart too.
 */
#include "sync_builders.h"

#include "domain/sync/cloud_merge_aliases.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;
using sync_internal::canonicalize;

namespace {

// A course created on one device: its page, a rule with one week, one occurrence of the rule
// and a task of the course.
void addCourse(Dataset& d, const QString& suffix, const QString& semester, const QString& code,
               qint64 createdAt)
{
    // The suffix goes into the ids and the name, while rule_key, week and origin_date do not
    // depend on it. Two calls with the same semester and code but different suffixes therefore
    // give twins that differ in ids, name and, if the caller wants, created_at.
    d.add("courses", {{"id", QString("c-" + suffix)}, {"semester_id", semester}, {"code", code},
                      {"name", QString("化学 " + suffix)}, {"created_at", createdAt}})
        .add("course_pages", {{"id", QString("pg-" + suffix)}, {"course_id", QString("c-" + suffix)}})
        .add("course_rules", {{"id", QString("r-" + suffix)}, {"course_id", QString("c-" + suffix)}, {"rule_key", "tue-1"}})
        .add("course_rule_weeks", {{"rule_id", QString("r-" + suffix)}, {"week_number", 4}})
        .add("course_sessions", {{"id", QString("ss-" + suffix)}, {"course_id", QString("c-" + suffix)},
                                 {"rule_id", QString("r-" + suffix)}, {"origin_date", "2025-03-04"}})
        .add("tasks", {{"id", QString("t-" + suffix)}, {"course_id", QString("c-" + suffix)}});
}

// The id is compared with identity(), which for a rule's week is a JSON array of its key, such as
// ["r-r",4]. A missing row throws and so fails the test. Callers keep the tables in a variable,
// because the returned reference must not outlive them.
const SyncRow& rowOf(const SyncTables& tables, const QString& table, const QString& id)
{
    for (const SyncRow& row : tables.rows(table)) {
        if (row.identity() == id)
            return row;
    }
    throw ArgumentError("no such row");
}

QStringList idsOf(const SyncTables& tables, const QString& table)
{
    QStringList ids;
    for (const SyncRow& row : tables.rows(table))
        ids.append(row.identity());
    return ids;
}

// Comparing the whole map as JSON text pins the order of the tables as well as the ids, and shows
// any unexpected extra alias. No aliases at all gives {}.
QString aliasText(const CloudAliasMap& aliases) { return aliases.toJson().toText(); }

} // namespace

TEST(SyncAliasTest, CourseCreatedOnBothDevicesTakesTheRemoteIdsWithEverythingBelowIt)
{
    const Dataset base = sampleDataset();
    Dataset local = base;
    addCourse(local, "l", "s1", "CHEM", 5000);
    Dataset remote = base;
    addCourse(remote, "r", "s1", "CHEM", 4000);

    const auto result = canonicalize(base.tables(), local.tables(), remote.tables());
    // The week list has no entry of its own: its identity contains rule_id, so it changes along
    // with the rule.
    EXPECT_EQ(aliasText(result.aliases),
              "{\"courses\":{\"c-l\":\"c-r\"},\"course_pages\":{\"pg-l\":\"pg-r\"},"
              "\"course_rules\":{\"r-l\":\"r-r\"},\"course_sessions\":{\"ss-l\":\"ss-r\"}}");
    EXPECT_EQ(result.aliases.count(), 4);

    // Finding a row under c-r already proves the rename, since the local side was given c-l and
    // not c-r.
    const SyncRow& course = rowOf(result.local, "courses", "c-r");
    EXPECT_EQ(course.value(u"created_at").toInteger(), 4000); // the remote row's creation time
    EXPECT_EQ(course.value(u"name").toText(), "化学 l");      // everything else stays local
    // References follow: the week list, the occurrence and the task point at the remote ids.
    EXPECT_EQ(rowOf(result.local, "course_rule_weeks", "[\"r-r\",4]").value(u"rule_id").toText(), "r-r");
    EXPECT_EQ(rowOf(result.local, "course_sessions", "ss-r").value(u"rule_id").toText(), "r-r");
    EXPECT_EQ(rowOf(result.local, "tasks", "t-l").value(u"course_id").toText(), "c-r");
    // Tasks alone are never aliased.
    EXPECT_TRUE(idsOf(result.local, "tasks").contains("t-l"));
}

TEST(SyncAliasTest, WhatIsAndIsNotAliased)
{
    struct Case {
        const char* name;
        // Gets both copies, because an alias needs a new row on each side.
        std::function<void(Dataset& local, Dataset& remote)> edit;
        QString aliases;
    };
    const std::vector<Case> cases{
        {"a twin deleted on the server is still a twin",
         [](Dataset& local, Dataset& remote) {
             addCourse(local, "l", "s1", "CHEM", 5);
             addCourse(remote, "r", "s1", "CHEM", 4);
             // The deleted row keeps its semester and code, so it still matches and the local
             // course takes the id c-r.
             remote.set("courses", "c-r", {{"deleted_at", 9}});
         },
         "{\"courses\":{\"c-l\":\"c-r\"},\"course_pages\":{\"pg-l\":\"pg-r\"},"
         "\"course_rules\":{\"r-l\":\"r-r\"},\"course_sessions\":{\"ss-l\":\"ss-r\"}}"},
        {"a local row the server has is never aliased",
         [](Dataset& local, Dataset& remote) {
             // By semester and code c2 would now pair with c-r. The remote copy still holds c2
             // under its own id, though, so renaming it would merge two courses that the server
             // keeps apart.
             local.set("courses", "c2", {{"code", "CHEM"}});
             remote.add("courses", {{"id", "c-r"}, {"semester_id", "s1"}, {"code", "CHEM"}});
         },
         "{}"},
        {"semesters created on both devices keep their courses apart",
         [](Dataset& local, Dataset& remote) {
             // Semesters are not matched with each other, so s-l and s-r stay different. The
             // courses then share a code but not a semester_id, and their pages, rules and
             // occurrences stay apart with them.
             local.add("semesters", {{"id", "s-l"}});
             addCourse(local, "l", "s-l", "CHEM", 5);
             remote.add("semesters", {{"id", "s-r"}});
             addCourse(remote, "r", "s-r", "CHEM", 4);
         },
         "{}"},
        {"an occurrence without rule has no natural key",
         [](Dataset& local, Dataset& remote) {
             // Course and date agree, but without a rule_id nothing says that the two are the same
             // occurrence.
             local.add("course_sessions", {{"id", "ss-l"}, {"course_id", "c1"}, {"origin_date", "2025-05-01"}});
             remote.add("course_sessions", {{"id", "ss-r"}, {"course_id", "c1"}, {"origin_date", "2025-05-01"}});
         },
         "{}"},
        {"the same calendar date and review record",
         [](Dataset& local, Dataset& remote) {
             local.add("calendar_exceptions", {{"id", "e-l"}, {"semester_id", "s1"}, {"actual_date", "2025-05-01"}});
             remote.add("calendar_exceptions", {{"id", "e-r"}, {"semester_id", "s1"}, {"actual_date", "2025-05-01"}});
             // The sample's ri1 is taken out of both copies first, so that the record for ct1 is a
             // new row with its own id on each side.
             local.remove("review_items", "ri1").add("review_items", {{"id", "ri-l"}, {"content_id", "ct1"}});
             remote.remove("review_items", "ri1").add("review_items", {{"id", "ri-r"}, {"content_id", "ct1"}});
         },
         "{\"calendar_exceptions\":{\"e-l\":\"e-r\"},\"review_items\":{\"ri-l\":\"ri-r\"}}"},
        {"a personal rule and its events",
         [](Dataset& local, Dataset& remote) {
             // The rules match by rule_key. The events can match only after that, by the remote
             // rule id together with origin_date.
             local.add("schedule_rules", {{"id", "sr-l"}, {"rule_key", "swim"}})
                 .add("schedules", {{"id", "sc-l"}, {"rule_id", "sr-l"}, {"origin_date", "2025-03-05"}});
             remote.add("schedule_rules", {{"id", "sr-r"}, {"rule_key", "swim"}})
                 .add("schedules", {{"id", "sc-r"}, {"rule_id", "sr-r"}, {"origin_date", "2025-03-05"}});
         },
         "{\"schedule_rules\":{\"sr-l\":\"sr-r\"},\"schedules\":{\"sc-l\":\"sc-r\"}}"},
        {"an instance of one template week is aliased with its new task",
         [](Dataset& local, Dataset& remote) {
             // Here the task does get an alias, but through its instance: ai-l and ai-r share
             // template tp1 and week 2, and each points at a task that is new on its side.
             local.add("tasks", {{"id", "t-l"}, {"category", "assignment"}, {"course_id", "c1"}})
                 .add("assignment_instances", {{"id", "ai-l"}, {"course_id", "c1"}, {"task_id", "t-l"},
                                               {"template_id", "tp1"}, {"source_week", 2}});
             remote.add("tasks", {{"id", "t-r"}, {"category", "assignment"}, {"course_id", "c1"}})
                 .add("assignment_instances", {{"id", "ai-r"}, {"course_id", "c1"}, {"task_id", "t-r"},
                                               {"template_id", "tp1"}, {"source_week", 2}});
         },
         "{\"tasks\":{\"t-l\":\"t-r\"},\"assignment_instances\":{\"ai-l\":\"ai-r\"}}"},
        {"an instance whose task is not new is not aliased, nor is its task",
         [](Dataset& local, Dataset& remote) {
             // The local instance uses t1, which the server also has. Pairing ai-l with ai-r would
             // require turning t1 into t-r, so both the instance and the task keep their ids.
             local.add("assignment_instances", {{"id", "ai-l"}, {"course_id", "c1"}, {"task_id", "t1"},
                                                {"template_id", "tp1"}, {"source_week", 2}});
             remote.add("tasks", {{"id", "t-r"}, {"category", "assignment"}, {"course_id", "c1"}})
                 .add("assignment_instances", {{"id", "ai-r"}, {"course_id", "c1"}, {"task_id", "t-r"},
                                               {"template_id", "tp1"}, {"source_week", 2}});
         },
         "{}"},
        {"an instance without template is never aliased",
         [](Dataset& local, Dataset& remote) {
             // The same pair as above but without template_id and source_week, which leaves
             // nothing to match the instances by.
             local.add("tasks", {{"id", "t-l"}, {"category", "assignment"}, {"course_id", "c1"}})
                 .add("assignment_instances", {{"id", "ai-l"}, {"course_id", "c1"}, {"task_id", "t-l"}});
             remote.add("tasks", {{"id", "t-r"}, {"category", "assignment"}, {"course_id", "c1"}})
                 .add("assignment_instances", {{"id", "ai-r"}, {"course_id", "c1"}, {"task_id", "t-r"}});
         },
         "{}"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one case's edits cannot leak into the next.
        const Dataset base = sampleDataset();
        Dataset local = base;
        Dataset remote = base;
        c.edit(local, remote);
        const auto result = canonicalize(base.tables(), local.tables(), remote.tables());
        EXPECT_EQ(aliasText(result.aliases), c.aliases) << c.name;
    }
}

TEST(SyncAliasTest, AliasedTaskCarriesItsInstanceAlong)
{
    const Dataset base = sampleDataset();
    Dataset local = base;
    local.add("tasks", {{"id", "t-l"}, {"category", "assignment"}, {"course_id", "c1"}, {"created_at", 8}})
        .add("assignment_instances", {{"id", "ai-l"}, {"course_id", "c1"}, {"task_id", "t-l"},
                                      {"template_id", "tp1"}, {"source_week", 2}});
    Dataset remote = base;
    remote.add("tasks", {{"id", "t-r"}, {"category", "assignment"}, {"course_id", "c1"}, {"created_at", 7}})
        .add("assignment_instances", {{"id", "ai-r"}, {"course_id", "c1"}, {"task_id", "t-r"},
                                      {"template_id", "tp1"}, {"source_week", 2}});
    const auto result = canonicalize(base.tables(), local.tables(), remote.tables());
    // Both ends of the link must move together: the instance is found under its remote id and its
    // task_id names the renamed task.
    EXPECT_EQ(rowOf(result.local, "assignment_instances", "ai-r").value(u"task_id").toText(), "t-r");
    // The renamed task takes the remote creation time, 7, in place of the local 8.
    EXPECT_EQ(rowOf(result.local, "tasks", "t-r").value(u"created_at").toInteger(), 7);
    EXPECT_FALSE(idsOf(result.local, "tasks").contains("t-l"));
}

TEST(SyncAliasTest, TwoNewLocalRowsOfOneSourceCollideOnTheRemoteId)
{
    const Dataset base = sampleDataset();
    Dataset local = base;
    // A deleted row takes part in matching like a live one, so both c-old and c-new pair with c-r
    // by semester s1 and code CHEM.
    local.add("courses", {{"id", "c-old"}, {"semester_id", "s1"}, {"code", "CHEM"}, {"deleted_at", 3}})
        .add("courses", {{"id", "c-new"}, {"semester_id", "s1"}, {"code", "CHEM"}});
    Dataset remote = base;
    remote.add("courses", {{"id", "c-r"}, {"semester_id", "s1"}, {"code", "CHEM"}});
    // Renaming both would leave two local rows with the id c-r. The call must fail with the
    // duplicate id message rather than drop one of them silently.
    EXPECT_EQ(formatErrorOf([&] { canonicalize(base.tables(), local.tables(), remote.tables()); }),
              QStringLiteral("同步数据包含重复记录编号。"));
}
