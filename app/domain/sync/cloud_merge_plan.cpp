/*
 * Merges a local and a remote dataset against their common base. planCloudMerge checks the three
 * inputs, gives local rows their remote ids, joins connected rows into groups through Union, and
 * lets addGroup settle each group on one side or list it as a conflict. The candidates built on
 * the way are kept in Data, and resolve puts the chosen ones together, raises revisions and checks
 * the whole again. All joins must be done before the rows are partitioned, because a join can
 * change a group's root. Resolving does not change the plan, so it can be repeated with other
 * choices.
 */
#include "domain/sync/cloud_merge_plan.h"

#include "domain/sync/cloud_merge_aliases.h"
#include "domain/sync/cloud_merge_graph.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/worker.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace velorin {

namespace {

namespace T = sync_table;
using namespace sync_internal;

const QString kOwnersDiffer = QStringLiteral("冲突资料不属于同一账号，不能合并。");
const QString kUnsupportedTable = QStringLiteral("出现不支持的同步资料类别。");
const QString kReferenceMissing = QStringLiteral("资料缺少关联的课程、规则或记录，不能确认合并。");
const QString kChoicesIncomplete = QStringLiteral("请为每一组冲突明确选择本机或云端版本。");
const QString kAliasedDescription = QStringLiteral(
    "两台设备为同一来源生成了不同记录编号。确认后使用云端已有编号，关联资料和双方新增记录保留。");
const QString kDeletionDescription = QStringLiteral(
    "一边删除或归档了记录，另一边仍有不同内容。请明确选择保留删除状态，或恢复并采用另一边的修改。");
const QString kChangedDescription = QStringLiteral(
    "本机与云端修改了同一组关联资料。请选择这组共有记录的版本；双方独有的新增记录保留。");
const QString kDefaultTitle = QStringLiteral("关联资料");

struct Columns {
    int periodSemester = cloudSyncColumn(T::semester_periods, u"semester_id");
    int courseSemester = cloudSyncColumn(T::courses, u"semester_id");
    int exceptionSemester = cloudSyncColumn(T::calendar_exceptions, u"semester_id");
    int ruleCourse = cloudSyncColumn(T::course_rules, u"course_id");
    int sessionCourse = cloudSyncColumn(T::course_sessions, u"course_id");
    int templateCourse = cloudSyncColumn(T::assignment_templates, u"course_id");
    int contentSession = cloudSyncColumn(T::course_contents, u"session_id");
    int reviewContent = cloudSyncColumn(T::review_items, u"content_id");
    int taskCourse = cloudSyncColumn(T::tasks, u"course_id");
    int scheduleRule = cloudSyncColumn(T::schedules, u"rule_id");
    // The column that names a row's course, for the tables grouped by it directly.
    std::array<int, kCloudSyncTableCount> courseColumn = [] {
        std::array<int, kCloudSyncTableCount> result;
        // -1 marks a table without an entry; groupFor reads this array only for the six tables
        // filled below.
        result.fill(-1);
        for (int table : {int(T::course_pages), int(T::course_rules), int(T::course_sessions),
                          int(T::assignment_templates), int(T::assignment_instances), int(T::exams)})
            result[std::size_t(table)] = cloudSyncColumn(table, u"course_id");
        return result;
    }();
    // The table a parent column points to.
    std::array<int, kCloudSyncTableCount> parentTable = [] {
        std::array<int, kCloudSyncTableCount> result;
        // -1 stays for a table whose parent column is not among its references. mergeGroup reads
        // the array only for tables with a parent.
        result.fill(-1);
        for (const CloudSyncReference& reference : cloudSyncReferences()) {
            const CloudTableSpec& spec = cloudSyncTable(reference.tableIndex);
            for (const auto& column : reference.columns) {
                if (column.columnIndex == spec.parentIndex)
                    result[std::size_t(spec.index)] = column.referencedTableIndex;
            }
        }
        return result;
    }();
};

const Columns& columns()
{
    static const Columns instance;
    return instance;
}

[[noreturn]] void refuse(const QString& text) { throw FormatError(text); }

// Throws where the row is missing, so callers can chain straight into its columns. The reference
// lasts only while the index is unchanged.
const SyncRow& referenced(const SyncIndex& index, int table, const SyncValue& id)
{
    if (id.isText()) {
        const auto& map = index[std::size_t(table)];
        const auto it = map.constFind(id.toText());
        if (it != map.cend())
            return it.value();
    }
    refuse(kReferenceMissing);
}

QString prefixed(QLatin1String prefix, const SyncValue& id)
{
    // Without this check, rows with a null parent would all land in one group named by the bare
    // prefix.
    if (!id.isText())
        refuse(kReferenceMissing);
    return prefix + id.toText();
}

// The prefixes keep ids of different tables apart, since a semester and a course may carry the
// same id. They also take part in the text order that picks a joined group's name and sorts the
// plan.
const QLatin1String kSemester("semester:");
const QLatin1String kCourse("course:");
const QLatin1String kTask("task:");
const QLatin1String kPersonal("personal:");
const QLatin1String kSchedule("schedule:");

// Rows of two key-ordered lists, the first list winning on equal keys (`duplicates` refuses them
// instead, as normalisation would).
SyncTableRows mergeSorted(const SyncTableRows& chosen, const SyncTableRows& other, bool duplicates)
{
    SyncTableRows result;
    result.reserve(chosen.size() + other.size());
    std::size_t i = 0;
    std::size_t j = 0;
    // One pass over both lists, which must already be in utf16Less order. Chosen keys a, c and
    // other keys b, c give a, b, c, with c taken from chosen. The end of a list is tested before
    // its element is read, so either list may be empty.
    while (i < chosen.size() || j < other.size()) {
        if (j == other.size() || (i < chosen.size() && utf16Less(chosen[i].key(), other[j].key()))) {
            result.push_back(chosen[i++]);
        } else if (i == chosen.size() || utf16Less(other[j].key(), chosen[i].key())) {
            result.push_back(other[j++]);
        } else {
            if (duplicates)
                refuse(QStringLiteral("同步数据包含重复记录编号。"));
            result.push_back(chosen[i++]);
            ++j;
        }
    }
    return result;
}

void includeParents(SyncIndex& context, const SyncIndex& unionIndex, const SyncRow& row)
{
    for (const CloudSyncReference& reference : cloudSyncReferences()) {
        if (reference.tableIndex != row.tableIndex())
            continue;
        for (const auto& column : reference.columns) {
            const SyncValue& value = row.at(column.columnIndex);
            if (!value.isText())
                continue;
            auto& target = context[std::size_t(column.referencedTableIndex)];
            // Inserting before the recursive call and stopping here means a shared parent is
            // walked once and a cycle ends. Parents of a row already in the context are not lost,
            // because restrictionOf passes every candidate row through this function.
            if (target.contains(value.toText()))
                continue;
            const auto& source = unionIndex[std::size_t(column.referencedTableIndex)];
            const auto it = source.constFind(value.toText());
            // A parent found nowhere is left out, so that validateGraph reports the missing
            // reference.
            if (it == source.cend())
                continue;
            target.insert(value.toText(), it.value());
            includeParents(context, unionIndex, it.value());
        }
    }
}

// Why a side may not be chosen, from its already built candidate: what the server holds must
// stay, and the candidate must be a sound graph once parents outside the group are added.
std::optional<QString> restrictionOf(const CloudMergeGroup& group, const SyncTables& candidate,
                                     const SyncIndex& unionIndex)
{
    if (auto sentence = remoteRestrictions(candidate, group.remote()))
        return sentence;
    // A group rarely stands alone: a course whose semester has not changed sits in another group
    // than that semester. The context starts with the candidate's rows and gains the parents from
    // the union, while the rules still run over the candidate's rows only.
    SyncIndex context = index(candidate);
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        for (const SyncRow& row : candidate.rows(t))
            includeParents(context, unionIndex, row);
    }
    // The exception becomes a sentence, because a side that may not be taken is a normal outcome
    // of planning and must not stop it.
    try {
        validateGraph(candidate, context);
    } catch (const FormatError& error) {
        return error.text();
    }
    return std::nullopt;
}

