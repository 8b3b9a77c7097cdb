/*
 * Reads the academic tables into one AcademicSnapshot and writes edits, schedule plans and course
 * imports back to SQLite. Each write runs in one transaction that re-reads the stored rows and
 * compares them with what the caller started from: a revision, a row digest or a fingerprint. A
 * mismatch throws StateError. Checks and writes are interleaved, so the writers count on an
 * exception abandoning the whole transaction. Plans are written from parent to child (semester,
 * course, rule, session), and each step checks ownership against the step before it.
 */
#include "data/academic/sqlite_academic_repository.h"

#include "domain/academic/academic_validation.h"
#include "domain/academic/calendar_engine.h"
#include "domain/imports/course_import_plan.h"
#include "domain/imports/school_import_validation.h"
#include "domain/academic/schedule_plan.h"
#include "data/academic/sqlite_course_deletion_repository.h"
#include "data/write_versioned.h"
#include "domain/attachments/attachment_references.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"
#include "platform/sqlite.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace velorin {

namespace {

const QString kPeriodMismatch = QStringLiteral("节次学期不匹配");
const QString kPageChanged = QStringLiteral("课程主页已变化，请重新打开后重试。");
const QString kStale = QStringLiteral("预览已过期，请重新预览后再确认。");
const QString kSessionOwnership = QStringLiteral("课次归属不匹配");

// Accepts a single file directly under attachments/, named with letters, digits and hyphens and
// given a lower-case extension. "attachments/a-1.png" matches, while "attachments/sub/a.png",
// "attachments/../a.png" and "attachments/a.PNG" do not. The URI later names the file that
// purgeAttachment() has removed, so savePage() and currentAttachment() both test it.
bool validAttachmentUri(const QString& uri)
{
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression pattern(
        QStringLiteral("^attachments/[a-zA-Z0-9-]+\\.[a-z0-9]+$"));
    return pattern.match(uri).hasMatch();
}

// Compares records by content: two rows count as the same when the digests of their maps match, so
// a difference in one mapped column is enough to make a preview or an opened page stale.
QString digestOf(const RowMap& row)
{
    return stableDigest(JsonValue(jsonFromRowMap(row)));
}

// The records of a query; those that read themselves by column (the tables that grow with the
// term) make no row map.
template <typename T>
QList<T> readAll(const SqlExecutor& tx, const QString& sql)
{
    QList<T> records;
    Statement statement = tx.prepare(sql);
    while (statement.step()) {
        // Decided at compile time for each record type: one that offers fromRow(statement) reads
        // the current row directly, the others go through a RowMap. Either way the list keeps the
        // order of the query and is empty when no row matches.
        if constexpr (requires { T::fromRow(statement); })
            records.append(T::fromRow(statement));
        else
            records.append(T::fromMap(statement.row()));
    }
    return records;
}

// The timing key of a semester and its periods: everything the session times depend on.
QString timingKey(const Semester& semester, QList<SemesterPeriod> periods)
{
    // The list is taken by value, so sorting leaves the caller's order alone. Periods passed as 2,
    // 1 and as 1, 2 give the same key.
    std::stable_sort(periods.begin(), periods.end(),
                     [](const SemesterPeriod& a, const SemesterPeriod& b) { return a.number() < b.number(); });
    JsonArray table;
    for (const SemesterPeriod& period : periods)
        table.emplace_back(JsonArray{period.number(), period.startTime(), period.endTime()});
    // The semester's name and the record ids stay out of the key, so saveSemester() lets a rename
    // through while a changed week count or a period moved from 08:00 to 08:10 gives another key.
    return stableDigest(JsonValue(JsonArray{semester.startDate(), semester.endDate(),
                                            semester.week1Monday(), semester.weekCount(),
                                            semester.timezone(), JsonValue(std::move(table))}));
}

// Replaces the whole week set of a rule. Saving weeks 1 and 3 over a stored 1 and 2 leaves exactly
// 1 and 3, and a rule with no weeks ends up with no rows.
void writeRuleWeeks(Transaction& tx, const CourseRule& rule)
{
    tx.execute(QStringLiteral("DELETE FROM course_rule_weeks WHERE rule_id=?"), {rule.id()});
    Statement insert =
        tx.prepare(QStringLiteral("INSERT INTO course_rule_weeks (rule_id, week_number) VALUES (?, ?)"));
    for (qint64 week : rule.weeks()) {
        insert.bindAll({rule.id(), week});
        insert.step();
        // The statement is prepared once and used for each week; SQLite does not accept new
        // bindings on a stepped statement until it is reset.
        insert.reset();
    }
}

// Linear search that answers a pointer into the given list, or nullptr when the id is absent. The
// pointer is good only while that list lives unchanged, which holds for the snapshots kept for the
// length of a transaction.
template <typename T>
const T* findById(const QList<T>& records, const QString& id)
{
    for (const T& record : records) {
        if (record.id() == id)
            return &record;
    }
    return nullptr;
}

// A deleted course keeps its code so that its synchronised identity stays unique.
void checkDeletedCode(Transaction& tx, const Course& course)
{
    // Only deleted rows of the same semester are counted, and the course's own id is left out.
    // With a deleted course coded "MA101", another course with that code is refused in this
    // semester but accepted in a different one.
    const qint64 deletedWithCode =
        tx.scalar(QStringLiteral("SELECT count(*) FROM courses WHERE semester_id=? AND code=? "
                                 "AND id!=? AND deleted_at IS NOT NULL"),
                  {course.semesterId(), course.code(), course.id()})
            .toLongLong();
    if (deletedWithCode > 0)
        throw StateError(QStringLiteral("该学期的课程编号「") + course.code()
                         + QStringLiteral("」已用于已删除课程。为保留同步身份，请使用其他编号。"));
}

} // namespace

