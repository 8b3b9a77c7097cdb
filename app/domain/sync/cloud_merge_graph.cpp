/*
 * Holds the rules a synchronised dataset must meet, as two separate checks. validateGraph looks at
 * one dataset and throws on the first broken rule; it finds linked rows through a context index,
 * which may hold more rows than the dataset itself. remoteRestrictions compares a candidate with
 * the server's rows and returns the sentence instead, so that a caller can show it beside a
 * choice. Both stop at the first broken rule, so the order of the checks decides which sentence is
 * reported. Column positions are looked up once and shared through columns and fixedColumns.
 */
#include "domain/sync/cloud_merge_graph.h"

#include "models/tasks/velo_task.h"
#include "platform/errors.h"

#include <QSet>

namespace velorin {

namespace {

namespace T = sync_table;

const QString kOwnersDiffer = QStringLiteral("资料的账号归属不一致。");
const QString kReferenceMissing = QStringLiteral("资料缺少关联的课程、规则或记录，不能确认合并。");
const QString kCoursePageMissing = QStringLiteral("课程与主页记录不完整，不能确认合并。");
const QString kReviewMissing = QStringLiteral("知识点与复习记录不完整，不能确认合并。");
const QString kSessionRuleCourse = QStringLiteral("课次与排课规则的课程不一致。");
const QString kAssignmentTaskOrphan = QStringLiteral("作业任务缺少对应作业记录。");
const QString kReviewTaskCourse = QStringLiteral("复习行动与来源课程不一致。");
const QString kAssignmentLinks = QStringLiteral("作业、任务与模板关联不一致。");

const QString kRemoteRowMissing = QStringLiteral("不能省略已经同步的记录，请保留删除标记和关联资料。");
const QString kFixedChanged = QStringLiteral(
    "该版本会改变云端已有记录的固定身份或关联，不能直接采用。请采用另一边或先重新编辑。");
const QString kInstanceRebound = QStringLiteral(
    "云端作业已脱离模板或来源不同，不能把原实例重新绑定。请保留云端来源，或另建作业后再同步。");
const QString kSourceRepeated = QStringLiteral(
    "同一来源仍对应多条记录，不能安全合并；请保留原资料并先处理编号或来源冲突。");
const QString kSourceSwapped = QStringLiteral(
    "课程编号或校历日期被另一条已同步记录占用，当前服务端不能一次交换。请分步改名并同步后重试。");

// Column positions the rules read, found once.
struct Columns {
    int pageCourse = cloudSyncColumn(T::course_pages, u"course_id");
    int reviewContent = cloudSyncColumn(T::review_items, u"content_id");
    int sessionCourse = cloudSyncColumn(T::course_sessions, u"course_id");
    int sessionRule = cloudSyncColumn(T::course_sessions, u"rule_id");
    int ruleCourse = cloudSyncColumn(T::course_rules, u"course_id");
    int contentSession = cloudSyncColumn(T::course_contents, u"session_id");
    int taskCategory = cloudSyncColumn(T::tasks, u"category");
    int taskCourse = cloudSyncColumn(T::tasks, u"course_id");
    int taskReview = cloudSyncColumn(T::tasks, u"review_item_id");
    int instanceCourse = cloudSyncColumn(T::assignment_instances, u"course_id");
    int instanceTask = cloudSyncColumn(T::assignment_instances, u"task_id");
    int instanceTemplate = cloudSyncColumn(T::assignment_instances, u"template_id");
    int instanceWeek = cloudSyncColumn(T::assignment_instances, u"source_week");
    int templateCourse = cloudSyncColumn(T::assignment_templates, u"course_id");
};

const Columns& columns()
{
    // A local static is built on the first call, once even with several threads, so the lookups do
    // not depend on the order in which files initialise their globals.
    static const Columns instance;
    return instance;
}

[[noreturn]] void refuse(const QString& text) { throw FormatError(text); }

// Gives null both for a value that is not text and for an id the context lacks. The pointer leads
// into the context and lasts only while that index is unchanged.
const SyncRow* lookup(const sync_internal::SyncIndex& context, int table, const SyncValue& id)
{
    if (!id.isText())
        return nullptr;
    const auto& map = context[std::size_t(table)];
    const auto it = map.constFind(id.toText());
    return it == map.cend() ? nullptr : &it.value();
}

// The texts of one column over the rows of a context table.
QSet<QString> columnTexts(const sync_internal::SyncIndex& context, int table, int column)
{
    // Collecting the column once lets a rule ask for each row whether something points to it,
    // without scanning the other table every time. Null values are left out.
    QSet<QString> result;
    const auto& map = context[std::size_t(table)];
    result.reserve(map.size());
    for (const SyncRow& row : map) {
        const SyncValue& value = row.at(column);
        if (value.isText())
            result.insert(value.toText());
    }
    return result;
}

// Whether the category a task row stores meets a category rule; never for a value that names no
// category.
bool categoryMeets(const SyncValue& value, bool (*rule)(TaskCategory))
{
    const std::optional<TaskCategory> category = value.isText() ? taskCategoryFromName(value.toText()) : std::nullopt;
    return category && rule(*category);
}

// names is what cloudFixedColumns hands out. withIdentity holds the positions serverRowsChanged
// compares, and stays empty for tables with a parent.
struct FixedColumns {
    std::array<QStringList, kCloudSyncTableCount> names;
    std::array<std::vector<int>, kCloudSyncTableCount> withIdentity;
};

const FixedColumns& fixedColumns()
{
    static const FixedColumns fixed = [] {
        FixedColumns result;
        // The names are split at the comma. The course_rules entry gives two names, course_id and
        // rule_key, and then five compared positions: id, owner, creation time, course_id and
        // rule_key. A new fixed column needs only an entry here.
        const std::vector<std::pair<int, const char*>> entries{
            {T::courses, "semester_id"},
            {T::course_pages, "course_id"},
            {T::course_rules, "course_id,rule_key"},
            {T::calendar_exceptions, "semester_id"},
            {T::course_sessions, "course_id,rule_id,origin_date"},
            {T::course_contents, "session_id"},
            {T::review_items, "content_id"},
            {T::assignment_templates, "course_id"},
            {T::tasks, "review_item_id"},
            {T::assignment_instances, "course_id,task_id"},
            {T::exams, "course_id"},
            {T::schedule_rules, "rule_key"},
            {T::schedules, "rule_id,origin_date"},
        };
        for (const auto& [table, names] : entries)
            result.names[std::size_t(table)] = QString::fromLatin1(names).split(QLatin1Char(','));
        for (const auto& spec : cloudSyncTables()) {
            if (spec.hasParent())
                continue;
            auto& indexes = result.withIdentity[std::size_t(spec.index)];
            // These three are fixed for every table with rows of its own, so they are added even
            // where the list above has no entry, as for semesters.
            indexes = {spec.idColumn, spec.ownerIndex, spec.createdAtColumn};
            for (const QString& name : result.names[std::size_t(spec.index)])
                indexes.push_back(cloudSyncColumn(spec.index, name));
        }
        return result;
    }();
    return fixed;
}

using sync_internal::SyncIndex;
using sync_internal::naturalKeys;

void checkOneOwner(const SyncTables& tables)
{
    // Points to the first owner found, inside tables, and every later row is compared with it. A
    // dataset without owned rows leaves it null and passes.
    const QString* owner = nullptr;
    for (const auto& spec : cloudSyncTables()) {
        if (!spec.hasOwner())
            continue;
        for (const SyncRow& row : tables.rows(spec.index)) {
            const QString& rowOwner = row.at(spec.ownerIndex).toText();
            if (!owner)
                owner = &rowOwner;
            else if (*owner != rowOwner)
                refuse(kOwnersDiffer);
        }
    }
}

// References resolve in the context; deleted rows take part like live ones.
void checkReferences(const SyncTables& tables, const SyncIndex& context)
{
    for (const CloudSyncReference& reference : cloudSyncReferences()) {
        for (const SyncRow& row : tables.rows(reference.tableIndex)) {
            for (const auto& column : reference.columns) {
                const SyncValue& value = row.at(column.columnIndex);
                // A null reference means no link and is accepted. A value that is set but not
                // found, or is not text, is refused.
                if (value.isNull())
                    continue;
                if (!lookup(context, column.referencedTableIndex, value))
                    refuse(kReferenceMissing);
            }
        }
    }
}

// Every course has a page.
void checkCoursePages(const SyncTables& tables, const SyncIndex& context, const Columns& c)
{
    if (tables.rows(T::courses).empty())
        return;
    // The courses come from the dataset but the pages from the context, so a page that only the
    // context holds also counts.
    const QSet<QString> pageCourses = columnTexts(context, T::course_pages, c.pageCourse);
    for (const SyncRow& course : tables.rows(T::courses)) {
        if (!pageCourses.contains(course.identity()))
            refuse(kCoursePageMissing);
    }
}

// Every knowledge point has its review record.
void checkReviewRecords(const SyncTables& tables, const SyncIndex& context, const Columns& c)
{
    if (tables.rows(T::course_contents).empty())
        return;
    // Works like the course page rule: a content row passes when any review row of the context
    // names it.
    const QSet<QString> reviewed = columnTexts(context, T::review_items, c.reviewContent);
    for (const SyncRow& content : tables.rows(T::course_contents)) {
        if (!reviewed.contains(content.identity()))
            refuse(kReviewMissing);
    }
}

// A class occurrence belongs to its rule's course.
void checkSessionCourses(const SyncTables& tables, const SyncIndex& context, const Columns& c)
{
    for (const SyncRow& session : tables.rows(T::course_sessions)) {
        const SyncValue& ruleId = session.at(c.sessionRule);
        // An occurrence without a rule has no second course to agree with. With one, an occurrence
        // of course C1 under a rule of course C2 is refused.
        if (ruleId.isNull())
            continue;
        const SyncRow* rule = lookup(context, T::course_rules, ruleId);
        if (!rule || rule->at(c.ruleCourse) != session.at(c.sessionCourse))
            refuse(kSessionRuleCourse);
    }
}

// Assignment tasks have an instance; review tasks follow their knowledge point's course.
void checkTaskSources(const SyncTables& tables, const SyncIndex& context, const Columns& c)
{
    if (tables.rows(T::tasks).empty())
        return;
    // The link runs from the instance to the task, so the task ids named by instances are
    // collected first and each task is looked up among them.
    const QSet<QString> instanceTasks = columnTexts(context, T::assignment_instances, c.instanceTask);
    for (const SyncRow& task : tables.rows(T::tasks)) {
        const SyncValue& category = task.at(c.taskCategory);
        if (categoryMeets(category, needsAssignmentInstance) && !instanceTasks.contains(task.identity()))
            refuse(kAssignmentTaskOrphan);
        const SyncValue& reviewId = task.at(c.taskReview);
        if (reviewId.isNull())
            continue;
        const SyncRow* review = lookup(context, T::review_items, reviewId);
        // The course is reached in three steps: review record, content, session. Each lookup runs
        // only when the one before found a row, so a gap anywhere leaves session null and is
        // refused below like a wrong course.
        const SyncRow* content =
            review ? lookup(context, T::course_contents, review->at(c.reviewContent)) : nullptr;
        const SyncRow* session =
            content ? lookup(context, T::course_sessions, content->at(c.contentSession)) : nullptr;
        // The task must carry the course of the session the content belongs to, and its category
        // must allow a review action.
        if (!session || task.at(c.taskCourse) != session->at(c.sessionCourse) ||
            !categoryMeets(category, allowsReviewAction))
            refuse(kReviewTaskCourse);
    }
}

// An assignment instance agrees with its task and template.
void checkAssignmentLinks(const SyncTables& tables, const SyncIndex& context, const Columns& c)
{
    for (const SyncRow& instance : tables.rows(T::assignment_instances)) {
        const SyncValue& course = instance.at(c.instanceCourse);
        const SyncRow* task = lookup(context, T::tasks, instance.at(c.instanceTask));
        // The task must exist, share the instance's course, have a category that needs an
        // instance, and name no review record. The last condition keeps one task from being an
        // assignment and a review action at once.
        if (!task || task->at(c.taskCourse) != course ||
            !categoryMeets(task->at(c.taskCategory), needsAssignmentInstance) || !task->at(c.taskReview).isNull())
            refuse(kAssignmentLinks);
        const SyncValue& templateId = instance.at(c.instanceTemplate);
        // An instance without a template is complete; a template, when named, must belong to the
        // same course.
        if (templateId.isNull())
            continue;
        const SyncRow* assignmentTemplate = lookup(context, T::assignment_templates, templateId);
        if (!assignmentTemplate || assignmentTemplate->at(c.templateCourse) != course)
            refuse(kAssignmentLinks);
    }
}

// Rows the server has stay, with their fixed identity and links.
std::optional<QString> serverRowsChanged(const SyncTables& candidate, const SyncTables& remote)
{
    const Columns& c = columns();
    const FixedColumns& fixed = fixedColumns();
    for (const auto& spec : cloudSyncTables()) {
        // Member rows such as week lists are replaced as a set with their parent, so a missing or
        // different one breaks no rule here.
        if (spec.hasParent())
            continue;
        const SyncTableRows& remoteRows = remote.rows(spec.index);
        if (remoteRows.empty())
            continue;
        // Holds pointers into candidate, which outlives this loop. Only rows the server has are
        // looked up in it, so rows new in the candidate pass.
        QHash<QString, const SyncRow*> candidateRows;
        candidateRows.reserve(qsizetype(candidate.rows(spec.index).size()));
        for (const SyncRow& row : candidate.rows(spec.index))
            candidateRows.insert(row.identity(), &row);
        const std::vector<int>& fixedIndexes = fixed.withIdentity[std::size_t(spec.index)];
        for (const SyncRow& remoteRow : remoteRows) {
            const SyncRow* row = candidateRows.value(remoteRow.identity(), nullptr);
            // A deletion must therefore stay in the candidate as a marked row; leaving the row out
            // is refused.
            if (!row)
                return kRemoteRowMissing;
            for (int column : fixedIndexes) {
                if (row->at(column) != remoteRow.at(column))
                    return kFixedChanged;
            }
            if (spec.index == T::assignment_instances && !remoteRow.at(c.instanceTemplate).isNull()
                && (row->at(c.instanceTemplate) != remoteRow.at(c.instanceTemplate)
                    || row->at(c.instanceWeek) != remoteRow.at(c.instanceWeek)))
                return kInstanceRebound;
        }
    }
    return std::nullopt;
}

// One row per source, deleted rows included; each key position is its own namespace.
std::optional<QString> sourceRepeated(const SyncTables& candidate)
{
    for (const auto& spec : cloudSyncTables()) {
        if (cloudNaturalKeyColumns(spec.index).empty())
            continue;
        // One set for each key position, so equal texts at different positions do not collide. The
        // array has two places, which is the most keys naturalKeys may give for a row.
        std::array<QSet<QString>, 2> seen;
        for (const SyncRow& row : candidate.rows(spec.index)) {
            const QStringList keys = naturalKeys(spec.index, row);
            for (qsizetype k = 0; k < keys.size(); ++k) {
                QSet<QString>& set = seen[std::size_t(k)];
                const qsizetype before = set.size();
                set.insert(keys.at(k));
                // An unchanged size means the key was already there, which saves a separate lookup
                // before the insert.
                if (set.size() == before)
                    return kSourceRepeated;
            }
        }
    }
    return std::nullopt;
}

// A course code or calendar date may not move to another synchronised row: the server cannot
// swap two rows' unique keys in one write.
std::optional<QString> sourceSwapped(const SyncTables& candidate, const SyncTables& remote)
{
    for (int table : {int(T::courses), int(T::calendar_exceptions)}) {
        // Maps each key the server holds now to the id of its row. If the server has course A with
        // code X and B with code Y, a candidate that gives X to B is refused even when A has given
        // it up in the same candidate, because X still leads to A here.
        QHash<QString, QString> remoteIds;
        for (const SyncRow& row : remote.rows(table))
            remoteIds.insert(naturalKeys(table, row).constFirst(), row.identity());
        if (remoteIds.isEmpty())
            continue;
        for (const SyncRow& row : candidate.rows(table)) {
            const auto it = remoteIds.constFind(naturalKeys(table, row).constFirst());
            if (it != remoteIds.cend() && it.value() != row.identity())
                return kSourceSwapped;
        }
    }
    return std::nullopt;
}

} // namespace

const QStringList& cloudFixedColumns(int tableIndex)
{
    // The list is empty for a table without an entry, such as semesters, whose rows are still held
    // to the id, owner and creation time.
    return fixedColumns().names.at(std::size_t(cloudSyncTable(tableIndex).index));
}

namespace sync_internal {

// With its own index as context, the dataset must itself hold every row it refers to.
void validateGraph(const SyncTables& tables) { validateGraph(tables, index(tables)); }

// The rules in a fixed order, so that the same data always gets the same sentence.
void validateGraph(const SyncTables& tables, const SyncIndex& context)
{
    const Columns& c = columns();
    checkOneOwner(tables);
    // Runs before the rules that follow links, so a dangling reference is reported as missing and
    // not as a course that disagrees.
    checkReferences(tables, context);
    checkCoursePages(tables, context, c);
    checkReviewRecords(tables, context, c);
    checkSessionCourses(tables, context, c);
    checkTaskSources(tables, context, c);
    checkAssignmentLinks(tables, context, c);
}

std::optional<QString> remoteRestrictions(const SyncTables& candidate, const SyncTables& remote)
{
    // Only the first and last checks look at the server's rows; the middle one asks whether the
    // candidate repeats a source within itself.
    if (auto sentence = serverRowsChanged(candidate, remote))
        return sentence;
    if (auto sentence = sourceRepeated(candidate))
        return sentence;
    return sourceSwapped(candidate, remote);
}

} // namespace sync_internal

} // namespace velorin