// One row is enough, because checkedIndex has already found a single owner in each dataset. Null
// means the dataset has no owned rows. The pointer leads into tables.
const QString* firstOwner(const SyncTables& tables)
{
    for (const auto& spec : cloudSyncTables()) {
        if (spec.hasOwner() && !tables.rows(spec.index).empty())
            return &tables.rows(spec.index).front().at(spec.ownerIndex).toText();
    }
    return nullptr;
}

// A semester's context rows in one dataset, kept as pointers into that dataset.
struct SemesterRows {
    const SyncRow* semester = nullptr;
    std::vector<const SyncRow*> periods;
    std::vector<const SyncRow*> exceptions;
    std::vector<QString> courses;
};

// Compares position by position, so both lists must follow the same order; semesterRows fills them
// in table order.
bool sameRows(const std::vector<const SyncRow*>& a, const std::vector<const SyncRow*>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameRow(*a[i], *b[i]))
            return false;
    }
    return true;
}

// The courses are left out on purpose: a change to one course alone must not pull the whole
// semester into one group.
bool sameContext(const SemesterRows& a, const SemesterRows& b)
{
    if ((a.semester == nullptr) != (b.semester == nullptr))
        return false;
    if (a.semester && !sameRow(*a.semester, *b.semester))
        return false;
    return sameRows(a.periods, b.periods) && sameRows(a.exceptions, b.exceptions);
}

QHash<QString, SemesterRows> semesterRows(const SyncTables& tables)
{
    const Columns& c = columns();
    QHash<QString, SemesterRows> result;
    // operator[] creates an entry on first use, so rows may arrive in any table order. The stored
    // pointers lead into tables, which must outlive the result.
    for (const SyncRow& row : tables.rows(T::semesters))
        result[row.identity()].semester = &row;
    for (const SyncRow& row : tables.rows(T::semester_periods))
        result[row.at(c.periodSemester).toText()].periods.push_back(&row);
    for (const SyncRow& row : tables.rows(T::calendar_exceptions))
        result[row.at(c.exceptionSemester).toText()].exceptions.push_back(&row);
    for (const SyncRow& row : tables.rows(T::courses))
        result[row.at(c.courseSemester).toText()].courses.push_back(row.identity());
    return result;
}

} // namespace