// Falls back to the system clock and random ids. The longer constructors let the caller supply
// them: the clock stamps detached pages and import batches, the id source names the batches.
SqliteAcademicRepository::SqliteAcademicRepository(Database& database)
    : SqliteAcademicRepository(database, SystemClock::instance())
{
}

SqliteAcademicRepository::SqliteAcademicRepository(Database& database, const Clock& clock)
    : SqliteAcademicRepository(database, clock, RandomIdSource::instance())
{
}

SqliteAcademicRepository::SqliteAcademicRepository(Database& database, const Clock& clock,
                                                   IdSource& ids)
    : database_(database), clock_(clock), ids_(ids)
{
}

AcademicSnapshot SqliteAcademicRepository::load()
{
    // One transaction around all the queries makes the tables come from the same state of the
    // database. Deferred mode takes no write lock for what is only a read.
    return database_.transaction([](Transaction& tx) { return load(tx); },
                                 TransactionMode::Deferred);
}

QCoro::Task<AcademicSnapshot> SqliteAcademicRepository::loadOffThread()
{
    // The workers are created on the first call and reused afterwards. The job captures nothing
    // and calls the static load(), so it touches no member of this repository.
    if (!workers_)
        workers_ = std::make_unique<SpaceWorkers>(database_);
    return workers_->read<AcademicSnapshot>([](const SqlExecutor& tx, const std::atomic<bool>&) { return load(tx); });
}

QCoro::Task<> SqliteAcademicRepository::settle()
{
    // When loadOffThread() was never called there are no workers and the coroutine ends at once;
    // otherwise it finishes only after they have closed.
    if (workers_) {
        auto closing = workers_->close();
        co_await closing;
    }
}

// Shared reader behind load(), loadOffThread() and the checks inside the write transactions.
// Semesters, periods, courses and pages come without their deleted rows. Rules, calendar days,
// sessions and exams come with them, because the restore paths need to see the deleted row they
// bring back; callers that want live ones must ask isLive().
AcademicSnapshot SqliteAcademicRepository::load(const SqlExecutor& tx)
{
    // Weeks are gathered by rule before the rules are read, which takes one query instead of one
    // per rule. Rows (r1, 1), (r1, 3), (r2, 1) become r1 with [1, 3] and r2 with [1].
    QHash<QString, QList<qint64>> weeks;
    {
        Statement statement =
            tx.prepare(QStringLiteral("SELECT rule_id, week_number FROM course_rule_weeks"));
        while (statement.step())
            weeks[statement.column(0).toString()].append(statement.column(1).toLongLong());
    }
    auto semesters = readAll<Semester>(
        tx, QStringLiteral("SELECT * FROM semesters WHERE deleted_at IS NULL ORDER BY start_date DESC, id"));
    auto periods = readAll<SemesterPeriod>(
        tx, QStringLiteral("SELECT * FROM semester_periods WHERE deleted_at IS NULL ORDER BY period_number"));
    auto courses = readAll<Course>(
        tx, QStringLiteral("SELECT * FROM courses WHERE deleted_at IS NULL ORDER BY code, id"));
    auto pages = readAll<CoursePage>(
        tx, QStringLiteral("SELECT * FROM course_pages WHERE deleted_at IS NULL"));
    QList<CourseRule> rules;
    {
        Statement statement = tx.prepare(QStringLiteral("SELECT * FROM course_rules"));
        while (statement.step()) {
            const RowMap row = statement.row();
            // A rule without week rows is not in the hash, and value() then gives it an empty
            // list.
            rules.append(CourseRule::fromMap(row, weeks.value(row.value(QStringLiteral("id")).toString())));
        }
    }
    auto exceptions = readAll<CalendarException>(tx, QStringLiteral("SELECT * FROM calendar_exceptions"));
    auto sessions = readAll<CourseSession>(tx, QStringLiteral("SELECT * FROM course_sessions"));
    auto attachments = readAll<LocalAttachment>(tx, QStringLiteral("SELECT * FROM local_attachments"));
    auto contents = readAll<CourseContent>(tx, QStringLiteral("SELECT * FROM course_contents"));
    auto exams = readAll<Exam>(tx, QStringLiteral("SELECT * FROM exams"));
    auto reviews = readAll<ReviewItem>(tx, QStringLiteral("SELECT * FROM review_items"));
    return AcademicSnapshot(std::move(semesters), std::move(periods), std::move(courses),
                            std::move(pages), std::move(rules), std::move(exceptions),
                            std::move(sessions), std::move(attachments), std::move(contents),
                            std::move(reviews), std::move(exams));
}

// Saves a semester directly as long as no timetable depends on its times. Once it is scheduled,
// only edits that keep the timing key pass; a change of dates, weeks or periods has to come
// through applySchedule(), which writes the moved sessions together with it.
void SqliteAcademicRepository::saveSemester(const Semester& semester,
                                            const QList<SemesterPeriod>& periods)
{
    database_.transaction([&](Transaction& tx) {
        const AcademicSnapshot snapshot = load(tx);
        QSet<QString> courseIds;
        for (const Course& course : snapshot.courses()) {
            if (course.semesterId() == semester.id())
                courseIds.insert(course.id());
        }
        // Three things make a semester scheduled: a rule of one of its live courses, a live
        // session that has no rule, or a live calendar day. Rules count even when disabled or
        // deleted, since neither is asked here. Sessions with a rule need no test of their own
        // because the first condition looks at rules.
        const bool scheduled =
            std::any_of(snapshot.rules().begin(), snapshot.rules().end(),
                        [&](const CourseRule& rule) { return courseIds.contains(rule.courseId()); })
            || std::any_of(snapshot.sessions().begin(), snapshot.sessions().end(),
                           [&](const CourseSession& session) {
                               return !session.ruleId() && session.meta().isLive()
                                      && courseIds.contains(session.courseId());
                           })
            || std::any_of(snapshot.exceptions().begin(), snapshot.exceptions().end(),
                           [&](const CalendarException& row) {
                               return row.meta().isLive() && row.semesterId() == semester.id();
                           });
        if (scheduled) {
            const Semester* stored = nullptr;
            for (const Semester& candidate : snapshot.semesters()) {
                if (candidate.id() == semester.id())
                    stored = &candidate;
            }
            QList<SemesterPeriod> storedPeriods;
            for (const SemesterPeriod& period : snapshot.periods()) {
                if (period.semesterId() == semester.id())
                    storedPeriods.append(period);
            }
            // A semester with dependent rows that is itself no longer among the live ones is
            // refused as well, before the missing pointer could be read.
            if (!stored || timingKey(*stored, storedPeriods) != timingKey(semester, periods))
                throw StateError(QStringLiteral("学期已有排课，请先预览课次变化。"));
        }
        writeSemester(tx, semester, periods);
    });
}

