// The backend's own side of the sync contract, through the local front and a real PostgreSQL:
// the planner's protocol version, versions, replayed batches, every refusal, and each user kept to
// their own rows.

#include "backend_calls.h"
#include "sync_builders.h"

#include "models/sync/sync_tables.h"
#include "support/backend_protocol.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Two ids, so that a test can follow a stored batch with one the server does not know yet.
const QString kBatch1 = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f01");
const QString kBatch2 = QStringLiteral("0b6f8a52-2f3e-4b7a-9d55-3c1e0a7b9f02");
// The functions of the planner's protocol version, as it calls them.
const QString kPull = syncFunctionName(SyncFunction::pull);
const QString kPush = syncFunctionName(SyncFunction::push);
const QString kVersion = syncFunctionName(SyncFunction::version);

// GoogleTest builds the fixture anew for each test, so each has its own LocalBackend object and
// signs Alice up itself.
class BackendContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without a backend skips the test, whereas a backend of another protocol
        // version fails it. The sign-up comes after both, as it needs a running server.
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        const QString mismatch = protocolMismatch(backend);
        ASSERT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        alice = rawSignUp(backend, QStringLiteral("alice@example.com"));
        // The rows must carry Alice's id, which is known only after the sign-up; the server
        // refuses rows of another owner.
        data = sampleDataset().setOwner(alice.userId);
    }

    qint64 version(const RawAccount& account)
    {
        const RawAnswer answer = rawRpc(backend, account, kVersion);
        // EXPECT and not ASSERT, because an ASSERT can only return from a void function; a wrong
        // status is recorded and the reading goes on.
        EXPECT_EQ(answer.status, 200);
        const QString mismatch = answeredVersionMismatch(kVersion, answer.body);
        EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        return answer.body.toObject().value(QStringLiteral("server_version")).toInteger();
    }

    SyncTables pulled(const RawAccount& account)
    {
        const RawAnswer answer = rawRpc(backend, account, kPull);
        EXPECT_EQ(answer.status, 200);
        const QString mismatch = answeredVersionMismatch(kPull, answer.body);
        EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
        // Brought into the form that sameSyncTables compares, so what was pulled can be held
        // against the tables of the pushed Dataset.
        return normalizeSyncTables(answer.body.toObject().value(QStringLiteral("tables")), account.userId);
    }

    LocalBackend backend;
    RawAccount alice;
    Dataset data;
};

TEST_F(BackendContract, StoresADatasetAsTheNextVersionAndHandsItBack)
{
    // An account that has stored nothing is at version 0, which is why a first push expects 0 and
    // makes version 1.
    EXPECT_EQ(version(alice), 0);
    EXPECT_EQ(syncRecordCount(pulled(alice)), 0);

    const RawAnswer pushed = rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, data.json()));
    ASSERT_EQ(pushed.status, 200) << pushed.body.toText().toStdString();
    const JsonObject ack = pushed.body.toObject();
    EXPECT_EQ(ack.value(QStringLiteral("server_version")), JsonValue(1));
    EXPECT_EQ(ack.value(QStringLiteral("batch_id")), JsonValue(kBatch1));
    EXPECT_EQ(ack.value(QStringLiteral("replayed")), JsonValue(false));
    // The acknowledgement may leave its version out; given, it is the planner's.
    if (ack.contains(QStringLiteral("protocol_version"))) {
        const QString mismatch = answeredVersionMismatch(kPush, pushed.body);
        EXPECT_TRUE(mismatch.isEmpty()) << mismatch.toStdString();
    }

    EXPECT_EQ(version(alice), 1);
    EXPECT_TRUE(sameSyncTables(pulled(alice), data.tables()));
    const RawAnswer pull = rawRpc(backend, alice, kPull);
    // Counts the members, so that one added to the answer or dropped from it is noticed.
    EXPECT_EQ(pull.body.toObject().keys().size(), 3);
}

TEST_F(BackendContract, ABatchSentAgainIsReplayedAndAReusedIdIsRefused)
{
    ASSERT_EQ(rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, data.json())).status, 200);
    // Sent exactly as before, still expecting version 0 although the server is at 1 by now. The
    // known batch is answered with its first result and not with a version conflict, which lets a
    // client repeat a push whose answer it lost.
    const RawAnswer again = rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, data.json()));
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body.toObject().value(QStringLiteral("server_version")), JsonValue(1));
    EXPECT_EQ(again.body.toObject().value(QStringLiteral("replayed")), JsonValue(true));
    EXPECT_EQ(version(alice), 1);

    Dataset changed = data;
    changed.set("tasks", "t1", {{"title", "换一本书"}});
    const RawAnswer reused = rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, changed.json()));
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.code(), QStringLiteral("P0001"));
    EXPECT_EQ(reused.message(), QStringLiteral("VL_BATCH_REUSED"));

    // The same changed rows under a new id get past the batch check and fail on the version: 0
    // expected, 1 stored.
    const RawAnswer stale = rawRpc(backend, alice, kPush, pushParameters(kBatch2, 0, changed.json()));
    EXPECT_EQ(stale.message(), QStringLiteral("VL_VERSION_CONFLICT"));
    EXPECT_TRUE(sameSyncTables(pulled(alice), data.tables()));
    EXPECT_EQ(version(alice), 1);
}

