/*
 * Checks how a CloudResolutionRecord turns into a database row and back. One helper builds a real
 * merge record by planning and resolving a conflict, and the tests take its row, or its fields, as
 * their starting point. They compare the row's exact texts, read it back with fromMap and compare
 * again, then derive a recovery record and a summary from it. The refusal tests change a column at
 * a time in the good row, so the error raised belongs to that column. Everything runs in memory on
 * the sample dataset, with no database open.
 */
#include "sync_builders.h"

#include "domain/sync/cloud_merge_plan.h"
#include "models/sync/cloud_resolution_record.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The refusal texts are compared whole, so a test tells which check refused the row, not merely
// that one did.
const QString kFormatInvalid = QStringLiteral("同步恢复历史格式无效。");
const QString kAliasesInvalid = QStringLiteral("同步恢复历史身份映射无效。");
const QString kOwnerMismatch = QStringLiteral("同步资料的账号归属不匹配。");

// A merge record made from a real plan: a course created on both devices and a renamed task.
CloudResolutionRecord mergeRecord()
{
    const Dataset base = sampleDataset();
    Dataset local = base;
    // Both devices add a course with code CHEM in semester s1 under different ids, c-l here and
    // c-r in the cloud, each with a page. That makes the planner see one course created twice,
    // which gives the record both a conflict to decide and ids to map. The renamed task is a plain
    // local edit beside it.
    local.add("courses", {{"id", "c-l"}, {"semester_id", "s1"}, {"code", "CHEM"}})
        .add("course_pages", {{"id", "pg-l"}, {"course_id", "c-l"}})
        .set("tasks", "t1", {{"title", "本机"}});
    Dataset remote = base;
    remote.add("courses", {{"id", "c-r"}, {"semester_id", "s1"}, {"code", "CHEM"}})
        .add("course_pages", {{"id", "pg-r"}, {"course_id", "c-r"}});
    const CloudMergePlan plan = planCloudMerge(base.tables(), local.tables(), remote.tables());
    // The conflict group is keyed by the cloud's id, c-r. Choosing the local side settles the
    // content, yet the merged course still takes the cloud's id, as the alias c-l to c-r in the
    // round trip shows.
    const CloudMergeResult result = plan.resolve({{"course:c-r", CloudConflictSide::local}}, 1'700'000'000'000LL);
    CloudResolutionRecord::Fields fields;
    fields.id = "batch-1";
    fields.ownerId = kOwner;
    fields.kind = CloudResolutionKind::merge;
    fields.status = CloudResolutionStatus::pending;
    fields.createdAt = 1'700'000'000'000LL;
    fields.baseVersion = 3;
    fields.remoteVersion = 4;
    fields.localGeneration = 12;
    // The order is baseline, local, remote, result, aliases, decisions. The first four have the
    // same type, so a swapped pair would compile and store the wrong side.
    return CloudResolutionRecord(fields, {plan.base(), local.tables(), plan.remote(), result.tables,
                                          result.aliases, result.decisions});
}

// Works on a copy, so the cases can share one good row and none sees another's change.
RowMap mapWith(const RowMap& row, const QString& key, const QVariant& value)
{
    RowMap copy = row;
    copy.insert(key, value);
    return copy;
}

} // namespace

