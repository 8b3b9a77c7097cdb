/*
 * Previews and carries out the deletion of a course or a semester, and later purges the
 * attachments this leaves behind. A preview reads every table in its lists, counts the live rows
 * and hashes all rows into a digest. Deletion repeats the preview in its own transaction and goes
 * on only if the digest still equals the one in the plan, so what was confirmed is what gets
 * marked. Rows are marked through deleted_at, except attachment rows, which are really deleted,
 * one by one, once their page and course are both marked. The semester lists are derived from the
 * course lists, so a table added for courses reaches both deletions.
 */
#include "data/academic/sqlite_course_deletion_repository.h"

#include "data/academic/sqlite_academic_repository.h"
#include "data/tasks/sqlite_assignment_repository.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"

namespace velorin {

namespace {

using Scope = SqliteSemesterDeletionRepository::Scope;

const QString kCourseOwners = QStringLiteral("课程关联资料归属不一致，未删除任何资料。");
const QString kCourseChanged = QStringLiteral("课程已变化或已删除，请重新打开后重试。");
const QString kCourseDigest = QStringLiteral("关联资料已变化，请重新查看删除范围后再确认。");
const QString kSemesterOwners = QStringLiteral("学期关联资料归属不一致，未删除任何资料。");
const QString kSemesterChanged = QStringLiteral("学期已变化或已删除，请重新打开后重试。");
const QString kSemesterDigest = QStringLiteral("学期或关联资料已变化，请重新查看删除范围后再确认。");
const QString kAttachmentChanged = QStringLiteral("附件或课程已变化，未清理此文件。");
const QString kStillReferenced = QStringLiteral("仍有其他主页引用此附件，已保留文件。");

// softDelete compares table names with this to choose the page update, which also clears the body.
const QString kPages = QStringLiteral("course_pages");

// Rows the course deletion marks deleted; "?" is the course id.
const Scope& courseScopes()
{
    // Each condition must hold exactly one "=?", because ofSemesterCourses rewrites it and one key
    // is bound to it. The subqueries do not ask for live parents: sessions are marked before their
    // contents, and the contents must still be found afterwards.
    static const Scope scopes{
        {QStringLiteral("courses"), QStringLiteral("id=?")},
        {kPages, QStringLiteral("course_id=?")},
        {QStringLiteral("course_rules"), QStringLiteral("course_id=?")},
        {QStringLiteral("course_sessions"), QStringLiteral("course_id=?")},
        {QStringLiteral("course_contents"),
         QStringLiteral("session_id IN (SELECT id FROM course_sessions WHERE course_id=?)")},
        {QStringLiteral("review_items"),
         QStringLiteral("content_id IN (SELECT c.id FROM course_contents c JOIN course_sessions s "
                        "ON s.id=c.session_id WHERE s.course_id=?)")},
        {QStringLiteral("assignment_templates"), QStringLiteral("course_id=?")},
        {QStringLiteral("assignment_instances"), QStringLiteral("course_id=?")},
        {QStringLiteral("tasks"), QStringLiteral("course_id=?")},
        {QStringLiteral("exams"), QStringLiteral("course_id=?")},
    };
    return scopes;
}

// Rows the course preview reads and digests but the deletion leaves alone.
const Scope& courseCollections()
{
    // A changed week or attachment alters the digest and so voids an earlier plan. Owners are not
    // compared for these tables.
    static const Scope collections{
        {QStringLiteral("course_rule_weeks"),
         QStringLiteral("rule_id IN (SELECT id FROM course_rules WHERE course_id=?)")},
        {QStringLiteral("assignment_template_weeks"),
         QStringLiteral("template_id IN (SELECT id FROM assignment_templates WHERE course_id=?)")},
        {QStringLiteral("local_attachments"),
         QStringLiteral("course_page_id IN (SELECT id FROM course_pages WHERE course_id=?)")},
    };
    return collections;
}

// A course condition turned into one over every course of a semester.
Scope ofSemesterCourses(const Scope& courseScope)
{
    Scope result;
    // The pair is copied, not referenced, so the rewriting leaves the shared static course list
    // untouched.
    for (auto [table, condition] : courseScope) {
        // For example, "course_id=?" becomes "course_id IN (SELECT id FROM courses WHERE
        // semester_id=?)". In a nested condition the same swap happens inside the inner SELECT.
        // One placeholder goes out and one comes in, so a single key still suffices.
        const qsizetype at = condition.indexOf(QStringLiteral("=?"));
        condition.replace(at, 2, QStringLiteral(" IN (SELECT id FROM courses WHERE semester_id=?)"));
        result.append({table, condition});
    }
    return result;
}

// A fixed order keeps the digest from depending on the order in which SQLite happens to return
// rows. The two week tables are sorted by parent and week number, the others by id.
QString orderOf(const QString& table)
{
    if (table == QStringLiteral("course_rule_weeks"))
        return QStringLiteral("rule_id, week_number");
    if (table == QStringLiteral("assignment_template_weeks"))
        return QStringLiteral("template_id, week_number");
    return QStringLiteral("id");
}

// Lets two records be compared by value through the digests of their row maps.
QString digestOf(const RowMap& row)
{
    return stableDigest(JsonValue(jsonFromRowMap(row)));
}

// Two missing owners agree, but a missing one never agrees with a present one, so a single row
// without an owner stops the deletion of an owned course.
bool sameOwner(const QVariant& stored, const std::optional<QString>& owner)
{
    return stored.isValid() ? owner && *owner == stored.toString() : !owner;
}

// Every row of a scope, live or deleted, with the live counts and the digest of all of them.
struct ScopeRead {
    // Rows of the first table in the scope list, which is the course or the semester being
    // deleted.
    QList<RowMap> mainRows;
    QList<RowMap> courseRows;
    QString digest;
    // One entry per table in reading order, the scopes first and then the collections.
    DeletionCounts counts;
};

// Reads each table once and derives owner check, counts and digest from the same rows. The first
// row of a scope table with another owner throws, before anything has been written.
ScopeRead readScope(const SqlExecutor& tx, const Scope& scopes, const Scope& collections,
                    const QString& key, const std::optional<QString>& owner,
                    const QString& ownersText)
{
    ScopeRead read;
    JsonObject tables;
    const auto readTables = [&](const Scope& list, bool owned) {
        for (const auto& [table, condition] : list) {
            const QList<RowMap> rows =
                tx.query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + condition
                             + QStringLiteral(" ORDER BY ") + orderOf(table),
                         {key});
            qint64 live = 0;
            JsonArray maps;
            for (const RowMap& row : rows) {
                // A table without a deleted_at column counts all its rows as live. With the
                // column, five rows of which two carry a deletion time give a count of 3, yet all
                // five enter the digest.
                if (!row.contains(QStringLiteral("deleted_at"))
                    || !row.value(QStringLiteral("deleted_at")).isValid())
                    ++live;
                // Deleted rows are held to the same owner as live ones.
                if (owned && !sameOwner(row.value(QStringLiteral("user_id")), owner))
                    throw StateError(ownersText);
                maps.emplace_back(jsonFromRowMap(row));
            }
            // The address comparison tells the scope list from the collections, and empty counts
            // mark its first table. The append to counts must therefore stay below this test, or
            // mainRows would remain empty.
            if (&list == &scopes && read.counts.isEmpty())
                read.mainRows = rows;
            if (table == QStringLiteral("courses"))
                read.courseRows = rows;
            tables.insert(table, JsonValue(std::move(maps)));
            read.counts.append({table, live});
        }
    };
    readTables(scopes, true);
    readTables(collections, false);
    read.digest = stableDigest(JsonValue(std::move(tables)));
    return read;
}

// Marks every live row of the scope deleted at now; pages also lose their bodies.
void softDelete(const SqlExecutor& tx, const Scope& scopes, const QString& key, qint64 now)
{
    for (const auto& [table, condition] : scopes) {
        // A page deleted earlier that still has a body is matched as well. Deleted at 100 and
        // processed at 200, it keeps deleted_at 100, while updated_at becomes 200, the body is
        // emptied and the revision rises by one.
        if (table == kPages) {
            // Emptied bodies release the pages' references, which the attachment purge needs.
            tx.execute(QStringLiteral("UPDATE course_pages SET deleted_at=COALESCE(deleted_at, ?), "
                                      "body_markdown='', updated_at=?, revision=revision+1 WHERE ")
                           + condition
                           + QStringLiteral(" AND (deleted_at IS NULL OR body_markdown<>'')"),
                       {now, now, key});
        } else {
            // Rows already deleted are skipped, so they keep their first deletion time and their
            // revision. The two times are bound before the key because the SET placeholders
            // precede the one in the condition.
            tx.execute(QStringLiteral("UPDATE ") + table
                           + QStringLiteral(" SET deleted_at=?, updated_at=?, revision=revision+1 WHERE ")
                           + condition + QStringLiteral(" AND deleted_at IS NULL"),
                       {now, now, key});
        }
    }
}

// A page deleted within a live course does not put its attachments on this list; the course must
// be deleted too. The text ends inside its WHERE clause, so callers can append a further AND or an
// ORDER BY.
const QString kPendingAttachments = QStringLiteral(
    "SELECT a.* FROM local_attachments a JOIN course_pages p ON p.id=a.course_page_id "
    "JOIN courses c ON c.id=p.course_id WHERE p.deleted_at IS NOT NULL AND c.deleted_at IS NOT NULL");

CourseDeletionPlan previewCourse(const SqlExecutor& tx, const Course& course)
{
    const ScopeRead read = readScope(tx, courseScopes(), courseCollections(), course.id(),
                                     course.meta().userId(), kCourseOwners);
    // The stored row passes through Course and back into a map, so both digests are taken over the
    // same form. Any difference means the caller holds an outdated course.
    if (read.courseRows.size() != 1
        || read.courseRows.first().value(QStringLiteral("deleted_at")).isValid()
        || digestOf(Course::fromMap(read.courseRows.first()).toMap()) != digestOf(course.toMap()))
        throw StateError(kCourseChanged);
    return {course, read.digest, read.counts};
}

SemesterDeletionPlan previewSemester(const SqlExecutor& tx, const Semester& semester)
{
    const ScopeRead read =
        readScope(tx, SqliteSemesterDeletionRepository::scopes(),
                  SqliteSemesterDeletionRepository::collections(), semester.id(),
                  semester.meta().userId(), kSemesterOwners);
    if (read.mainRows.size() != 1 || read.mainRows.first().value(QStringLiteral("deleted_at")).isValid()
        || digestOf(Semester::fromMap(read.mainRows.first()).toMap()) != digestOf(semester.toMap()))
        throw StateError(kSemesterChanged);
    QList<Course> courses;
    // Deleted courses have entered the digest but are left out of the list in the plan.
    for (const RowMap& row : read.courseRows) {
        if (!row.value(QStringLiteral("deleted_at")).isValid())
            courses.append(Course::fromMap(row));
    }
    return {semester, read.digest, courses, read.counts};
}

} // namespace