// Makes the stored period table equal to the given list. Order matters: periods that are gone are
// deleted before the new ones are written. If p1, p2, p3 are stored and the list is p1, p2, p4
// with p4 as number 3, p3 goes first and p4 can take its number. An empty list removes every
// period of the semester.
void SqliteAcademicRepository::writeSemester(Transaction& tx, const Semester& semester,
                                             const QList<SemesterPeriod>& periods)
{
    writeVersioned(tx, QStringLiteral("semesters"), semester.toMap());
    QSet<QString> kept;
    for (const SemesterPeriod& period : periods)
        kept.insert(period.id());
    // A dropped period is removed for good so that its number can be used again.
    const QList<RowMap> stored = tx.query(
        QStringLiteral("SELECT id FROM semester_periods WHERE semester_id=?"), {semester.id()});
    for (const RowMap& row : stored) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (!kept.contains(id))
            tx.execute(QStringLiteral("DELETE FROM semester_periods WHERE id=?"), {id});
    }
    for (const SemesterPeriod& period : periods) {
        if (period.semesterId() != semester.id())
            throw StateError(kPeriodMismatch);
        writeVersioned(tx, QStringLiteral("semester_periods"), period.toMap());
    }
}

// Writes a course below a live semester of the same owner, and its page when one is given. The
// page comes second because it refers to the course row.
void SqliteAcademicRepository::saveCourse(const Course& course, const std::optional<CoursePage>& newPage)
{
    database_.transaction([&](Transaction& tx) {
        const std::optional<RowMap> semester = tx.queryOne(
            QStringLiteral("SELECT user_id, archived_at FROM semesters WHERE id=? AND deleted_at IS NULL"),
            {course.semesterId()});
        const QVariant owner = semester ? semester->value(QStringLiteral("user_id")) : QVariant();
        // An invalid variant stands for a semester without an owner. Both sides must then have
        // none, or both must name the same user; a course of "u1" below an ownerless semester is
        // refused.
        if (!semester || owner.isValid() != course.meta().userId().has_value()
            || (owner.isValid() && owner.toString() != *course.meta().userId()))
            throw StateError(QStringLiteral("学期不存在或不属于当前用户"));
        // Revision 1 marks a course that is being added. An archived semester takes no new
        // courses, but a course at revision 2 or higher can still be edited there.
        if (semester->value(QStringLiteral("archived_at")).isValid() && course.meta().revision() == 1)
            throw StateError(QStringLiteral("请先恢复学期再添加课程"));
        checkDeletedCode(tx, course);
        writeVersioned(tx, QStringLiteral("courses"), course.toMap());
        if (newPage) {
            if (newPage->courseId() != course.id())
                throw StateError(QStringLiteral("课程主页关联错误"));
            writeVersioned(tx, QStringLiteral("course_pages"), newPage->toMap());
        }
    });
}

// Answers the stored page, provided that the page, its course and its semester are all live and
// share one owner. savePage(), detachAttachment() and purgeAttachment() go through it so that none
// of them works below something deleted.
CoursePage SqliteAcademicRepository::currentPage(Transaction& tx, const QString& pageId)
{
    const QList<RowMap> rows = tx.query(
        QStringLiteral("SELECT * FROM course_pages WHERE id=? AND deleted_at IS NULL"), {pageId});
    if (rows.size() != 1)
        throw StateError(QStringLiteral("课程主页已删除或不存在。"));
    CoursePage page = CoursePage::fromMap(rows.first());
    // The join yields no row when either the course or the semester is deleted, so the size test
    // below covers both cases.
    const QList<RowMap> owners = tx.query(
        QStringLiteral("SELECT c.user_id AS course_owner, s.user_id AS semester_owner FROM courses c "
                       "JOIN semesters s ON s.id = c.semester_id "
                       "WHERE c.id=? AND c.deleted_at IS NULL AND s.deleted_at IS NULL"),
        {page.courseId()});
    // Ownerless matches only ownerless: an invalid column value needs a page without a user, and a
    // set one needs the very same user.
    const auto sameOwner = [&](const QVariant& value) {
        const std::optional<QString>& owner = page.meta().userId();
        return value.isValid() ? owner && *owner == value.toString() : !owner;
    };
    if (owners.size() != 1 || !sameOwner(owners.first().value(QStringLiteral("course_owner")))
        || !sameOwner(owners.first().value(QStringLiteral("semester_owner"))))
        throw StateError(QStringLiteral("课程主页所属课程或学期已变化。"));
    return page;
}

