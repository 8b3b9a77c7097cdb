/*
 * Saves a knowledge point together with its review item, a review item on its own, and an exam,
 * each in one database transaction. Every save reads the stored rows through that same
 * transaction, checks the incoming object against them and compares owners, and only then passes
 * row maps to writeVersioned. The checks all come before the first write, and the ones made here
 * refuse with a StateError. When an AI context is given, the save also rebuilds a small snapshot
 * from current rows and lets the context decide whether its proposal still fits.
 */
#include "domain/academic/academic_validation.h"
#include "domain/ai/ai_learning_context.h"
#include "data/academic/sqlite_academic_repository.h"
#include "data/write_versioned.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "platform/text.h"

namespace velorin {

namespace {

const QString kPairMismatch = QStringLiteral("知识点与复习项信息不匹配。");
const QString kSessionLocked = QStringLiteral("课次不可编辑，请检查课程是否已归档或课次是否已删除。");

// An invalid stored value counts as "no owner" and matches only an empty optional. Stored "u1"
// against owner "u1" passes, while "u1" against no owner fails, and so does a row without an owner
// against "u1".
bool ownedBy(const QVariant& stored, const std::optional<QString>& owner)
{
    return stored.isValid() ? owner && *owner == stored.toString() : !owner;
}

// The table name is joined into the SQL because a placeholder cannot stand for an identifier, so
// callers must pass fixed names; only the id is bound. Deleted rows are returned too, and an
// unknown id gives an empty list.
template <typename T>
QList<T> rowsById(const Transaction& tx, const QString& table, const QString& id)
{
    QList<T> records;
    for (const RowMap& row : tx.query(QStringLiteral("SELECT * FROM ") + table
                                          + QStringLiteral(" WHERE id=?"),
                                      {id}))
        records.append(T::fromMap(row));
    return records;
}

QList<CourseRule> noRules() { return {}; }

// Inner joins climb from the session to its course and semester, so a parent that is missing,
// deleted or archived leaves no row and the size check refuses. The owner is compared at all three
// levels because each row stores its own.
void checkLearningParent(const Transaction& tx, const QString& sessionId,
                         const std::optional<QString>& owner)
{
    const QList<RowMap> rows = tx.query(
        QStringLiteral("SELECT s.user_id AS session_owner, c.user_id AS course_owner, "
                       "t.user_id AS semester_owner FROM course_sessions s "
                       "JOIN courses c ON c.id = s.course_id JOIN semesters t ON t.id = c.semester_id "
                       "WHERE s.id=? AND s.deleted_at IS NULL AND c.deleted_at IS NULL "
                       "AND t.deleted_at IS NULL AND c.archived_at IS NULL AND t.archived_at IS NULL"),
        {sessionId});
    if (rows.size() != 1 || !ownedBy(rows.first().value(QStringLiteral("session_owner")), owner)
        || !ownedBy(rows.first().value(QStringLiteral("course_owner")), owner)
        || !ownedBy(rows.first().value(QStringLiteral("semester_owner")), owner))
        throw StateError(kSessionLocked);
}

// A review item without a next date passes; only a date that is present and cannot be parsed is
// refused.
void checkReviewDate(const ReviewItem& review)
{
    if (review.nextReviewDate() && !AcademicValidation::parseDate(*review.nextReviewDate()))
        throw StateError(QStringLiteral("下次复习日期无效。"));
}

} // namespace

void SqliteAcademicRepository::saveLearning(const CourseContent& content, const ReviewItem& review,
                                            const AiKnowledgeContext* aiContext)
{
    database_.transaction([&](Transaction& tx) {
        const std::optional<QString>& owner = content.meta().userId();
        // The blank test uses the trimmed title, but the length limit counts the title as given,
        // in UTF-16 units: 160 pass, 161 do not. The pair must also agree on content id, owner and
        // deletion time, so neither half can be deleted while the other stays live.
        if (trimText(content.title()).isEmpty() || content.title().size() > 160
            || content.notes().size() > 20000 || content.position() < 0
            || review.contentId() != content.id() || review.meta().userId() != owner
            || review.meta().deletedAt() != content.meta().deletedAt())
            throw StateError(kPairMismatch);
        if (aiContext) {
            // The three parents are read again inside this transaction, so the context is compared
            // with what is stored now and not with what was read when the proposal was made. The
            // remaining lists stay empty.
            const AcademicSnapshot partial(
                rowsById<Semester>(tx, QStringLiteral("semesters"), aiContext->semester.id()), {},
                rowsById<Course>(tx, QStringLiteral("courses"), aiContext->course.id()), {},
                noRules(), {},
                rowsById<CourseSession>(tx, QStringLiteral("course_sessions"), aiContext->session.id()),
                {}, {}, {}, {});
            if (!aiContext->matches(partial, owner) || !aiContext->allowsCreation(content, review))
                throw StateError(QStringLiteral("课次或所属课程资料已变化，请重新读取后核对。"));
        }
        checkReviewDate(review);
        checkLearningParent(tx, content.sessionId(), owner);
        // This lookup does not filter on deleted_at, so the id of a deleted knowledge point still
        // counts as stored and cannot be taken for a new one.
        const std::optional<RowMap> stored = tx.queryOne(
            QStringLiteral("SELECT session_id, user_id FROM course_contents WHERE id=?"), {content.id()});
        if (!stored) {
            // Only the content is tested for being live, since the pair check above already made
            // both deletion times equal.
            if (content.meta().revision() != 1 || review.meta().revision() != 1
                || !content.meta().isLive())
                throw StateError(QStringLiteral("新知识点信息无效。"));
        } else {
            // An AI proposal may only create, so an id that already exists ends the save here.
            if (aiContext)
                throw StateError(QStringLiteral("本次只能新建知识点，不能修改已有记录。"));
            // An existing knowledge point keeps its session, its owner and its one review item.
            // Deleted review items are counted as well, so a second item under another id cannot
            // be attached to the same content.
            const QList<RowMap> reviews = tx.query(
                QStringLiteral("SELECT id FROM review_items WHERE content_id=?"), {content.id()});
            if (stored->value(QStringLiteral("session_id")).toString() != content.sessionId()
                || !ownedBy(stored->value(QStringLiteral("user_id")), owner) || reviews.size() != 1
                || reviews.first().value(QStringLiteral("id")).toString() != review.id())
                throw StateError(QStringLiteral("知识点关联不可更改。"));
        }
        // The content goes first because the review item names it in content_id. Both writes share
        // the transaction that made the checks.
        writeVersioned(tx, QStringLiteral("course_contents"), content.toMap());
        writeVersioned(tx, QStringLiteral("review_items"), review.toMap());
    });
}

// Updates a review item that is already stored: it must have a live row under the same id, content
// and owner, so this path can neither create an item nor move it to other content. The incoming
// item must be live too, which rules out deleting through here.
void SqliteAcademicRepository::saveReview(const ReviewItem& review, const AiReviewContext* aiContext)
{
    database_.transaction([&](Transaction& tx) {
        checkReviewDate(review);
        const std::optional<QString>& owner = review.meta().userId();
        const QList<RowMap> contents = tx.query(
            QStringLiteral("SELECT * FROM course_contents WHERE id=? AND deleted_at IS NULL"),
            {review.contentId()});
        const QList<RowMap> reviews = tx.query(
            QStringLiteral("SELECT * FROM review_items WHERE id=? AND deleted_at IS NULL"), {review.id()});
        if (contents.size() != 1 || reviews.size() != 1
            || reviews.first().value(QStringLiteral("content_id")).toString() != review.contentId()
            || !ownedBy(reviews.first().value(QStringLiteral("user_id")), owner)
            || !ownedBy(contents.first().value(QStringLiteral("user_id")), owner)
            || !review.meta().isLive())
            throw StateError(QStringLiteral("知识点已变化，请重新打开。"));
        if (aiContext) {
            // Unlike the snapshot in saveLearning, this one also carries the stored content and
            // review item, as the proposal changes the status of an existing item.
            const AcademicSnapshot partial(
                rowsById<Semester>(tx, QStringLiteral("semesters"), aiContext->semester.id()), {},
                rowsById<Course>(tx, QStringLiteral("courses"), aiContext->course.id()), {},
                noRules(), {},
                rowsById<CourseSession>(tx, QStringLiteral("course_sessions"), aiContext->session.id()),
                {}, {CourseContent::fromMap(contents.first())}, {ReviewItem::fromMap(reviews.first())},
                {});
            if (!aiContext->matches(partial, owner) || !aiContext->allowsStatusUpdate(review))
                throw StateError(QStringLiteral("复习项或所属课程资料已变化，请重新读取后预览。"));
        }
        // The session id comes from the stored content row, which the size check above has shown
        // to exist.
        checkLearningParent(tx, contents.first().value(QStringLiteral("session_id")).toString(), owner);
        writeVersioned(tx, QStringLiteral("review_items"), review.toMap());
    });
}

// The caller passes the semester revision it worked from. If the window was opened at revision 3
// and the stored semester is now at 4, the save is refused even when the exam itself has not
// changed.
void SqliteAcademicRepository::saveExam(const Exam& exam, qint64 semesterRevision)
{
    database_.transaction([&](Transaction& tx) {
        ExamValidation::check(exam);
        const std::optional<QString>& owner = exam.meta().userId();
        const QList<RowMap> rows = tx.query(
            QStringLiteral("SELECT c.user_id AS course_owner, s.user_id AS semester_owner, "
                           "s.revision AS semester_revision FROM courses c "
                           "JOIN semesters s ON s.id = c.semester_id WHERE c.id=? "
                           "AND c.deleted_at IS NULL AND s.deleted_at IS NULL "
                           "AND c.archived_at IS NULL AND s.archived_at IS NULL"),
            {exam.courseId()});
        // A deleted or archived course or semester yields no row from the join and is refused here
        // together with a foreign owner.
        if (rows.size() != 1 || !ownedBy(rows.first().value(QStringLiteral("course_owner")), owner)
            || !ownedBy(rows.first().value(QStringLiteral("semester_owner")), owner))
            throw StateError(QStringLiteral("考试所属课程不可编辑，请检查学期或课程是否已归档。"));
        if (rows.first().value(QStringLiteral("semester_revision")).toLongLong() != semesterRevision)
            throw StateError(QStringLiteral("学期设置已变化，请重新打开考试窗口。"));
        const std::optional<RowMap> stored = tx.queryOne(
            QStringLiteral("SELECT course_id, user_id FROM exams WHERE id=?"), {exam.id()});
        // A new exam must start live at revision 1. For a stored one only course and owner are
        // compared here, so its revision is left to writeVersioned.
        if (!stored) {
            if (exam.meta().revision() != 1 || !exam.meta().isLive())
                throw StateError(QStringLiteral("新考试信息无效。"));
        } else if (stored->value(QStringLiteral("course_id")).toString() != exam.courseId()
                   || !ownedBy(stored->value(QStringLiteral("user_id")), owner)) {
            throw StateError(QStringLiteral("考试的课程归属不能更改。"));
        }
        writeVersioned(tx, QStringLiteral("exams"), exam.toMap());
    });
}

} // namespace velorin