// Filled by planCloudMerge and only read by the accessors and resolve. candidates[i] belongs to
// groups[i], with the local side at 0 and the remote side at 1. local and localIndex describe the
// rows after they took remote ids, so they can differ from the input.
struct CloudMergePlan::Data {
    std::vector<CloudMergeGroup> groups;
    SyncTables base;
    SyncTables local;
    SyncTables remote;
    CloudAliasMap aliases;
    std::vector<CloudMergeConflict> conflicts;
    // Per group, the candidates of the local and the remote side as built while planning.
    std::vector<std::array<SyncTables, 2>> candidates;
    SyncIndex baseIndex;
    SyncIndex localIndex;
    SyncIndex remoteIndex;
};

namespace {

using Data = CloudMergePlan::Data;

// Base, local and remote, in that order wherever the three are walked.
using Sides = std::array<const SyncTables*, 3>;
// Per side and table, the own group of each row, in row order.
using OwnGroups = std::array<std::array<std::vector<int>, kCloudSyncTableCount>, 3>;

// The rows of each group, per side; `roots[i]` is the union root of `parts[i]`.
struct Partition {
    std::vector<int> roots;
    std::vector<std::array<MutableSyncTables, 3>> parts;
};

struct Restrictions {
    std::optional<QString> local;
    std::optional<QString> remote;
};

// The dataset's index, once the dataset is known to be sound in itself.
SyncIndex checkedIndex(const SyncTables& tables)
{
    // The index built for the check is returned, so planning does not have to build it again.
    SyncIndex result = index(tables);
    validateGraph(tables, result);
    return result;
}

void refuseMixedOwners(const Sides& inputs)
{
    const QString* owner = nullptr;
    for (const SyncTables* tables : inputs) {
        const QString* next = firstOwner(*tables);
        // A dataset without owned rows, such as an empty base, fits any owner.
        if (!next)
            continue;
        if (owner && *owner != *next)
            refuse(kOwnersDiffer);
        owner = next;
    }
}

// Rows created on both sides take the remote ids. Without any, the local input and its index
// serve as they are.
void adoptRemoteIds(Data& d, const SyncTables& base, const SyncTables& local, const SyncTables& remote,
                    SyncIndex localIndex)
{
    // Aliasing needs all three inputs, because only an id unknown to base and remote may change.
    // When ids did change, the index passed in is dropped: it still holds the old ids and
    // references.
    Aliases aliased = canonicalize(base, local, remote);
    d.base = base;
    d.remote = remote;
    d.aliases = std::move(aliased.aliases);
    if (d.aliases.isEmpty()) {
        d.local = local;
        d.localIndex = std::move(localIndex);
    } else {
        d.local = std::move(aliased.local);
        d.localIndex = index(d.local);
    }
}

OwnGroups ownGroups(Union& groups, const Sides& sides, const std::array<const SyncIndex*, 3>& indexes)
{
    // Groups are kept as numbers in row order, so the later steps find a row's group by position
    // without building its name again. Each side looks up parents in its own index, so a task
    // under course C1 locally and C2 remotely gets two different groups here.
    OwnGroups own;
    for (int s = 0; s < 3; ++s) {
        for (int t = 0; t < kCloudSyncTableCount; ++t) {
            const SyncTableRows& rows = sides[s]->rows(t);
            auto& ids = own[s][std::size_t(t)];
            ids.reserve(rows.size());
            for (const SyncRow& row : rows)
                ids.push_back(groups.addIndex(groupFor(t, row, *indexes[s])));
        }
    }
    return own;
}

// A row in different groups on different sides joins them.
void joinSameRows(Union& groups, const Sides& sides, const OwnGroups& own)
{
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        // Remembers the first group seen for a row key and joins later ones to it, which links all
        // sides of the row. The map starts fresh for each table, since equal keys in different
        // tables are unrelated.
        QHash<QString, int> seen;
        for (int s = 0; s < 3; ++s) {
            const SyncTableRows& rows = sides[s]->rows(t);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const int group = own[s][std::size_t(t)][i];
                const auto it = seen.constFind(rows[i].key());
                if (it == seen.cend())
                    seen.insert(rows[i].key(), group);
                else
                    groups.joinIndexes(it.value(), group);
            }
        }
    }
}

// Rows of one source on any side share a group.
void joinSameSources(Union& groups, const Sides& sides, const OwnGroups& own)
{
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        if (cloudNaturalKeyColumns(t).empty())
            continue;
        // Rows with different ids but one source must be decided together. In separate groups,
        // both could survive the merge and repeat the source. Rows of the same side are joined as
        // well.
        QHash<QString, int> seen;
        for (int s = 0; s < 3; ++s) {
            const SyncTableRows& rows = sides[s]->rows(t);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const int group = own[s][std::size_t(t)][i];
                for (const QString& key : naturalKeys(t, rows[i])) {
                    const auto it = seen.constFind(key);
                    if (it == seen.cend())
                        seen.insert(key, group);
                    else
                        groups.joinIndexes(it.value(), group);
                }
            }
        }
    }
}