// Answers the stored record after making sure that the caller's copy still equals it in every
// mapped column. Detaching and purging both start here, so neither acts on an outdated attachment.
LocalAttachment SqliteAcademicRepository::currentAttachment(Transaction& tx,
                                                            const LocalAttachment& attachment)
{
    const QList<RowMap> rows = tx.query(
        QStringLiteral("SELECT * FROM local_attachments WHERE id=?"), {attachment.id()});
    if (rows.size() != 1)
        throw StateError(QStringLiteral("附件记录已变化，请重新读取后重试。"));
    LocalAttachment stored = LocalAttachment::fromMap(rows.first());
    if (digestOf(stored.toMap()) != digestOf(attachment.toMap()))
        throw StateError(QStringLiteral("附件记录已变化，请重新读取后重试。"));
    // The digests match at this point, so testing the caller's URI tests the stored one too. The
    // file location has to be of the expected form before a purge hands it on.
    if (!validAttachmentUri(attachment.localUri()))
        throw StateError(QStringLiteral("附件位置无效，不能删除此记录对应的文件。"));
    return stored;
}

// Saves an edited page and the rows of attachments added with it. It removes nothing: an
// attachment the new body no longer mentions keeps its row and file until purgeAttachment() is
// called for it.
void SqliteAcademicRepository::savePage(const CoursePage& page, const QList<LocalAttachment>& added)
{
    database_.transaction([&](Transaction& tx) {
        const CoursePage stored = currentPage(tx, page.id());
        // The edit must build on the stored revision. With revision 4 stored, only 5 is accepted;
        // if another save has made it 5 in the meantime, a second page also numbered 5 is turned
        // away instead of overwriting it.
        if (stored.courseId() != page.courseId() || stored.meta().userId() != page.meta().userId()
            || page.meta().revision() != stored.meta().revision() + 1)
            throw StateError(kPageChanged);
        const QStringList oldReferences = attachmentReferenceIds(stored.body());
        const QStringList newReferences = attachmentReferenceIds(page.body());

        // Holds the attachments of all pages, not just this one, so that an added id already in
        // use elsewhere is noticed.
        QHash<QString, LocalAttachment> attachments;
        for (const LocalAttachment& attachment :
             readAll<LocalAttachment>(tx, QStringLiteral("SELECT * FROM local_attachments")))
            attachments.insert(attachment.id(), attachment);
        for (const LocalAttachment& attachment : added) {
            if (attachment.coursePageId() != page.id() || attachments.contains(attachment.id())
                || !validAttachmentUri(attachment.localUri()))
                throw StateError(QStringLiteral("附件归属或位置不匹配。"));
            // Inserting while checking makes a repeated id within the added list fail the
            // contains() test, and lets the new body refer to attachments that have no row yet.
            attachments.insert(attachment.id(), attachment);
        }
        for (const QString& id : newReferences) {
            const auto found = attachments.constFind(id);
            const bool ownAttachment = found != attachments.constEnd() && found->coursePageId() == page.id();
            // A reference that was already in the old body is tolerated even when its attachment
            // is missing, so that such a page can still be edited. If the old body mentions a1,
            // which is gone, and the new one mentions a1 and a2 of another page, a1 passes and a2
            // is refused.
            if (!ownAttachment && !oldReferences.contains(id))
                throw StateError(QStringLiteral(
                    "正文包含已删除、缺失或属于其他主页的附件，请重新添加附件。"));
        }
        writeVersioned(tx, QStringLiteral("course_pages"), page.toMap());
        for (const LocalAttachment& attachment : added) {
            if (attachment.coursePageId() != page.id())
                throw StateError(QStringLiteral("附件归属不匹配。"));
            tx.execute(QStringLiteral("INSERT INTO local_attachments (id, course_page_id, display_name, "
                                      "local_uri, is_image, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                       {attachment.id(), attachment.coursePageId(), attachment.displayName(),
                        attachment.localUri(), qint64(attachment.isImage() ? 1 : 0),
                        attachment.createdAt()});
        }
    });
}

// Takes the references to one attachment out of the page body and answers the page as it is then
// stored. The attachment's row and file stay; purgeAttachment() removes them once no page refers
// to them. The whole page is compared by digest, not just its revision.
CoursePage SqliteAcademicRepository::detachAttachment(const CoursePage& page,
                                                      const LocalAttachment& attachment)
{
    return database_.transaction([&](Transaction& tx) {
        const CoursePage stored = currentPage(tx, page.id());
        if (digestOf(stored.toMap()) != digestOf(page.toMap()))
            throw StateError(kPageChanged);
        const LocalAttachment current = currentAttachment(tx, attachment);
        if (current.coursePageId() != stored.id())
            throw StateError(QStringLiteral("附件不属于此课程主页。"));
        const QString body = removeAttachmentReferences(stored.body(), current.id());
        // The result is parsed again rather than taken on trust: a reference that the removal
        // could not take out stops the operation before the page is written.
        if (attachmentReferenceIds(body).contains(current.id()))
            throw StateError(QStringLiteral("无法安全移除附件引用，请先编辑主页移除引用。"));
        // Nothing was removed, so the page keeps its revision and no write takes place.
        if (body == stored.body())
            return stored;
        CoursePage detached(stored.meta().revised(clock_.now()), stored.courseId(), body);
        writeVersioned(tx, QStringLiteral("course_pages"), detached.toMap());
        return detached;
    });
}

// Reads the bodies one at a time and stops at the first reference. The query has no filter on
// deleted_at, so a deleted page that still mentions the attachment also holds it back from being
// purged.
bool SqliteAcademicRepository::referencedByAnyPage(const SqlExecutor& transaction,
                                                   const QString& attachmentId)
{
    Statement bodies = transaction.prepare(QStringLiteral("SELECT body_markdown FROM course_pages"));
    while (bodies.step()) {
        for (const auto& [id, count] : attachmentReferenceCounts(bodies.column(0).toString())) {
            if (id == attachmentId && count > 0)
                return true;
        }
    }
    return false;
}

// The deletion repository works on the same database and clock as this one, so its time stamps
// come from the same source.
SqliteCourseDeletionRepository SqliteAcademicRepository::courseDeletion() const
{
    return SqliteCourseDeletionRepository(database_, clock_);
}

