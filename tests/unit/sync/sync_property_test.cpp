/*
 * Runs the sync planner and the merge planner on random datasets and checks rules that must hold
 * for whatever data comes up, not for hand-picked cases. World turns a seed into a sound dataset
 * with make and then alters copies of it with mutate, so that base, local and remote share one
 * origin. The tests feed those sides to planCloudSync and planCloudMerge, resolve the plan and
 * compare the result with its inputs. The seed is printed with a failure, and the same seed
 * replays the same draws. The first test guards the others, since their results mean little if the
 * generated data is unsound.
 */
#include "sync_builders.h"

#include "domain/sync/cloud_merge_graph.h"
#include "domain/sync/cloud_merge_plan.h"
#include "domain/sync/cloud_sync_plan.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace velorin;
using namespace velorin::test;

namespace {

// Seeds run from 0 to 149 in each test, so a dataset that fails in one test can be looked at in
// the others under the same seed.
constexpr int kRounds = 150;
// Far above the updated_at values that edit writes (2000 plus a small counter), so a row stamped
// by resolve can't be mistaken for one that was merely edited. It does not fit in 32 bits, hence
// the qint64.
constexpr qint64 kNow = 1'760'000'000'000LL;

// Holds one generator and one counter for a whole round. Each draw moves the generator on, so
// adding, removing or reordering a draw changes the datasets that the later draws of the same seed
// produce.
class World {
public:
    explicit World(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. The distribution needs its lower bound not to exceed its upper one, so n
    // must be at least 1; callers that pick from a list check first that it has rows.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    // Handed out by reference so that a shuffle continues the same sequence instead of repeating
    // draws from a copy.
    std::mt19937& rng() { return rng_; }

    // A random dataset that satisfies the graph rules.
    Dataset make()
    {
        Dataset d;
        const int semesters = 1 + pick(2);
        for (int s = 0; s < semesters; ++s) {
            const QString semester = id("s", s);
            d.add("semesters", {{"id", semester}, {"name", id("学期", s)}});
            // The bound is drawn again at every check, so the count is not uniform: the first
            // period appears in two of three draws, a second needs a draw of 2, and a third can't
            // occur because pick(3) stays below 3. The other loops with pick in their condition
            // work the same way.
            for (int p = 0; p < pick(3); ++p)
                d.add("semester_periods", {{"id", id(semester + "p", p)}, {"semester_id", semester}, {"period_number", p}});
            if (chance(50))
                d.add("calendar_exceptions", {{"id", id(semester + "e", 0)}, {"semester_id", semester},
                                              {"actual_date", "2025-05-01"}});
            // The bound is at least 1, so each semester gets a course: 1 to 3 of them. mutate
            // relies on this when it picks a course without looking for an empty list.
            for (int c = 0; c < 1 + pick(3); ++c)
                addCourse(d, semester, id(semester + "c", c));
        }
        // These tasks carry no course, unlike the ones addCourse creates for review items and
        // assignments.
        for (int t = 0; t < pick(4); ++t)
            d.add("tasks", {{"id", id("t", t)}, {"title", id("任务", t)}});
        for (int r = 0; r < pick(3); ++r) {
            const QString rule = id("sr", r);
            d.add("schedule_rules", {{"id", rule}, {"rule_key", rule}, {"title", rule}});
            // Events of one rule get different dates, 2025-03-10 and then 2025-03-11, so no two of
            // them share both rule and origin date.
            for (int e = 0; e < pick(3); ++e)
                d.add("schedules", {{"id", id(rule + "ev", e)}, {"rule_id", rule}, {"origin_date", id("2025-03-", 10 + e)}});
        }
        // Events without a rule_id, so the data holds both schedules that hang on a rule and
        // schedules that stand alone.
        for (int e = 0; e < pick(3); ++e)
            d.add("schedules", {{"id", id("one", e)}, {"base_title", id("安排", e)}});
        return d;
    }

    // A few edits that keep the graph sound and touch no fixed column or natural key.
    void mutate(Dataset& d, const QString& tag)
    {
        // One to four edits, yet the dataset may come out unchanged: an edit that meets an empty
        // table does nothing. Callers that need a real difference have to compare afterwards.
        const int edits = 1 + pick(4);
        for (int i = 0; i < edits; ++i) {
            switch (pick(9)) {
            case 0: edit(d, "courses", "name", tag); break;
            case 1: edit(d, "exams", "title", tag); break;
            case 2: edit(d, "tasks", "title", tag); break;
            case 3: edit(d, "semester_periods", "start_time", tag); break;
            case 4: edit(d, "schedules", "base_notes", tag); break;
            case 5: {
                // No check for an empty list is needed, because make gives every semester at least
                // one course and no edit removes rows.
                auto& courses = d.rows("courses");
                const QString course = courses[std::size_t(pick(int(courses.size())))].value("id").toString();
                d.add("exams", {{"id", fresh(tag)}, {"course_id", course}});
                break;
            }
            case 6: d.add("tasks", {{"id", fresh(tag)}, {"title", tag}}); break;
            case 7: {
                // Deletion here is a mark on a row that stays in the table. The revision is left
                // as it was, so the merge also meets changed rows whose revision equals the
                // base's.
                auto& rows = d.rows("exams");
                if (!rows.empty())
                    rows[std::size_t(pick(int(rows.size())))].insert("deleted_at", 4242);
                break;
            }
            case 8: {
                auto& rules = d.rows("course_rules");
                if (rules.empty())
                    break;
                const QString rule = rules[std::size_t(pick(int(rules.size())))].value("id").toString();
                // Weeks 3 to 12, clear of weeks 1 and 2 that addCourse hands out. Only a week
                // added by an earlier edit can collide.
                const int week = 3 + pick(10);
                bool present = false;
                // A week row has no id and is told apart by its rule and week number, so a second
                // row with the same pair would be a duplicate. The scan skips the edit in that
                // case.
                for (const JsonObject& row : d.rows("course_rule_weeks"))
                    present |= row.value("rule_id").toString() == rule && row.value("week_number").toInteger() == week;
                if (!present)
                    d.add("course_rule_weeks", {{"rule_id", rule}, {"week_number", week}});
                break;
            }
            }
        }
    }

private:
    // Ids grow from their parent's id, which keeps them unique and readable: course s0c1, its rule
    // s0c1r0, that rule's session s0c1r0ss1. The same helper also builds dates, as in 2025-04- and
    // 10.
    static QString id(const QString& prefix, int n) { return prefix + QString::number(n); }

    // The tag separates the sides and the counter separates rows within a side, so rows added
    // locally and remotely don't meet under one id.
    QString fresh(const QString& tag) { return tag + "-" + QString::number(++counter_); }

    // Builds a course with everything that hangs on it, adding each parent before the rows that
    // refer to it. Optional parts are added as whole chains, so no reference is left without its
    // target.
    void addCourse(Dataset& d, const QString& semester, const QString& course)
    {
        d.add("courses", {{"id", course}, {"semester_id", semester}, {"code", course}, {"name", course}})
            .add("course_pages", {{"id", QString(course + "pg")}, {"course_id", course}});
        for (int r = 0; r < pick(3); ++r) {
            const QString rule = id(course + "r", r);
            d.add("course_rules", {{"id", rule}, {"course_id", course}, {"rule_key", rule}});
            for (int w = 0; w < pick(3); ++w)
                d.add("course_rule_weeks", {{"rule_id", rule}, {"week_number", w + 1}});
            for (int s = 0; s < pick(3); ++s) {
                const QString session = id(rule + "ss", s);
                d.add("course_sessions", {{"id", session}, {"course_id", course}, {"rule_id", rule},
                                          {"origin_date", id("2025-04-", 10 + s)}});
                // A review item needs content and content needs a session, so these come together;
                // the study task that points at the review item is a further coin toss inside this
                // branch.
                if (chance(50)) {
                    d.add("course_contents", {{"id", QString(session + "ct")}, {"session_id", session}})
                        .add("review_items", {{"id", QString(session + "ri")}, {"content_id", QString(session + "ct")}});
                    if (chance(50))
                        d.add("tasks", {{"id", QString(session + "rt")}, {"category", "study"}, {"course_id", course},
                                        {"review_item_id", QString(session + "ri")}});
                }
            }
        }
        // The instance refers to its template, its task and source week 1, so the template's week
        // row and the assignment task are added with it.
        if (chance(50)) {
            const QString tpl = course + "tp";
            d.add("assignment_templates", {{"id", tpl}, {"course_id", course}})
                .add("assignment_template_weeks", {{"template_id", tpl}, {"week_number", 1}})
                .add("tasks", {{"id", QString(tpl + "t")}, {"category", "assignment"}, {"course_id", course}})
                .add("assignment_instances", {{"id", QString(tpl + "ai")}, {"course_id", course}, {"task_id", QString(tpl + "t")},
                                              {"template_id", tpl}, {"source_week", 1}});
        }
        for (int e = 0; e < pick(3); ++e)
            d.add("exams", {{"id", id(course + "ex", e)}, {"course_id", course}});
    }

    // Writes a value that no earlier edit of this World used, so an edited row really differs. If
    // the row has a revision, it goes up by one along with a new time, as an ordinary edit would
    // do.
    void edit(Dataset& d, const QString& table, const QString& column, const QString& tag)
    {
        auto& rows = d.rows(table);
        if (rows.empty())
            return;
        JsonObject& row = rows[std::size_t(pick(int(rows.size())))];
        row.insert(column, QString(tag + QString::number(++counter_)));
        if (row.contains("revision")) {
            row.insert("revision", row.value("revision").toInteger() + 1);
            row.insert("updated_at", 2000 + counter_);
        }
    }

    std::mt19937 rng_;
    // Not reset between datasets, so base, local and remote of one round draw from a single run of
    // numbers.
    int counter_ = 0;
};

// The result is ordered, which std::includes needs when one set is checked to lie within another.
std::set<QString> identities(const SyncTables& tables, int table)
{
    std::set<QString> result;
    for (const SyncRow& row : tables.rows(table))
        result.insert(row.identity());
    return result;
}

// Returns null when the table has no row under that identity. The pointer leads into the index, so
// the index must outlive it and stay unmodified.
const SyncRow* findIn(const sync_internal::SyncIndex& index, int table, const QString& id)
{
    const auto& map = index[std::size_t(table)];
    const auto it = map.constFind(id);
    return it == map.cend() ? nullptr : &it.value();
}

} // namespace

TEST(SyncPropertyTest, GeneratedDatasetsAreSound)
{
    for (int seed = 0; seed < kRounds; ++seed) {
        World world{std::uint32_t(seed)};
        Dataset d = world.make();
        // Checked once before and once after the edits, to tell a fault in make from one in
        // mutate. ASSERT ends the test at the first unsound seed.
        ASSERT_EQ(formatErrorOf([&] { sync_internal::validateGraph(d.tables()); }), "") << seed;
        world.mutate(d, "m");
        ASSERT_EQ(formatErrorOf([&] { sync_internal::validateGraph(d.tables()); }), "") << seed;
    }
}

TEST(SyncPropertyTest, ThreeEqualSidesMergeToThemselves)
{
    for (int seed = 0; seed < kRounds; ++seed) {
        World world{std::uint32_t(seed)};
        const SyncTables x = world.make().tables();
        EXPECT_EQ(planCloudSync(x, x, x).direction(), CloudSyncDirection::unchanged) << seed;
        const CloudMergePlan plan = planCloudMerge(x, x, x);
        EXPECT_TRUE(plan.conflicts().empty()) << seed;
        EXPECT_EQ(plan.aliasCount(), 0) << seed;
        EXPECT_TRUE(plan.canResolve()) << seed;
        // The encoded text is compared, so a row that was stamped with kNow although nothing
        // changed would fail here too.
        EXPECT_EQ(encodeSyncTables(plan.resolve({}, kNow).tables), encodeSyncTables(x)) << seed;
    }
}

TEST(SyncPropertyTest, OneChangedSideIsTaken)
{
    for (int seed = 0; seed < kRounds; ++seed) {
        World world{std::uint32_t(seed)};
        const Dataset base = world.make();
        Dataset changed = base;
        world.mutate(changed, "c");
        const SyncTables b = base.tables();
        const SyncTables c = changed.tables();
        // The edits may all have met empty tables. Then there is no changed side, and neither
        // upload nor download would be the right answer.
        if (sameSyncTables(b, c))
            continue;
        // The arguments are base, local and remote: a change in the second place means upload, the
        // same change in the third means download.
        EXPECT_EQ(planCloudSync(b, c, b).direction(), CloudSyncDirection::upload) << seed;
        EXPECT_EQ(planCloudSync(b, b, c).direction(), CloudSyncDirection::download) << seed;

        // Local changed: every group takes the local side; the result is the local data with
        // the changed rows stamped.
        const CloudMergePlan up = planCloudMerge(b, c, b);
        ASSERT_TRUE(up.conflicts().empty()) << seed;
        const SyncTables uploaded = up.resolve({}, kNow).tables;
        EXPECT_TRUE(sync_internal::sameTables(uploaded, c)) << seed;
        // Remote changed: the result is the remote data itself.
        const CloudMergePlan down = planCloudMerge(b, b, c);
        ASSERT_TRUE(down.conflicts().empty()) << seed;
        EXPECT_EQ(encodeSyncTables(down.resolve({}, kNow).tables), encodeSyncTables(c)) << seed;
    }
}

TEST(SyncPropertyTest, ResolutionKeepsRowsRaisesRevisionsAndRepeatsItself)
{
    int resolved = 0;
    for (int seed = 0; seed < kRounds; ++seed) {
        World world{std::uint32_t(seed)};
        const Dataset base = world.make();
        Dataset local = base;
        world.mutate(local, "l");
        Dataset remote = base;
        world.mutate(remote, "r");
        const CloudMergePlan plan = planCloudMerge(base.tables(), local.tables(), remote.tables());

        CloudMergeChoices choices;
        // Stays true as long as each conflict has at least one side that may be chosen.
        bool choosable = true;
        for (const CloudMergeConflict& conflict : plan.conflicts()) {
            CloudConflictSide side = world.chance(50) ? CloudConflictSide::local : CloudConflictSide::remote;
            const auto& restriction =
                side == CloudConflictSide::local ? conflict.localRestriction : conflict.remoteRestriction;
            // The random side may be barred for this group, so the choice moves to the opposite
            // one. The restriction of the final side is then looked up again, because the
            // reference above still shows the first side's.
            if (restriction)
                side = side == CloudConflictSide::local ? CloudConflictSide::remote : CloudConflictSide::local;
            const auto& other = side == CloudConflictSide::local ? conflict.localRestriction : conflict.remoteRestriction;
            choosable &= !other;
            choices.insert(conflict.groupId, side);
        }
        ASSERT_TRUE(choosable) << seed;
        const CloudMergeResult result = plan.resolve(choices, kNow);
        ++resolved;

        // Rows of tables without parent column are never lost; member lists come from one side.
        for (const auto& spec : cloudSyncTables()) {
            // The sides are read back from the plan rather than from the input datasets, so that
            // the identities compared are those the plan worked with.
            const std::set<QString> merged = identities(result.tables, spec.index);
            std::set<QString> both = identities(plan.local(), spec.index);
            const std::set<QString> remoteIds = identities(plan.remote(), spec.index);
            both.insert(remoteIds.begin(), remoteIds.end());
            // For a table with a parent the merged rows may be fewer than both sides together, but
            // none may appear that neither side had.
            if (spec.hasParent())
                EXPECT_TRUE(std::includes(both.begin(), both.end(), merged.begin(), merged.end())) << seed;
            else
                EXPECT_EQ(merged, both) << seed << ' ' << spec.table.toStdString();
        }

        // Revisions never go down: at least the server's, above every side's when the row changed.
        const auto remoteIndex = sync_internal::index(plan.remote());
        const auto localIndex = sync_internal::index(plan.local());
        const auto baseIndex = sync_internal::index(plan.base());
        for (const auto& spec : cloudSyncTables()) {
            if (!spec.hasOwner())
                continue;
            for (const SyncRow& row : result.tables.rows(spec.index)) {
                const qint64 revision = row.at(spec.revisionColumn).toInteger();
                const SyncRow* server = findIn(remoteIndex, spec.index, row.identity());
                // A row the server lacks has no server revision to stay above.
                if (!server)
                    continue;
                EXPECT_GE(revision, server->at(spec.revisionColumn).toInteger()) << seed;
                // sameRow is the looser comparison. A row that matches the server's under it must
                // then be the server's row in full, with its old revision and time, since nothing
                // about it has to be pushed.
                if (sync_internal::sameRow(row, *server)) {
                    EXPECT_EQ(row, *server) << seed;
                    continue;
                }
                // With base at revision 1, local edited twice (3) and remote once (2), a row taken
                // from local must end at 4 or more. The base and local bounds also catch a
                // deletion made by mutate, which leaves the revision at the base's value: being no
                // lower than the server would not prove a raise.
                for (const auto* index : {&localIndex, &baseIndex}) {
                    if (const SyncRow* other = findIn(*index, spec.index, row.identity())) {
                        EXPECT_GT(revision, other->at(spec.revisionColumn).toInteger()) << seed;
                    }
                }
                EXPECT_EQ(row.at(spec.updatedAtColumn).toInteger(), kNow) << seed;
            }
        }

        // Deterministic: the same plan rebuilt from inputs in another order gives the same text.
        Dataset reversedLocal = local;
        Dataset reversedRemote = remote;
        Dataset reversedBase = base;
        // Works on copies, so the datasets behind the first plan keep their order. Rows are
        // shuffled within their table with the seed's own generator, so a failing order can be
        // replayed.
        for (Dataset* d : {&reversedLocal, &reversedRemote, &reversedBase}) {
            for (const auto& spec : cloudSyncTables())
                std::shuffle(d->rows(spec.table).begin(), d->rows(spec.table).end(), world.rng());
        }
        const CloudMergePlan again =
            planCloudMerge(reversedBase.tables(), reversedLocal.tables(), reversedRemote.tables());
        // The choices made for the first plan are reused, so this also needs the group ids to be
        // independent of row order.
        const CloudMergeResult repeated = again.resolve(choices, kNow);
        EXPECT_EQ(encodeSyncTables(repeated.tables), encodeSyncTables(result.tables)) << seed;
        EXPECT_EQ(repeated.decisions.toText(), result.decisions.toText()) << seed;
    }
    // No seed is skipped in this test, unlike in the one before, so each round must have produced
    // a resolved plan.
    EXPECT_EQ(resolved, kRounds);
}