TEST(SyncHistoryTest, MergeRecordRoundTripsByteForByte)
{
    const CloudResolutionRecord record = mergeRecord();
    const RowMap row = record.toMap();
    // The order of the keys counts here too, as the two lists are compared element by element.
    EXPECT_EQ(row.keys(), QString("id,owner_id,kind,status,created_at,base_version,remote_version,local_generation,"
                                  "baseline_json,local_json,remote_json,result_json,aliases_json,decisions_json,"
                                  "source_resolution_id,source_side,acknowledged_version")
                              .split(','));
    EXPECT_EQ(row.value("kind"), QVariant("merge"));
    EXPECT_EQ(row.value("status"), QVariant("pending"));
    EXPECT_EQ(row.value("created_at"), QVariant(qint64(1'700'000'000'000LL)));
    EXPECT_EQ(row.value("result_json"), QVariant(encodeSyncTables(record.result())));
    EXPECT_EQ(row.value("aliases_json"),
              QVariant("{\"courses\":{\"c-l\":\"c-r\"},\"course_pages\":{\"pg-l\":\"pg-r\"}}"));
    // The alias count of 2 is the course and its page, one entry in each table of the aliases
    // above.
    EXPECT_EQ(row.value("decisions_json"),
              QVariant("{\"version\":1,\"choices\":{\"course:c-r\":\"local\"},\"alias_count\":2,"
                       "\"preserve_new_entities\":true}"));
    // A merge restores nothing, so its source side is null, while the column itself is still in
    // the row.
    EXPECT_FALSE(row.value("source_side").isValid());

    const CloudResolutionRecord back = CloudResolutionRecord::fromMap(row);
    EXPECT_EQ(back.toMap(), row);
    EXPECT_EQ(back.aliases(), record.aliases());
    EXPECT_TRUE(sameSyncTables(back.local(), record.local()));
}

TEST(SyncHistoryTest, RecoveryRecordAndStatusNames)
{
    const CloudResolutionRecord merge = mergeRecord();
    // Starts from the merge's fields, so the owner, the versions and the creation time carry over
    // and just the recovery's own fields are set.
    CloudResolutionRecord::Fields fields = merge.fields();
    fields.id = "recovery-1";
    fields.kind = CloudResolutionKind::recovery;
    fields.status = CloudResolutionStatus::localOnly;
    fields.sourceResolutionId = merge.id();
    fields.source = CloudConflictSide::remote;
    fields.acknowledgedVersion = 0;
    // The recovery takes the merge's result as its baseline and ends at the merge's remote tables,
    // matching the source side set above.
    const CloudResolutionRecord recovery(fields, {merge.result(), merge.remote(), merge.local(), merge.remote(),
                                                  CloudAliasMap(), JsonValue(JsonObject{})});
    const RowMap row = recovery.toMap();
    EXPECT_EQ(row.value("status"), QVariant("local_only"));
    EXPECT_EQ(row.value("source_side"), QVariant("remote"));
    EXPECT_EQ(row.value("aliases_json"), QVariant("{}"));
    // Version 0 must be stored as 0 and not as null, which would read as no acknowledged version.
    EXPECT_EQ(row.value("acknowledged_version"), QVariant(qint64(0)));
    const CloudResolutionRecord back = CloudResolutionRecord::fromMap(row);
    EXPECT_EQ(back.toMap(), row);
    EXPECT_TRUE(back.aliases().isEmpty());

    // The summary reads from the summary columns alone.
    RowMap summaryRow;
    // Drops the six JSON columns, leaving 11 of the 17. A summary that came to need one of them
    // would fail here.
    for (const auto& [key, value] : row) {
        if (!key.endsWith("_json"))
            summaryRow.insert(key, value);
    }
    const CloudResolutionSummary summary = CloudResolutionSummary::fromMap(summaryRow);
    EXPECT_EQ(summary.status(), CloudResolutionStatus::localOnly);
    EXPECT_EQ(summary.source(), CloudConflictSide::remote);
    EXPECT_EQ(summary.sourceResolutionId(), std::optional<QString>("batch-1"));

    // The status is also read in the spelling localOnly, though toMap writes local_only; rows with
    // either spelling must stay readable.
    EXPECT_EQ(sync_internal::resolutionStatus(u"localOnly"), CloudResolutionStatus::localOnly);
    EXPECT_EQ(sync_internal::resolutionStatus(u"confirmed"), CloudResolutionStatus::confirmed);
}