// A table that is not in the counts gives 0, the same as a listed table without live rows.
qint64 deletionCount(const DeletionCounts& counts, const QString& table)
{
    for (const auto& [name, count] : counts) {
        if (name == table)
            return count;
    }
    return 0;
}

SqliteCourseDeletionRepository::SqliteCourseDeletionRepository(Database& database, const Clock& clock)
    : database_(database), clock_(clock)
{
}

CourseDeletionPlan SqliteCourseDeletionRepository::preview(const Course& course)
{
    return database_.transaction([&](Transaction& tx) { return previewCourse(tx, course); });
}

// The second preview shares the transaction with the marking, so no change can slip in between. An
// edit to the course itself is refused within previewCourse; a change to related rows shows up
// here as a different digest.
CourseDeletionResult SqliteCourseDeletionRepository::deleteCourse(const CourseDeletionPlan& plan)
{
    return database_.transaction([&](Transaction& tx) {
        if (previewCourse(tx, plan.course).digest != plan.digest)
            throw StateError(kCourseDigest);
        // The clock is read once, so all rows marked in this deletion carry the same time.
        softDelete(tx, courseScopes(), plan.course.id(), clock_.now());
        // Both reads go through the open transaction after the marking, so the result already
        // reflects the deletion.
        return CourseDeletionResult{SqliteAcademicRepository::load(tx), readAssignmentTasks(tx)};
    });
}