// A semester changed on either side takes all its courses into its group.
void joinChangedSemesters(Union& groups, const Sides& sides)
{
    std::array<QHash<QString, SemesterRows>, 3> semesters;
    // Collected for all three sides first, because each semester is compared across them.
    for (int s = 0; s < 3; ++s)
        semesters[s] = semesterRows(*sides[s]);
    QSet<QString> visited;
    const SemesterRows none;
    for (int s = 0; s < 3; ++s) {
        for (const SyncRow& semester : sides[s]->rows(T::semesters)) {
            const QString& id = semester.identity();
            if (visited.contains(id))
                continue;
            visited.insert(id);
            std::array<const SemesterRows*, 3> contexts;
            for (int k = 0; k < 3; ++k) {
                const auto it = semesters[k].constFind(id);
                // A side without the semester counts as an empty context, so a semester added or
                // missing on one side is seen as changed.
                contexts[k] = it == semesters[k].cend() ? &none : &it.value();
            }
            if (sameContext(*contexts[0], *contexts[1]) && sameContext(*contexts[0], *contexts[2]))
                continue;
            const int semesterGroup = groups.addIndex(kSemester + id);
            // Courses are taken from every side, so a course that has moved to another semester on
            // one side is joined too. Periods and exceptions need no join, as groupFor already
            // places them in the semester's group.
            for (const SemesterRows* context : contexts) {
                for (const QString& course : context->courses)
                    groups.joinIndexes(semesterGroup, groups.addIndex(kCourse + course));
            }
        }
    }
}

// Rows are walked in table order, so each part's tables stay sorted as their sides were.
Partition partitionByRoot(Union& groups, const Sides& sides, const OwnGroups& own)
{
    Partition result;
    QHash<int, std::size_t> partOfRoot;
    for (int s = 0; s < 3; ++s) {
        for (int t = 0; t < kCloudSyncTableCount; ++t) {
            const SyncTableRows& rows = sides[s]->rows(t);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const int root = groups.findIndex(own[s][std::size_t(t)][i]);
                // The default is the number of parts, which is the position the next part will
                // get. With two parts, an unknown root yields 2, equals the size and opens part 2;
                // a known root yields a smaller number.
                std::size_t part = partOfRoot.value(root, result.parts.size());
                if (part == result.parts.size()) {
                    partOfRoot.insert(root, part);
                    result.roots.push_back(root);
                    result.parts.emplace_back();
                }
                result.parts[part][std::size_t(s)].rows(t).push_back(rows[i]);
            }
        }
    }
    return result;
}

// Groups holding a row that took a remote id: the user confirms those.
QSet<int> aliasedRoots(Union& groups, const Data& d)
{
    QSet<int> result;
    for (const auto& [table, entries] : d.aliases.tables()) {
        const int t = cloudSyncTableIndex(table);
        for (const auto& entry : entries) {
            const auto& rows = d.localIndex[std::size_t(t)];
            // The second text of an entry is the remote id. The aliased local rows are indexed by
            // it, so the row is found under its new id.
            const auto it = rows.constFind(entry.second);
            if (it != rows.cend())
                result.insert(groups.findIndex(groups.addIndex(groupFor(t, it.value(), d.localIndex))));
        }
    }
    return result;
}

// Parents outside a group come from the local side where it has them, else from the remote one.
SyncIndex parentIndex(const Data& d)
{
    // Starts from the remote rows, and insert then overwrites those the local side also has. The
    // result covers both sides, which includeParents needs to find a parent in another group.
    SyncIndex result = d.remoteIndex;
    for (int t = 0; t < kCloudSyncTableCount; ++t) {
        for (const SyncRow& row : d.local.rows(t))
            result[std::size_t(t)].insert(row.identity(), row);
    }
    return result;
}

// Positions of the partition's groups in ascending id order, which is the order of the plan.
std::vector<std::size_t> orderByName(const Union& groups, const std::vector<int>& roots)
{
    // Sorting positions leaves the tables in place. Different roots have different names, so the
    // order does not depend on how the rows were read.
    std::vector<std::size_t> order(roots.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return utf16Less(groups.name(roots[a]), groups.name(roots[b]));
    });
    return order;
}

// Each restriction costs a graph check. A conflict shows both; otherwise the automatic side is
// checked first and the other only when the automatic one is refused.
Restrictions restrictionsOf(const CloudMergeGroup& group, const std::array<SyncTables, 2>& candidates,
                            CloudConflictSide side, bool bothNeeded, const SyncIndex& unionIndex)
{
    // An empty result means either no objection or not checked. The second case arises only when
    // the automatic side passed and the group is no conflict, so a conflict always has both sides
    // checked.
    Restrictions result;
    if (bothNeeded) {
        result.local = restrictionOf(group, candidates[0], unionIndex);
        result.remote = restrictionOf(group, candidates[1], unionIndex);
    } else if (side == CloudConflictSide::local) {
        result.local = restrictionOf(group, candidates[0], unionIndex);
        if (result.local)
            result.remote = restrictionOf(group, candidates[1], unionIndex);
    } else {
        result.remote = restrictionOf(group, candidates[1], unionIndex);
        if (result.remote)
            result.local = restrictionOf(group, candidates[0], unionIndex);
    }
    return result;
}