SqliteSemesterDeletionRepository SqliteAcademicRepository::semesterDeletion() const
{
    return SqliteSemesterDeletionRepository(database_, clock_);
}

// Removes the file and the row of an attachment that no page mentions. The references must be gone
// first, which is what detachAttachment() does for its page.
void SqliteAcademicRepository::purgeAttachment(
    const LocalAttachment& attachment, const std::function<void(const LocalAttachment&)>& removeFile)
{
    database_.transaction([&](Transaction& tx) {
        const LocalAttachment stored = currentAttachment(tx, attachment);
        // Called for its checks alone: it throws when the owning page, its course or its semester
        // is deleted or has changed hands.
        currentPage(tx, stored.coursePageId());
        if (referencedByAnyPage(tx, stored.id()))
            throw StateError(QStringLiteral("仍有课程主页引用此附件，请先移除该引用后重试。"));
        // The file goes before the row. When removeFile throws, the row is still there and the
        // purge can be repeated. Removing a file is not undone with the transaction, so removeFile
        // has to cope with a file already gone if the row delete or the commit fails after it.
        removeFile(stored);
        if (tx.execute(QStringLiteral("DELETE FROM local_attachments WHERE id=?"), {stored.id()}) != 1)
            throw StateError(QStringLiteral("附件记录清理失败，请重新读取后重试。"));
    });
}

namespace {

// The live courses of the plan's semester and owner, by id, as stored.
class SemesterCourses {
public:
    // Stores pointers into the snapshot's course list, so the snapshot must outlive this object.
    // Courses of other semesters are indexed too; holds() sorts them out.
    SemesterCourses(const AcademicSnapshot& stored, const QString& semesterId) : semesterId_(semesterId)
    {
        for (const Course& course : stored.courses())
            courses_.insert(course.id(), &course);
    }
    // False for an unknown or deleted course, since the snapshot has only live ones and value()
    // then gives a null pointer. The owner must be equal as well, where no owner equals only no
    // owner.
    bool holds(const QString& courseId, const std::optional<QString>& owner) const
    {
        const Course* course = courses_.value(courseId);
        return course && course->semesterId() == semesterId_ && course->meta().userId() == owner;
    }

private:
    QString semesterId_;
    QHash<QString, const Course*> courses_;
};

// The calendar day drafted with the plan: a row of the plan's live semester and its owner,
// which brings a deleted day back only as the same day re-added.
void writeCalendarDraft(Transaction& tx, const AcademicSnapshot& stored, const SchedulePlan& plan,
                        const CalendarException& row)
{
    const Semester* semester = findById(stored.semesters(), plan.semesterId());
    if (!semester || semester->archivedAt() || row.semesterId() != semester->id()
        || row.meta().userId() != semester->meta().userId())
        throw StateError(QStringLiteral("学期已归档、删除或校历归属不匹配。"));
    // The snapshot includes deleted calendar days, so a day about to be restored is found here. An
    // existing row may not move to another semester or owner.
    const CalendarException* previous = findById(stored.exceptions(), row.id());
    if (previous
        && (previous->semesterId() != row.semesterId() || previous->meta().userId() != row.meta().userId()))
        throw StateError(QStringLiteral("校历归属不匹配。"));
    // Without a day to restore this is an ordinary versioned write.
    if (!plan.restoringCalendarId()) {
        writeVersioned(tx, QStringLiteral("calendar_exceptions"), row.toMap());
        return;
    }
    // Restoring needs a deleted stored row and a live new one with the same id, date and creation
    // time, one revision further: a day deleted at revision 3 comes back as 4. This keeps the
    // restore path from being used to turn the row into a different day.
    if (*plan.restoringCalendarId() != row.id() || !previous || previous->meta().isLive() || !row.meta().isLive()
        || previous->actualDate() != row.actualDate() || previous->meta().createdAt() != row.meta().createdAt()
        || row.meta().revision() != previous->meta().revision() + 1)
        throw StateError(QStringLiteral("只能通过重新添加同一天的校历记录恢复该日期。"));
    if (restoreVersioned(tx, QStringLiteral("calendar_exceptions"), row.toMap()) != 1)
        throw StateError(QStringLiteral("校历已变化，请重新预览。"));
}

// The planned sessions, each of a course of the semester and of its rule; a deleted session
// comes back only through the rule the plan restores.
void writePlannedSessions(Transaction& tx, const SchedulePlan& plan, const SemesterCourses& courses)
{
    // Rules are looked up in the plan's own snapshot, not in the stored one, so sessions are
    // checked against the rules the plan was made with.
    QHash<QString, const CourseRule*> planRules;
    for (const CourseRule& rule : plan.snapshot().rules())
        planRules.insert(rule.id(), &rule);
    for (const SessionChange& change : plan.changes()) {
        const CourseSession& after = change.after();
        if (!courses.holds(after.courseId(), after.meta().userId()))
            throw StateError(kSessionOwnership);
        const CourseRule* rule = after.ruleId() ? planRules.value(*after.ruleId()) : nullptr;
        if (after.ruleId() && (!rule || rule->courseId() != after.courseId()))
            throw StateError(kSessionOwnership);
        const std::optional<CourseSession>& before = change.before();
        // Only the step from deleted to live is a restore. New sessions, edits of live ones and
        // changes that leave the session deleted take the ordinary write.
        if (!before || before->meta().isLive() || !after.meta().isLive()) {
            writeVersioned(tx, QStringLiteral("course_sessions"), after.toMap());
            continue;
        }
        // The test for a rule id comes first because rule is null for a session without one; with
        // an id, the ownership check above has already made sure that the rule exists. The rest
        // requires the same session: same id, rule, original date and course.
        if (!after.ruleId() || plan.restoringRuleId() != after.ruleId() || !rule->enabled()
            || !rule->meta().isLive() || before->id() != after.id() || before->ruleId() != after.ruleId()
            || before->originDate() != after.originDate() || before->courseId() != after.courseId())
            throw StateError(QStringLiteral("仅能通过对应的有效规则恢复已删除课次。"));
        if (restoreVersioned(tx, QStringLiteral("course_sessions"), after.toMap()) != 1)
            throw StateError(QStringLiteral("课次已变化，请重新预览。"));
    }
}

} // namespace