// Lists candidates only. Whether a page still refers to an attachment is decided in
// purgeAttachment.
QList<LocalAttachment> SqliteCourseDeletionRepository::pendingAttachments()
{
    QList<LocalAttachment> attachments;
    for (const RowMap& row : database_.query(kPendingAttachments + QStringLiteral(" ORDER BY a.id")))
        attachments.append(LocalAttachment::fromMap(row));
    return attachments;
}

void SqliteCourseDeletionRepository::purgeAttachment(
    const LocalAttachment& attachment, const std::function<void(const LocalAttachment&)>& removeFile)
{
    database_.transaction([&](Transaction& tx) {
        const QList<RowMap> rows =
            tx.query(kPendingAttachments + QStringLiteral(" AND a.id=?"), {attachment.id()});
        // The attachment must still be pending and equal to the caller's copy, since time may have
        // passed since it was listed.
        if (rows.size() != 1
            || digestOf(LocalAttachment::fromMap(rows.first()).toMap()) != digestOf(attachment.toMap()))
            throw StateError(kAttachmentChanged);
        if (SqliteAcademicRepository::referencedByAnyPage(tx, attachment.id()))
            throw StateError(kStillReferenced);
        // The file goes before the row. If removeFile throws, the DELETE is not reached and the
        // attachment stays pending for another try; in the reverse order, a failure could leave a
        // file that no row points to.
        removeFile(attachment);
        tx.execute(QStringLiteral("DELETE FROM local_attachments WHERE id=?"), {attachment.id()});
    });
}