// Adds the group with the side it takes automatically, or as a conflict for the user.
void addGroup(Data& d, CloudMergeGroup group, bool isAliased, const SyncIndex& unionIndex)
{
    // Sides exactly alike, revisions included, share one candidate.
    const SyncTables localCandidate = mergeGroup(group, CloudConflictSide::local);
    std::array<SyncTables, 2> candidates{localCandidate, sameSyncTables(group.local(), group.remote())
                                                             ? localCandidate
                                                             : mergeGroup(group, CloudConflictSide::remote)};

    // Decides by what changed since base. Local changes alone take the local side. Remote changes
    // alone, no changes, or the same change on both sides take the remote one. Different changes
    // on both sides make a conflict, whatever side is set here.
    const bool same = sameTables(group.local(), group.remote());
    const bool localChanged = !sameTables(group.base(), group.local());
    const bool remoteChanged = !sameTables(group.base(), group.remote());
    const CloudConflictSide side = !same && localChanged ? CloudConflictSide::local : CloudConflictSide::remote;
    const bool bothChanged = !same && localChanged && remoteChanged;

    const Restrictions restrictions =
        restrictionsOf(group, candidates, side, isAliased || bothChanged, unionIndex);
    // A group only one side changed still becomes a conflict when that side may not be taken, so
    // that the user sees the reason and can choose the other.
    const bool conflict = isAliased || bothChanged
        || (side == CloudConflictSide::local ? restrictions.local : restrictions.remote).has_value();
    if (!conflict) {
        // The side is stored in the group itself, and chosenRows then does not ask the choices for
        // it.
        d.groups.emplace_back(group.id(), group.base(), group.local(), group.remote(), side);
        d.candidates.push_back(std::move(candidates));
        return;
    }
    CloudMergeConflict entry;
    // The entry is filled before the group is moved into the plan below.
    entry.groupId = group.id();
    entry.title = title(group);
    entry.description = isAliased ? kAliasedDescription
        : hasDeletionDifference(group) ? kDeletionDescription
                                       : kChangedDescription;
    entry.base = group.base();
    entry.local = group.local();
    entry.remote = group.remote();
    entry.localRestriction = restrictions.local;
    entry.remoteRestriction = restrictions.remote;
    d.conflicts.push_back(std::move(entry));
    // Stored without a side, which tells chosenRows to read the user's choice. Group and
    // candidates are added together in both branches, or their positions would no longer match.
    d.groups.push_back(std::move(group));
    d.candidates.push_back(std::move(candidates));
}

// Every conflict group is chosen, none other, and never a side that may not be taken.
void refuseUnsettledChoices(const Data& d, const CloudMergeChoices& choices)
{
    // Equal counts together with the check that every conflict is present rule out choices for
    // other groups.
    if (choices.size() != qsizetype(d.conflicts.size()))
        refuse(kChoicesIncomplete);
    for (const CloudMergeConflict& conflict : d.conflicts) {
        if (!choices.contains(conflict.groupId))
            refuse(kChoicesIncomplete);
    }
    // A second loop, so that an incomplete set of choices is reported before any restriction.
    for (const CloudMergeConflict& conflict : d.conflicts) {
        const CloudConflictSide side = choices.value(conflict.groupId);
        const auto& restriction = side == CloudConflictSide::local ? conflict.localRestriction
                                                                   : conflict.remoteRestriction;
        if (restriction)
            refuse(*restriction);
    }
}

// The chosen candidate of every group, table by table.
MutableSyncTables chosenRows(const Data& d, const CloudMergeChoices& choices)
{
    // Rows are appended group by group and so are not in key order; resolve therefore uses
    // fromRows.
    MutableSyncTables merged = emptyMutable();
    for (std::size_t g = 0; g < d.groups.size(); ++g) {
        const CloudMergeGroup& group = d.groups[g];
        // The fallback to the choices relies on refuseUnsettledChoices having run, since value
        // would return a default for an unknown group.
        const CloudConflictSide side = group.side() ? *group.side() : choices.value(group.id());
        const SyncTables& candidate = d.candidates[g][side == CloudConflictSide::local ? 0 : 1];
        for (int t = 0; t < kCloudSyncTableCount; ++t) {
            const SyncTableRows& rows = candidate.rows(t);
            merged.rows(t).insert(merged.rows(t).end(), rows.begin(), rows.end());
        }
    }
    return merged;
}

// Rows that differ from the server's get a revision above every side's and the instant, so that
// the server takes them as newer; rows equal to the server's keep its copy untouched.
void reviseChangedRows(const Data& d, MutableSyncTables& merged, qint64 now)
{
    for (const auto& spec : cloudSyncTables()) {
        if (!spec.hasOwner())
            continue;
        const auto& remoteRows = d.remoteIndex[std::size_t(spec.index)];
        const auto& localRows = d.localIndex[std::size_t(spec.index)];
        const auto& baseRows = d.baseIndex[std::size_t(spec.index)];
        for (SyncRow& row : merged.rows(spec.index)) {
            const auto server = remoteRows.constFind(row.identity());
            // A row the server does not have yet keeps its revision and update time.
            if (server == remoteRows.cend())
                continue;
            if (sameRow(row, server.value())) {
                row = server.value();
                continue;
            }
            auto revisionOf = [&](const SyncTableIndex& rows) -> qint64 {
                const auto it = rows.constFind(row.identity());
                // A side without the row counts as revision 0 and so never decides the maximum.
                return it == rows.cend() ? 0 : it.value().at(spec.revisionColumn).toInteger();
            };
            // With revisions 4 in the merged and local row, 7 on the server and 3 in base, the row
            // gets 8. Taking only the chosen row's 4 would give 5, which is below the server's.
            const qint64 revision = std::max({row.at(spec.revisionColumn).toInteger(),
                                              server.value().at(spec.revisionColumn).toInteger(),
                                              revisionOf(localRows), revisionOf(baseRows)});
            row = row.with(spec.revisionColumn, SyncValue(revision + 1))
                      .with(spec.updatedAtColumn, SyncValue(now));
        }
    }
}