// Writes a previewed schedule change: semester and periods, then the rule with its weeks, then the
// calendar day, and the sessions last because they depend on all of these.
void SqliteAcademicRepository::applySchedule(const SchedulePlan& plan)
{
    database_.transaction([&](Transaction& tx) {
        const AcademicSnapshot stored = load(tx);
        // The plan's sessions were worked out from the state at preview time. If the fingerprint
        // of the semester differs now, they may no longer fit, and nothing has been written yet.
        if (stored.scheduleFingerprint(plan.semesterId()) != plan.fingerprint())
            throw StateError(kStale);
        // Built from the state before the writes. A schedule plan adds no courses, so a rule or
        // session of a course not stored in this semester is refused.
        const SemesterCourses courses(stored, plan.semesterId());

        // A plan without a period table leaves the stored one alone rather than emptying it.
        if (plan.semester() && plan.periods())
            writeSemester(tx, *plan.semester(), *plan.periods());
        else if (plan.semester())
            writeVersioned(tx, QStringLiteral("semesters"), plan.semester()->toMap());

        if (const std::optional<CourseRule>& rule = plan.rule()) {
            if (!courses.holds(rule->courseId(), rule->meta().userId()))
                throw StateError(QStringLiteral("排课归属不匹配"));
            writeVersioned(tx, QStringLiteral("course_rules"), rule->toMap());
            writeRuleWeeks(tx, *rule);
        }
        if (const std::optional<CalendarException>& row = plan.exception())
            writeCalendarDraft(tx, stored, plan, *row);
        writePlannedSessions(tx, plan, courses);
    });
}

} // namespace velorin