TEST(SyncHistoryTest, MalformedStoredRecordsAreRefused)
{
    const RowMap row = mergeRecord().toMap();
    // The dataset is complete and well formed apart from one exam's user_id, so the refusal comes
    // from the owner check and not from the format.
    const QString otherUsersResult =
        encodeSyncTables(sampleDataset().set("exams", "ex1", {{"user_id", "user-2"}}).json());
    struct Case {
        const char* name;
        RowMap row;
        QString refusal;
    };
    // Text that does not parse and JSON of the wrong shape are told apart: a snapshot of [] gets
    // the dataset's own message, a cut-off one the general format message. The kind "Merge" shows
    // that names are matched by case.
    const std::vector<Case> cases{
        {"an unknown status", mapWith(row, "status", "done"), kFormatInvalid},
        {"an unknown kind", mapWith(row, "kind", "Merge"), kFormatInvalid},
        {"an unknown side", mapWith(row, "source_side", "both"), kFormatInvalid},
        {"an empty id", mapWith(row, "id", ""), kFormatInvalid},
        {"aliases as a list", mapWith(row, "aliases_json", "[]"), kFormatInvalid},
        {"decisions of null", mapWith(row, "decisions_json", "null"), kFormatInvalid},
        {"decisions that are no JSON", mapWith(row, "decisions_json", "{"), kFormatInvalid},
        {"an alias of an unknown table", mapWith(row, "aliases_json", "{\"notes\":{\"a\":\"b\"}}"), kAliasesInvalid},
        {"an alias with an empty id", mapWith(row, "aliases_json", "{\"courses\":{\"a\":\"\"}}"), kAliasesInvalid},
        {"an alias with an empty local id", mapWith(row, "aliases_json", "{\"courses\":{\"\":\"b\"}}"), kAliasesInvalid},
        {"an alias to a number", mapWith(row, "aliases_json", "{\"courses\":{\"a\":7}}"), kAliasesInvalid},
        {"an alias table that is no map", mapWith(row, "aliases_json", "{\"courses\":[]}"), kAliasesInvalid},
        {"a result with another user's row", mapWith(row, "result_json", otherUsersResult), kOwnerMismatch},
        {"a snapshot that is no dataset", mapWith(row, "local_json", "[]"),
         QStringLiteral("同步数据表不完整或包含不支持的内容。")},
        {"a snapshot that is no JSON", mapWith(row, "baseline_json", "{\"semesters\":"), kFormatInvalid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatErrorOf([&] { CloudResolutionRecord::fromMap(c.row); }), c.refusal) << c.name;

    // A column of the wrong type is refused as well.
    for (const auto& [key, value] : std::vector<std::pair<QString, QVariant>>{
             {"created_at", QVariant("1700000000000")},
             {"base_version", QVariant()},
             {"acknowledged_version", QVariant("1")},
             {"source_resolution_id", QVariant(qint64(5))},
             {"result_json", QVariant(qint64(5))}}) {
        // Values are not converted: the text 1700000000000 is refused as a creation time although
        // its digits are a valid number.
        EXPECT_THROW(CloudResolutionRecord::fromMap(mapWith(row, key, value)), FormatError) << key.toStdString();
    }
}

TEST(SyncHistoryTest, DecisionsAreKeptAsGiven)
{
    // These decisions lack the choices and alias count that a merge writes and are still accepted:
    // any JSON object passes, and its member order, nesting, 2.5 and null come back unchanged.
    const RowMap row = mapWith(mergeRecord().toMap(), "decisions_json",
                               "{\"version\":1,\"nested\":[[1,2.5,\"a\"],{\"b\":null,\"c\":true}]}");
    const CloudResolutionRecord record = CloudResolutionRecord::fromMap(row);
    EXPECT_EQ(record.toMap().value("decisions_json").toString(),
              "{\"version\":1,\"nested\":[[1,2.5,\"a\"],{\"b\":null,\"c\":true}]}");
    CloudResolutionRecord::Fields fields = record.fields();
    // The constructor checks the decisions as well, so a record built in code cannot hold a list
    // there. Its message differs from the one fromMap gives for a null.
    EXPECT_EQ(formatErrorOf([&] {
                  CloudResolutionRecord(fields, {record.baseline(), record.local(), record.remote(),
                                                 record.result(), record.aliases(), JsonValue(JsonArray{})});
              }),
              QStringLiteral("同步恢复历史选择信息无效。"));
}