// Lists the conflict groups only; groups settled automatically leave no entry. Call it after the
// choices are checked.
JsonValue decisionsOf(const Data& d, const CloudMergeChoices& choices)
{
    JsonObject chosen;
    for (const CloudMergeConflict& conflict : d.conflicts)
        chosen.insert(conflict.groupId, JsonValue(cloudConflictSideName(choices.value(conflict.groupId))));
    JsonObject decisions;
    decisions.insert(QStringLiteral("version"), JsonValue(1));
    decisions.insert(QStringLiteral("choices"), JsonValue(std::move(chosen)));
    decisions.insert(QStringLiteral("alias_count"), JsonValue(qint64(d.aliases.count())));
    decisions.insert(QStringLiteral("preserve_new_entities"), JsonValue(true));
    return JsonValue(std::move(decisions));
}

} // namespace

const std::vector<CloudMergeGroup>& CloudMergePlan::groups() const { return d_->groups; }
const SyncTables& CloudMergePlan::base() const { return d_->base; }
const SyncTables& CloudMergePlan::local() const { return d_->local; }
const SyncTables& CloudMergePlan::remote() const { return d_->remote; }
const CloudAliasMap& CloudMergePlan::aliases() const { return d_->aliases; }
const std::vector<CloudMergeConflict>& CloudMergePlan::conflicts() const { return d_->conflicts; }

CloudMergeResult CloudMergePlan::resolve(const CloudMergeChoices& choices, qint64 now) const
{
    const Data& d = *d_;
    // The choices are checked first, so the steps below can read them without testing for gaps.
    // Any refusal is thrown as a FormatError and leaves the plan as it was.
    refuseUnsettledChoices(d, choices);
    MutableSyncTables merged = chosenRows(d, choices);
    reviseChangedRows(d, merged, now);
    // Groups were checked one by one; their union is checked again as a whole.
    SyncTables result = SyncTables::fromRows(std::move(merged));
    validateGraph(result);
    // Compared with the whole remote dataset this time, not with one group's part of it.
    if (auto sentence = remoteRestrictions(result, d.remote))
        refuse(*sentence);
    return {std::move(result), d.aliases, decisionsOf(d, choices)};
}