SqliteSemesterDeletionRepository::SqliteSemesterDeletionRepository(Database& database,
                                                                   const Clock& clock)
    : database_(database), clock_(clock)
{
}

const Scope& SqliteSemesterDeletionRepository::scopes()
{
    // Built on first use from courseScopes(), which sets up its own static in the same way, so no
    // initialisation order between globals matters. The semesters entry must stay first, because
    // readScope takes mainRows from the first table.
    static const Scope scopes = [] {
        Scope list{
            {QStringLiteral("semesters"), QStringLiteral("id=?")},
            {QStringLiteral("semester_periods"), QStringLiteral("semester_id=?")},
            {QStringLiteral("calendar_exceptions"), QStringLiteral("semester_id=?")},
        };
        list.append(ofSemesterCourses(courseScopes()));
        return list;
    }();
    return scopes;
}

const Scope& SqliteSemesterDeletionRepository::collections()
{
    static const Scope collections = [] {
        Scope list = ofSemesterCourses(courseCollections());
        // import_batches holds the semester id itself, so it is added after the conversion;
        // passing it through ofSemesterCourses would look for course ids in semester_id.
        list.append({QStringLiteral("import_batches"), QStringLiteral("semester_id=?")});
        return list;
    }();
    return collections;
}

SemesterDeletionPlan SqliteSemesterDeletionRepository::preview(const Semester& semester)
{
    return database_.transaction([&](Transaction& tx) { return previewSemester(tx, semester); });
}

// Works as deleteCourse does, with one digest over the semester, its periods and exceptions and
// everything below its courses. A change in any of those rows since the preview refuses the whole
// deletion.
SemesterDeletionResult SqliteSemesterDeletionRepository::deleteSemester(const SemesterDeletionPlan& plan)
{
    return database_.transaction([&](Transaction& tx) {
        if (previewSemester(tx, plan.semester).digest != plan.digest)
            throw StateError(kSemesterDigest);
        softDelete(tx, scopes(), plan.semester.id(), clock_.now());
        return SemesterDeletionResult{SqliteAcademicRepository::load(tx), readAssignmentTasks(tx)};
    });
}

} // namespace velorin