TEST_F(BackendContract, RefusesDatasetsThatBreakTheContract)
{
    // The last case needs this stored dataset, as it moves a session away from the source stored
    // for it; the checks at the end need it too.
    ASSERT_EQ(rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, data.json())).status, 200);

    struct Case {
        const char* name;
        std::function<JsonValue()> tables;
        const char* refusal;
    };
    auto edited = [this](const std::function<void(Dataset&)>& edit) {
        // Captures edit by value, because the parameter may refer to a temporary that is gone by
        // the time the case runs. The edit works on a copy of data, so the cases do not add up.
        return [this, edit] {
            Dataset copy = data;
            edit(copy);
            return copy.json();
        };
    };
    auto withoutTable = [this] {
        JsonObject object = data.json().toObject();
        object.remove(QStringLiteral("exams"));
        return JsonValue(object);
    };
    auto withExtraColumn = [this] {
        JsonObject object = data.json().toObject();
        JsonArray tasks = object.value(QStringLiteral("tasks")).toArray();
        // Row and array are copies here, so the changed row goes back into the array and the array
        // back into the object.
        JsonObject row = tasks.front().toObject();
        row.insert(QStringLiteral("import_batch_id"), JsonValue("b1"));
        tasks.front() = JsonValue(row);
        object.insert(QStringLiteral("tasks"), JsonValue(tasks));
        return JsonValue(object);
    };
    const Case cases[] = {
        {"a table missing", withoutTable, "VL_INVALID_PAYLOAD"},
        {"a local column", withExtraColumn, "VL_INVALID_PAYLOAD"},
        {"a real in an integer column", edited([](Dataset& d) { d.set("semesters", "s1", {{"week_count", 16.0}}); }),
         "VL_INVALID_PAYLOAD"},
        {"an integer beyond 2^53 - 1",
         edited([](Dataset& d) { d.set("tasks", "t1", {{"due_at", qint64(9007199254740992LL)}}); }),
         "VL_INVALID_PAYLOAD"},
        {"a number in a text column", edited([](Dataset& d) { d.set("tasks", "t1", {{"title", 5}}); }),
         "VL_INVALID_PAYLOAD"},
        {"null in a required column", edited([](Dataset& d) { d.set("tasks", "t1", {{"title", nullptr}}); }),
         "VL_INVALID_PAYLOAD"},
        {"an empty id", edited([](Dataset& d) { d.set("tasks", "t1", {{"id", ""}}); }), "VL_INVALID_PAYLOAD"},
        {"two rows with one id",
         edited([this](Dataset& d) { d.add("tasks", {{"id", "t1"}, {"title", "again"}, {"user_id", alice.userId}}); }),
         "VL_INVALID_PAYLOAD"},
        {"a row of another user",
         edited([](Dataset& d) { d.set("tasks", "t1", {{"user_id", "00000000-0000-4000-8000-000000000000"}}); }),
         "VL_OWNER_MISMATCH"},
        {"a row without owner", edited([](Dataset& d) { d.set("tasks", "t1", {{"user_id", nullptr}}); }),
         "VL_OWNER_MISMATCH"},
        {"one source twice",
         edited([this](Dataset& d) {
             // A new id on the course and rule key that r1 already has: such rows must differ in
             // their source as well as in their id.
             d.add("course_rules", {{"id", "r2"}, {"course_id", "c1"}, {"rule_key", "mon-1"}, {"user_id", alice.userId}});
         }),
         "VL_IDENTITY_CONFLICT"},
        {"a generated row moved to another source",
         edited([](Dataset& d) { d.set("course_sessions", "ss1", {{"origin_date", "2025-03-10"}}); }),
         "VL_IDENTITY_CONFLICT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new batch id and the current version 1, so that neither the batch check nor the
        // version check can answer before the dataset is looked at. Since each of these pushes is
        // refused, version 1 stays right for the next case.
        const RawAnswer answer = rawRpc(backend, alice, kPush, pushParameters(kBatch2, 1, c.tables()));
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.code(), QStringLiteral("P0001"));
        EXPECT_EQ(answer.message(), QString::fromLatin1(c.refusal));
    }
    EXPECT_EQ(version(alice), 1);
    EXPECT_TRUE(sameSyncTables(pulled(alice), data.tables()));
}