bool CloudMergePlan::canResolve() const
{
    try {
        // Runs a full merge with no choices and drops the result, so it costs as much as resolve.
        // Any conflict makes it false, because its choice is missing. The instant 0 only reaches
        // the dropped rows.
        resolve({}, 0);
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

CloudMergePlan planCloudMerge(const SyncTables& base, const SyncTables& local, const SyncTables& remote)
{
    auto data = std::make_unique<Data>();
    Data& d = *data;
    // Each input must be sound before aliasing and grouping, because groupFor follows links and
    // refuses a row whose parent is missing.
    d.baseIndex = checkedIndex(base);
    SyncIndex localIndex = checkedIndex(local);
    d.remoteIndex = checkedIndex(remote);
    refuseMixedOwners({&base, &local, &remote});
    adoptRemoteIds(d, base, local, remote, std::move(localIndex));

    // Points to the copies in the plan, taken after the ids were adopted, so every later step sees
    // the same local rows.
    const Sides sides{&d.base, &d.local, &d.remote};
    Union groups;
    const OwnGroups own = ownGroups(groups, sides, {&d.baseIndex, &d.localIndex, &d.remoteIndex});
    joinSameRows(groups, sides, own);
    joinSameSources(groups, sides, own);
    joinChangedSemesters(groups, sides);
    // From here on no join may follow, since the parts are tied to the roots found now.
    Partition partition = partitionByRoot(groups, sides, own);
    const QSet<int> aliased = aliasedRoots(groups, d);
    const SyncIndex unionIndex = parentIndex(d);

    const std::vector<std::size_t> order = orderByName(groups, partition.roots);
    d.groups.reserve(order.size());
    d.candidates.reserve(order.size());
    // Each position occurs once in the order, so the tables of a part can be moved out. They are
    // already sorted, which fromSortedRows relies on.
    for (std::size_t position : order) {
        auto& part = partition.parts[position];
        const int root = partition.roots[position];
        addGroup(d,
                 CloudMergeGroup(groups.name(root), SyncTables::fromSortedRows(std::move(part[0])),
                                 SyncTables::fromSortedRows(std::move(part[1])),
                                 SyncTables::fromSortedRows(std::move(part[2]))),
                 aliased.contains(root), unionIndex);
    }
    // Its indexes and groups span the whole space: freed off the window's thread.
    return CloudMergePlan(releasedOffUiThread(std::move(data)));
}

CloudMergePlan planCloudMerge(const JsonValue& base, const JsonValue& local, const JsonValue& remote)
{
    // The JSON form only adds normalisation, so both entry points plan from the same kind of
    // tables.
    const SyncTables normalBase = normalizeSyncTables(base);
    const SyncTables normalLocal = normalizeSyncTables(local);
    const SyncTables normalRemote = normalizeSyncTables(remote);
    return planCloudMerge(normalBase, normalLocal, normalRemote);
}

namespace sync_internal {

// Returns the number of a name, adding it as a group of its own when new. The number is the
// position in both names_ and parent_, so the two must grow together.
int Union::addIndex(const QString& id)
{
    const auto it = ids_.constFind(id);
    if (it != ids_.cend())
        return it.value();
    const int index = int(names_.size());
    ids_.insert(id, index);
    names_.push_back(id);
    parent_.push_back(index);
    return index;
}

int Union::findIndex(int id)
{
    // The first loop finds the root and the second points every member passed straight at it. For
    // a chain 4 to 2 to 0, finding 4 returns 0 and leaves both 4 and 2 pointing at 0. The walk
    // changes parent_, so the method cannot be const.
    int root = id;
    while (parent_[std::size_t(root)] != root)
        root = parent_[std::size_t(root)];
    while (parent_[std::size_t(id)] != root) {
        const int next = parent_[std::size_t(id)];
        parent_[std::size_t(id)] = root;
        id = next;
    }
    return root;
}

void Union::joinIndexes(int a, int b)
{
    const int rootA = findIndex(a);
    const int rootB = findIndex(b);
    // Joining a group with itself must stop here; otherwise the root would be attached again for
    // nothing.
    if (rootA == rootB)
        return;
    // The larger root in text order hangs below the smaller one.
    if (utf16Less(names_[std::size_t(rootA)], names_[std::size_t(rootB)]))
        parent_[std::size_t(rootB)] = rootA;
    else
        parent_[std::size_t(rootA)] = rootB;
}

void Union::add(const QString& id) { addIndex(id); }
// An unknown name is added first and is then its own group, so find never fails.
QString Union::find(const QString& id) { return names_[std::size_t(findIndex(addIndex(id)))]; }
void Union::join(const QString& a, const QString& b) { joinIndexes(addIndex(a), addIndex(b)); }

void Union::joinAll(const QStringList& ids)
{
    // Starts at the second id, so an empty list does nothing and a single id is not even added.
    for (qsizetype i = 1; i < ids.size(); ++i)
        join(ids.constFirst(), ids.at(i));
}

QString groupFor(int table, const SyncRow& row, const SyncIndex& index)
{
    // Every row is traced up to the semester, course, personal rule, single task or single
    // schedule it depends on, and takes that one's id as its group name. Rows under one course
    // thus share a group however many links lie between. The index must hold the parents from the
    // row's own dataset, or the lookup throws.
    const Columns& c = columns();
    switch (table) {
    case T::semesters:
        return kSemester + row.identity();
    case T::semester_periods:
        return prefixed(kSemester, row.at(c.periodSemester));
    case T::calendar_exceptions:
        return prefixed(kSemester, row.at(c.exceptionSemester));
    case T::courses:
        return kCourse + row.identity();
    case T::course_pages:
    case T::course_rules:
    case T::course_sessions:
    case T::assignment_templates:
    case T::assignment_instances:
    case T::exams:
        return prefixed(kCourse, row.at(c.courseColumn[std::size_t(table)]));
    case T::course_rule_weeks:
        // Column 0 of the week tables holds the parent's id. The rule or template is looked up for
        // its course, as the week row does not name one.
        return prefixed(kCourse, referenced(index, T::course_rules, row.at(0)).at(c.ruleCourse));
    case T::assignment_template_weeks:
        return prefixed(kCourse,
                        referenced(index, T::assignment_templates, row.at(0)).at(c.templateCourse));
    case T::course_contents:
        return prefixed(kCourse, referenced(index, T::course_sessions, row.at(c.contentSession))
                                     .at(c.sessionCourse));
    case T::review_items: {
        // Needs one more step than course contents: the review record names the content, the
        // content its session, and the session the course.
        const SyncRow& content = referenced(index, T::course_contents, row.at(c.reviewContent));
        return prefixed(kCourse, referenced(index, T::course_sessions, content.at(c.contentSession))
                                     .at(c.sessionCourse));
    }
    case T::tasks: {
        const SyncValue& course = row.at(c.taskCourse);
        // A task without a course depends on nothing else and forms a group of its own, so two
        // such tasks can be decided separately.
        return course.isNull() ? kTask + row.identity() : prefixed(kCourse, course);
    }
    case T::schedule_rules:
        return kPersonal + row.identity();
    case T::schedules: {
        const SyncValue& rule = row.at(c.scheduleRule);
        // An occurrence follows its rule; one without a rule stands alone.
        return rule.isNull() ? kSchedule + row.identity() : prefixed(kPersonal, rule);
    }
    default:
        refuse(kUnsupportedTable);
    }
}

QString groupFor(const QString& table, const SyncRow& row, const SyncIndex& index)
{
    const int position = cloudSyncTableIndex(table);
    // Refuses an unknown table name and also a row that belongs to another table than the one
    // named, since its columns would be read at the wrong positions.
    if (position < 0 || position != row.tableIndex())
        refuse(kUnsupportedTable);
    return groupFor(position, row, index);
}

SyncTables semesterContext(const SyncTables& tables, const QString& semesterId)
{
    const Columns& c = columns();
    // Filtering keeps the order of the source tables, so the result can go through fromSortedRows.
    // Courses are not part of the context.
    MutableSyncTables rows = emptyMutable();
    for (const SyncRow& row : tables.rows(T::semesters)) {
        if (row.identity() == semesterId)
            rows.rows(T::semesters).push_back(row);
    }
    for (const SyncRow& row : tables.rows(T::semester_periods)) {
        if (row.at(c.periodSemester).toText() == semesterId)
            rows.rows(T::semester_periods).push_back(row);
    }
    for (const SyncRow& row : tables.rows(T::calendar_exceptions)) {
        if (row.at(c.exceptionSemester).toText() == semesterId)
            rows.rows(T::calendar_exceptions).push_back(row);
    }
    return SyncTables::fromSortedRows(std::move(rows));
}

SyncTables mergeGroup(const CloudMergeGroup& group, CloudConflictSide side)
{
    const Columns& c = columns();
    // The side decides only about rows both have. If the chosen side has tasks 1 and 2 and the
    // other 2 and 3, the result is 1, 2 and 3, with 2 from the chosen side.
    const SyncTables& chosen = side == CloudConflictSide::local ? group.local() : group.remote();
    const SyncTables& other = side == CloudConflictSide::local ? group.remote() : group.local();
    MutableSyncTables rows = emptyMutable();
    for (const auto& spec : cloudSyncTables()) {
        const SyncTableRows& chosenRows = chosen.rows(spec.index);
        const SyncTableRows& otherRows = other.rows(spec.index);
        if (otherRows.empty()) {
            rows.rows(spec.index) = chosenRows;
            continue;
        }
        if (!spec.hasParent()) {
            rows.rows(spec.index) = mergeSorted(chosenRows, otherRows, false);
            continue;
        }
        // A parent's member set comes whole from the side chosen for the parent.
        QSet<QString> chosenParents;
        for (const SyncRow& parent : chosen.rows(c.parentTable[std::size_t(spec.index)]))
            chosenParents.insert(parent.identity());
        // Keeps the other side's members only for parents the chosen side lacks. If chosen has
        // rule R1 with weeks 1 and 3, and the other has R1 with week 2 and R2 with week 5, then R1
        // keeps 1 and 3, R2 keeps 5, and week 2 is dropped.
        SyncTableRows kept;
        for (const SyncRow& row : otherRows) {
            if (!chosenParents.contains(row.at(spec.parentIndex).toText()))
                kept.push_back(row);
        }
        // The kept rows belong to parents the chosen side does not have, so an equal key here is
        // an error and is refused.
        rows.rows(spec.index) = mergeSorted(chosenRows, kept, true);
    }
    return SyncTables::fromSortedRows(std::move(rows));
}

std::optional<QString> choiceRestriction(const CloudMergeGroup& group, CloudConflictSide side,
                                         const SyncIndex& unionIndex)
{
    // Builds the candidate itself; addGroup calls restrictionOf directly because it already has
    // one.
    return restrictionOf(group, mergeGroup(group, side), unionIndex);
}

QString title(const CloudMergeGroup& group)
{
    // The first table in this order with rows on any side names the group, so a group with a
    // course is named after it even when it also holds tasks.
    for (int table : {int(T::courses), int(T::semesters), int(T::schedule_rules), int(T::tasks),
                      int(T::schedules)}) {
        std::vector<QString> ids;
        QHash<QString, SyncRow> rows;
        for (const SyncTables* part : {&group.local(), &group.remote(), &group.base()}) {
            for (const SyncRow& row : part->rows(table)) {
                // Counts each id once, however many sides hold it. Local ids come first, so the
                // label belongs to a local row where there is one.
                if (!rows.contains(row.identity()))
                    ids.push_back(row.identity());
                rows.insert(row.identity(), row);
            }
        }
        if (ids.empty())
            continue;
        const SyncRow first = rows.constFind(ids.front()).value();
        QString label = kDefaultTitle;
        for (const char16_t* column : {u"name", u"title", u"base_title"}) {
            if (first.hasColumn(column) && first.value(column).isText()) {
                label = first.value(column).toText();
                break;
            }
        }
        if (ids.size() == 1)
            return label;
        // Three different courses give the first one's label followed by the number 3.
        return label + QStringLiteral(" 等 ") + QString::number(ids.size()) + QStringLiteral(" 项关联资料");
    }
    return kDefaultTitle;
}

bool hasDeletionDifference(const CloudMergeGroup& group)
{
    for (const auto& spec : cloudSyncTables()) {
        if (!spec.hasOwner())
            continue;
        const SyncTableRows& remoteRows = group.remote().rows(spec.index);
        if (remoteRows.empty())
            continue;
        QHash<QString, const SyncRow*> remoteById;
        for (const SyncRow& row : remoteRows)
            remoteById.insert(row.identity(), &row);
        for (const SyncRow& row : group.local().rows(spec.index)) {
            // Only rows present on both sides are compared; a row that one side lacks does not
            // count as a deletion.
            const SyncRow* other = remoteById.value(row.identity(), nullptr);
            if (!other)
                continue;
            // A negative position marks a table without that column and counts as not set. Only
            // set or not set is compared, so two deletions at different times are no difference.
            auto isSet = [](const SyncRow& r, int column) { return column >= 0 && !r.at(column).isNull(); };
            if (isSet(row, spec.deletedAtColumn) != isSet(*other, spec.deletedAtColumn)
                || isSet(row, spec.archivedAtColumn) != isSet(*other, spec.archivedAtColumn))
                return true;
        }
    }
    return false;
}

} // namespace sync_internal

} // namespace velorin