namespace velorin {

namespace {

// Keeps the number and the two times of each period, the form in which AcademicValidation takes
// them; ids and owners play no part in that check.
QList<PeriodInput> periodInputs(const QList<SemesterPeriod>& periods)
{
    QList<PeriodInput> inputs;
    for (const SemesterPeriod& period : periods)
        inputs.append({period.number(), period.startTime(), period.endTime()});
    return inputs;
}

} // namespace

// The university calendar part of a plan against the stored state: the same check the plan's
// preparation ran, on the supplement the plan carries. Format errors, as when it was prepared.
void SqliteAcademicRepository::checkSchoolCalendar(const AcademicSnapshot& snapshot,
                                                   const CourseImportPlan& plan)
{
    SchoolImportSupplement supplement;
    supplement.scheduleFingerprint = plan.scheduleFingerprint;
    supplement.examFingerprint = plan.examFingerprint.value_or(QString());
    supplement.changedSemester = plan.changedSemester;
    supplement.exceptionChanges = plan.exceptionChanges;
    // Run for its checks on the stored state; nothing it might return is used, and applyImport()
    // does the writing itself.
    applySchoolCalendar(snapshot, plan.semesterId, supplement);
}

namespace {

// The stored state must still be the one the preview was made from.
void checkImportIsCurrent(const AcademicSnapshot& snapshot, const CourseImportPlan& plan)
{
    if (snapshot.scheduleFingerprint(plan.semesterId) != plan.scheduleFingerprint)
        throw StateError(QStringLiteral("预览已过期，请重新读取数据并预览后再确认。"));
    // Exams are compared only when the plan carries an exam fingerprint. An import without exams
    // is therefore not made stale by an exam edited since the preview.
    if (plan.examFingerprint && snapshot.examFingerprint(plan.semesterId) != *plan.examFingerprint)
        throw StateError(QStringLiteral("考试在预览后已变化，请重新获取并预览。"));
}

// A semester the import creates, with its periods and calendar days, all new rows of the
// semester's owner; refused when the catalogue moved on or the semester is not valid.
void writeNewSemester(Transaction& tx, const AcademicSnapshot& snapshot, const CourseImportPlan& plan)
{
    // The caller must have tested that newSemester is set.
    const Semester& created = *plan.newSemester;
    // Among the live semesters both the id and the name must be unused; one match is enough to
    // refuse the import.
    bool clash = false;
    for (const Semester& semester : snapshot.semesters())
        clash = clash || semester.id() == created.id() || semester.name() == created.name();
    if (plan.catalogFingerprint != snapshot.semesterCatalogFingerprint()
        || AcademicValidation::semester(created.name(), created.startDate(), created.endDate(),
                                        created.week1Monday(), created.weekCount(), created.timezone(),
                                        periodInputs(plan.newPeriods))
        || created.id() != plan.semesterId || created.meta().revision() != 1 || !created.meta().isLive()
        || created.archivedAt() || plan.newPeriods.isEmpty() || clash)
        throw StateError(QStringLiteral("学期信息已变化，请返回重新选择并预览。"));
    writeVersioned(tx, QStringLiteral("semesters"), created.toMap());
    // Rows below a new semester have to be new themselves: revision 1, live, and of the semester's
    // own id and owner. A period at revision 2 would belong to something stored before.
    const auto belongs = [&](const QString& semesterId, const RecordMeta& meta) {
        return semesterId == created.id() && meta.userId() == created.meta().userId() && meta.revision() == 1
               && meta.isLive();
    };
    for (const SemesterPeriod& period : plan.newPeriods) {
        if (!belongs(period.semesterId(), period.meta()))
            throw StateError(QStringLiteral("节次归属不匹配。"));
        writeVersioned(tx, QStringLiteral("semester_periods"), period.toMap());
    }
    for (const CalendarException& row : plan.newExceptions) {
        if (!belongs(row.semesterId(), row.meta()))
            throw StateError(QStringLiteral("校历归属不匹配。"));
        writeVersioned(tx, QStringLiteral("calendar_exceptions"), row.toMap());
    }
}

// The semester everything below is written into: the new, the extended or the stored one.
// A missing target counts like an archived one: nothing may be written below it.
Semester importTarget(const AcademicSnapshot& snapshot, const CourseImportPlan& plan)
{
    // A new or extended semester is taken from the plan because the snapshot was read before it
    // was written and does not show it. The stored one is used only when the plan has neither.
    std::optional<Semester> target = plan.newSemester ? plan.newSemester : plan.changedSemester;
    if (!target) {
        if (const Semester* stored = findById(snapshot.semesters(), plan.semesterId))
            target = *stored;
    }
    if (!target || target->archivedAt())
        throw StateError(QStringLiteral("请先恢复已归档学期。"));
    return *target;
}

// Every course as it will be after the import, by id: what the rules, sessions and exams
// below are checked against.
using CoursesById = QHash<QString, Course>;

// The imported courses, each of the target semester and its owner, and the empty pages of the
// courses created here.
CoursesById writeImportedCourses(Transaction& tx, const AcademicSnapshot& snapshot, const CourseImportPlan& plan,
                                 const Semester& target)
{
    // Writes the course changes and then the pages, and answers the merged view that rules,
    // sessions and exams are checked against. It begins with the stored live courses, and each
    // imported course replaces its stored version or joins them.
    const std::optional<QString>& owner = target.meta().userId();
    CoursesById courses;
    for (const Course& course : snapshot.courses())
        courses.insert(course.id(), course);
    QSet<QString> createdCourses;
    for (const ImportChange<Course>& change : plan.courseChanges) {
        const Course& course = change.after;
        if (course.semesterId() != target.id() || course.meta().userId() != owner || course.archivedAt())
            throw StateError(QStringLiteral("课程归属不匹配。"));
        checkDeletedCode(tx, course);
        writeVersioned(tx, QStringLiteral("courses"), course.toMap());
        courses.insert(course.id(), course);
        // A change without a previous state is a creation. Only these courses may receive a page,
        // so an import cannot put a new page on a course that existed before.
        if (!change.before)
            createdCourses.insert(course.id());
    }
    for (const CoursePage& page : plan.newPages) {
        if (!createdCourses.contains(page.courseId()) || page.meta().userId() != owner)
            throw StateError(QStringLiteral("课程主页归属不匹配。"));
        writeVersioned(tx, QStringLiteral("course_pages"), page.toMap());
    }
    return courses;
}

// An id missing from the merged view counts as outside the target, which covers deleted courses as
// well as unknown ones.
bool inTarget(const CoursesById& courses, const Semester& target, const QString& courseId)
{
    const auto found = courses.constFind(courseId);
    return found != courses.constEnd() && found->semesterId() == target.id();
}

// The imported rules with their weeks; a deleted rule comes back only as itself, enabled.
// Answers every rule as it will be after the import, by id.
QHash<QString, CourseRule> writeImportedRules(Transaction& tx, const AcademicSnapshot& snapshot,
                                              const CourseImportPlan& plan, const Semester& target,
                                              const CoursesById& courses)
{
    // Deleted rules are in this map too, because load() does not filter them. Imported rules
    // replace them below, so that the sessions are checked against the new state of their rule.
    QHash<QString, CourseRule> rules;
    for (const CourseRule& rule : snapshot.rules())
        rules.insert(rule.id(), rule);
    for (const ImportChange<CourseRule>& change : plan.ruleChanges) {
        const CourseRule& rule = change.after;
        if (!inTarget(courses, target, rule.courseId()) || rule.meta().userId() != target.meta().userId())
            throw StateError(QStringLiteral("规则归属不匹配。"));
        // A missing or live previous state means an ordinary write. A deleted one has to be
        // restored, and then course and rule key must be unchanged, so that the old id is not
        // reused for another rule.
        if (!change.before || change.before->meta().isLive()) {
            writeVersioned(tx, QStringLiteral("course_rules"), rule.toMap());
        } else {
            if (change.before->courseId() != rule.courseId() || change.before->ruleKey() != rule.ruleKey()
                || !rule.enabled() || !rule.meta().isLive())
                throw StateError(QStringLiteral("规则恢复信息不匹配。"));
            if (restoreVersioned(tx, QStringLiteral("course_rules"), rule.toMap()) != 1)
                throw StateError(QStringLiteral("规则已变化，请重新预览。"));
        }
        // Needed after both paths, since the weeks live in a table of their own.
        writeRuleWeeks(tx, rule);
        rules.insert(rule.id(), rule);
    }
    return rules;
}

// The sessions of the imported rules; a deleted session comes back only through a rule the
// user chose to restore.
void writeImportedSessions(Transaction& tx, const CourseImportPlan& plan, const Semester& target,
                           const CoursesById& courses, const QHash<QString, CourseRule>& rules)
{
    for (const SessionChange& change : plan.sessionChanges) {
        const CourseSession& after = change.after();
        const auto rule = after.ruleId() ? rules.constFind(*after.ruleId()) : rules.constEnd();
        // Unlike in applySchedule(), a session without a rule is refused here. The missing-rule
        // test stands before the course comparison because the end iterator must not be
        // dereferenced.
        if (!after.ruleId() || !inTarget(courses, target, after.courseId())
            || after.meta().userId() != target.meta().userId() || rule == rules.constEnd()
            || rule->courseId() != after.courseId())
            throw StateError(QStringLiteral("课次归属不匹配。"));
        const std::optional<CourseSession>& before = change.before();
        if (!before || before->meta().isLive() || !after.meta().isLive()) {
            writeVersioned(tx, QStringLiteral("course_sessions"), after.toMap());
            continue;
        }
        // An enabled rule is not enough to bring back a deleted session: its id must also be in
        // the plan's list of restored rules, and the session must be the same one by id, rule,
        // original date and course.
        if (!plan.restoredRuleIds.contains(*after.ruleId()) || !rule->enabled() || !rule->meta().isLive()
            || before->id() != after.id() || before->ruleId() != after.ruleId()
            || before->originDate() != after.originDate() || before->courseId() != after.courseId())
            throw StateError(QStringLiteral("必须明确选择恢复已删除课次。"));
        if (restoreVersioned(tx, QStringLiteral("course_sessions"), after.toMap()) != 1)
            throw StateError(QStringLiteral("课次已变化，请重新预览。"));
    }
}

// The fetched exams, each of a live course of the target semester; a changed exam must still
// be stored exactly as it was previewed.
void writeImportedExams(Transaction& tx, const AcademicSnapshot& snapshot, const CourseImportPlan& plan,
                        const Semester& target, const CoursesById& courses)
{
    for (const ImportChange<Exam>& change : plan.examChanges) {
        const Exam& exam = change.after;
        const Exam* stored = findById(snapshot.exams(), exam.id());
        const auto course = courses.constFind(exam.courseId());
        // Conditions for new and changed exams alike. Without an exam fingerprint in the plan no
        // exam can be written, because nothing would show that the previewed exams are still
        // current.
        bool fits = plan.examFingerprint && course != courses.constEnd() && course->semesterId() == target.id()
                    && !course->archivedAt() && exam.meta().userId() == target.meta().userId()
                    && exam.meta().isLive();
        if (!change.before) {
            // The snapshot includes deleted exams, so a new exam may not take the id of one of
            // those either.
            fits = fits && !stored && exam.meta().revision() == 1;
        } else {
            // An exam keeps its course and type through an import. The stored row must still have
            // the digest of the previewed one and the new revision must follow it, so a stored 2
            // allows only 3.
            fits = fits && stored && stored->meta().isLive() && stored->courseId() == exam.courseId()
                   && stored->type() == exam.type() && digestOf(stored->toMap()) == digestOf(change.before->toMap())
                   && exam.meta().revision() == stored->meta().revision() + 1;
        }
        if (!fits)
            throw StateError(QStringLiteral("考试归属或原资料已变化，请重新预览。"));
        ExamValidation::check(exam);
        writeVersioned(tx, QStringLiteral("exams"), exam.toMap());
    }
}

// The digest stored with the batch: the file's own, and for a university import also what the
// university calendar and exams changed, so that the same data is recognised again.
QString importDigest(const CourseImportPlan& plan)
{
    QString digest = plan.importDraft.digest();
    // A plan without an exam fingerprint has just the digest of its draft, so importing the same
    // file content gives the same value again.
    if (!plan.examFingerprint)
        return digest;
    JsonArray exceptions;
    for (const ImportChange<CalendarException>& change : plan.exceptionChanges)
        exceptions.emplace_back(jsonFromRowMap(change.after.toMap()));
    JsonArray exams;
    for (const ImportChange<Exam>& change : plan.examChanges)
        exams.emplace_back(jsonFromRowMap(change.after.toMap()));
    // The four parts have fixed places: draft, changed semester, calendar days, exams. A missing
    // semester still takes its place as a null value and empty lists stay in, so that a change in
    // one part cannot be read as a change in another.
    return stableDigest(JsonValue(JsonArray{
        digest,
        plan.changedSemester ? JsonValue(jsonFromRowMap(plan.changedSemester->toMap())) : JsonValue(),
        JsonValue(std::move(exceptions)), JsonValue(std::move(exams))}));
}

} // namespace

// Applies a previewed import as a whole. Each step hands its result to the next: the target
// semester to the courses, the merged courses to the rules, and both maps to the sessions; the
// exams need only the courses. Changing this order would check rows against parents that are not
// settled yet.
void SqliteAcademicRepository::applyImport(const CourseImportPlan& plan, const QString& fileName)
{
    database_.transaction([&](Transaction& tx) {
        if (!plan.issues.isEmpty())
            throw StateError(QStringLiteral("请先修正导入错误。"));
        const AcademicSnapshot snapshot = load(tx);
        // Comes before the test for changes, so an outdated plan is reported even when it has
        // nothing to write.
        checkImportIsCurrent(snapshot, plan);
        // An import without changes leaves no batch row behind.
        if (!plan.hasChanges())
            return;

        if (plan.changedSemester || !plan.exceptionChanges.isEmpty()) {
            // Checked before the first calendar write, against the snapshot from the start of the
            // transaction.
            checkSchoolCalendar(snapshot, plan);
            if (plan.changedSemester)
                writeVersioned(tx, QStringLiteral("semesters"), plan.changedSemester->toMap());
            for (const ImportChange<CalendarException>& change : plan.exceptionChanges)
                writeVersioned(tx, QStringLiteral("calendar_exceptions"), change.after.toMap());
        }
        if (plan.newSemester)
            writeNewSemester(tx, snapshot, plan);

        const Semester target = importTarget(snapshot, plan);
        const CoursesById courses = writeImportedCourses(tx, snapshot, plan, target);
        const QHash<QString, CourseRule> rules = writeImportedRules(tx, snapshot, plan, target, courses);
        writeImportedSessions(tx, plan, target, courses, rules);
        writeImportedExams(tx, snapshot, plan, target, courses);

        // Recorded last, in the same transaction, so the batch row stands for an import whose
        // steps have all gone through. It keeps both the hash of the file and the digest of what
        // was imported.
        tx.execute(QStringLiteral("INSERT INTO import_batches (id, semester_id, created_at, file_name, "
                                  "file_hash, normalized_digest, template_version, summary) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {ids_.newId(), target.id(), clock_.now(), fileName, plan.importDraft.fileHash(),
                    importDigest(plan), qint64(1), plan.summary});
    });
}

} // namespace velorin