TEST_F(BackendContract, AllowsFiftyThousandRowsAndNoMore)
{
    auto weeks = [](int count) {
        // Holds week rows and nothing else, so the count asked for is that of the whole dataset.
        // Rule r1 itself is not in it, and the server takes the rows all the same.
        Dataset d;
        for (int week = 0; week < count; ++week)
            d.add("course_rule_weeks", {{"rule_id", "r1"}, {"week_number", week}});
        return d.json();
    };
    const RawAnswer over = rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, weeks(50001)));
    EXPECT_EQ(over.message(), QStringLiteral("VL_INVALID_PAYLOAD"));
    // The refused push stored nothing, so version 0 is still the one to expect.
    const RawAnswer limit = rawRpc(backend, alice, kPush, pushParameters(kBatch2, 0, weeks(50000)));
    EXPECT_EQ(limit.status, 200);
    EXPECT_EQ(syncRecordCount(pulled(alice)), 50000);
}

TEST_F(BackendContract, EachUserReadsAndWritesOnlyTheirOwnRows)
{
    ASSERT_EQ(rawRpc(backend, alice, kPush, pushParameters(kBatch1, 0, data.json())).status, 200);
    const RawAccount bob = rawSignUp(backend, QStringLiteral("bob@example.com"));
    EXPECT_EQ(version(bob), 0);
    EXPECT_EQ(syncRecordCount(pulled(bob)), 0);

    // Bob may not store Alice's rows, nor reach them with his own batch id space.
    const RawAnswer stolen = rawRpc(backend, bob, kPush, pushParameters(kBatch1, 0, data.json()));
    // Batch id and content are those of Alice's stored batch, yet Bob gets no replay: batches are
    // kept per user, and the same id works for his own rows below.
    EXPECT_EQ(stolen.message(), QStringLiteral("VL_OWNER_MISMATCH"));

    // Even a direct query with Bob's identity sees none of Alice's rows.
    const QString claims = QStringLiteral("{\"sub\":\"%1\",\"role\":\"authenticated\"}").arg(bob.userId);
    // set_config prints a line of its own before the count, so the test looks at the end of the
    // output. The four counts are summed, and as none can be negative, 0 means that each is 0.
    // Role and claims last until the COMMIT.
    const QString seen = backend.sql(
        QStringLiteral("BEGIN; SET LOCAL ROLE authenticated; SELECT set_config('request.jwt.claims', '%1', true);"
                       " SELECT (SELECT count(*) FROM velorin.tasks) + (SELECT count(*) FROM velorin.course_rule_weeks)"
                       " + (SELECT count(*) FROM velorin.sync_batches) + (SELECT count(*) FROM velorin.sync_heads"
                       " WHERE version > 0); COMMIT;")
            .arg(claims));
    EXPECT_TRUE(seen.endsWith(QStringLiteral("\n0"))) << seen.toStdString();
    // Asked without Bob's role, the same table shows three tasks, so the 0 above comes from what
    // his role may see and not from an empty table.
    EXPECT_EQ(backend.sql(QStringLiteral("SELECT count(*) FROM velorin.tasks")), QStringLiteral("3"));

    Dataset bobs = sampleDataset().setOwner(bob.userId);
    ASSERT_EQ(rawRpc(backend, bob, kPush, pushParameters(kBatch1, 0, bobs.json())).status, 200);
    EXPECT_TRUE(sameSyncTables(pulled(alice), data.tables()));
    EXPECT_TRUE(sameSyncTables(pulled(bob), bobs.tables()));
}

TEST_F(BackendContract, RefusesCallersWithoutAValidToken)
{
    const RawAnswer anonymous = rawCall(backend, rpcPath(SyncFunction::pull), JsonObject{});
    EXPECT_EQ(anonymous.status, 401);
    RawAccount forged = alice;
    // Replacing the last two characters keeps the length and the claims of the token but breaks
    // its signature.
    forged.accessToken.chop(2);
    forged.accessToken += QStringLiteral("xx");
    EXPECT_EQ(rawRpc(backend, forged, kPull).status, 401);
    // A version the backend does not offer (the next one) is a function it does not know.
    const RawAnswer unknown = rawRpc(backend, alice, syncFunctionName(SyncFunction::pull, kSyncProtocolVersion + 1));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.code(), QStringLiteral("PGRST202"));
}

TEST_F(BackendContract, TheRelayPathPassesAnswersThroughWithItsStage)
{
    const RawAnswer relayed = rawRpc(backend, alice, kVersion, JsonObject{}, true);
    EXPECT_EQ(relayed.status, 200);
    EXPECT_EQ(relayed.stage, QByteArray("upstream_response"));
    // The stage comes from a header that the direct path does not send, and rawCall then leaves it
    // empty.
    const RawAnswer direct = rawRpc(backend, alice, kVersion);
    EXPECT_TRUE(direct.stage.isEmpty());
}

} // namespace
