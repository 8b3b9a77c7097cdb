/*
 * Turns an import draft and a snapshot of the stored data into a plan: the changes to show, the
 * issues found and the snapshot as it would look afterwards. CourseImportPlanner::prepare builds
 * one Preparation per call, whose run method settles the target semester, then plans courses,
 * rules, sessions and exams in that order. Each step reads what earlier ones left in the shared
 * members, so a rule may name a course that the same draft adds. Bad cells are collected as
 * issues, while a request that no longer fits the stored data throws FormatError. Sessions and
 * exams are planned only when no issue was found.
 */
#include "domain/imports/course_import_planner.h"

#include "domain/academic/academic_validation.h"
#include "domain/academic/calendar_engine.h"
#include "domain/imports/ovu_exam_import.h"
#include "domain/imports/school_import_validation.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/json_value.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <future>
#include <map>

namespace velorin {

namespace {

// Issues carry one of these names as their place. The first three are also the sheets of the
// template; the last two stand for problems that have no sheet row of their own.
const QString kMetaSheet = QStringLiteral("模板信息");
const QString kCourseSheet = QStringLiteral("课程");
const QString kRuleSheet = QStringLiteral("上课规则");
const QString kSemesterArea = QStringLiteral("学期");
const QString kSessionArea = QStringLiteral("课次");

// One text serves every refusal in checkNewSemester except a failed field validation, which shows
// its own message.
const QString kNewSemesterChanged = QStringLiteral("新学期信息已变化或存在同名学期，请返回重新选择。");

// The engine reads the preparation's one time, whatever the device clock does meanwhile.
class FixedClock final : public Clock {
public:
    explicit FixedClock(qint64 now) : now_(now) {}
    qint64 now() const override { return now_; }

private:
    qint64 now_;
};

// Reads base ten only. An empty cell, "3.0" or a number beyond 64 bits gives nullopt, so callers
// treat missing and malformed cells alike.
std::optional<qint64> integer(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Compares the lists as sets: 3,1,1 equals 1,3. The parameters are copies, so sorting leaves the
// callers' lists as they were, and the sort must come first because std::unique drops only
// neighbouring repeats.
bool sameWeeks(QList<qint64> a, QList<qint64> b)
{
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    return a == b;
}

// Writes each week out without ranges, so a cell "1-3,5" that went through
// CourseImportPlanner::weeks becomes "1,2,3,5".
QString weeksText(const QList<qint64>& weeks)
{
    QStringList parts;
    for (qint64 week : weeks)
        parts.append(QString::number(week));
    return parts.join(QLatin1Char(','));
}

// The row with its weeks cell replaced by the normalised list.
ImportRow withWeeks(const ImportRow& row, const QString& weeks)
{
    // Values are paired with columns by position, so they are gathered in the order of columns().
    // The row number is kept so that later messages still point to the user's row.
    QStringList values;
    for (const QString& column : row.columns())
        values.append(column == QLatin1String("weeks") ? weeks : row.value(column));
    return ImportRow(row.row(), row.columns(), values);
}

// The value under a key that is known to be there (the records have no default value).
template <typename T>
const T& at(const QHash<QString, T>& hash, const QString& key)
{
    // There is no check here: a missing key would dereference the end iterator. The reference must
    // not be used after the hash is next changed.
    return *hash.constFind(key);
}

// A record that has never been revised and is not deleted.
bool fresh(const RecordMeta& meta) { return meta.revision() == 1 && meta.isLive(); }

// Step 3: a new semester must be exactly what the screen was given, and new.
void checkNewSemester(const AcademicSnapshot& snapshot, const QString& semesterId, const Semester& semester,
                      const QList<SemesterPeriod>& periods, const QList<CalendarException>& exceptions)
{
    QList<PeriodInput> inputs;
    for (const SemesterPeriod& period : periods)
        inputs.append({period.number(), period.startTime(), period.endTime()});
    // Field validation comes first because its message tells the user what to correct, while the
    // refusals below share one general text.
    if (const std::optional<QString> message =
            AcademicValidation::semester(semester.name(), semester.startDate(), semester.endDate(),
                                         semester.week1Monday(), semester.weekCount(), semester.timezone(), inputs))
        throw FormatError(*message);
    bool refused = semester.id() != semesterId || semester.archivedAt() || !fresh(semester.meta()) || periods.isEmpty();
    // The name is compared with every semester in the snapshot, archived ones included.
    for (const Semester& stored : snapshot.semesters())
        refused = refused || stored.id() == semester.id() || stored.name() == semester.name();
    // A period or exception must belong to the new semester, have the same user as it and be fresh
    // itself; otherwise it was prepared for something else.
    const auto foreign = [&](const QString& ownerSemester, const RecordMeta& meta) {
        return ownerSemester != semesterId || meta.userId() != semester.meta().userId() || !fresh(meta);
    };
    for (const CalendarException& day : exceptions)
        refused = refused || foreign(day.semesterId(), day.meta());
    for (const SemesterPeriod& period : periods)
        refused = refused || foreign(period.semesterId(), period.meta());
    if (refused)
        throw FormatError(kNewSemesterChanged);
}

// Holds the working state of a single preview. The members fill up during run and the plan is
// moved out at its end, so an instance serves one call. It keeps references to the request and the
// id source, which must outlive it.
class Preparation {
public:
    Preparation(const CourseImportRequest& request, IdSource& ids) : request_(request), ids_(ids) {}

    CourseImportPlan run(AcademicSnapshot snapshot, const Clock& deviceClock);

private:
    void checkTarget();
    void checkMeta();
    void planCourses();
    void planRules();
    void planSessions(const Clock& clock);
    void planExams(const Clock& clock);
    // Draws a new id on every call. It needs now_ and target_, so it may be called only after run
    // has set both.
    RecordMeta newMeta() const { return RecordMeta(ids_.newId(), now_, now_, 1, target_->meta().userId()); }
    // Adding an issue has two effects beyond the message: run skips sessions and exams, and
    // planRules drops the row it is working on.
    void issue(const QString& sheet, int row, const QString& column, const QString& message)
    {
        plan_.issues.append(ImportIssue(sheet, row, column, message));
    }

    const CourseImportRequest& request_;
    IdSource& ids_;
    CourseImportPlan plan_;
    // The state planned so far. It is replaced as a whole after the rules, after engine runs and
    // after the exams, so a later step sees the results of the earlier ones.
    AcademicSnapshot snapshot_;
    // Empty only until run has found the semester; the other methods dereference it without a
    // check.
    std::optional<Semester> target_;
    // The period numbers of the target semester, filled by checkTarget and read by planRules.
    QSet<qint64> periods_;
    // The single timestamp of the preview, shared by all records it creates or revises.
    qint64 now_ = 0;

    // Every course by id, in stored order with new ones at the end, and the target's by code.
    QList<QString> courseOrder_;
    // A QHash has no stable order, so courseOrder_ carries the sequence and this map the current
    // values. The two must hold the same ids.
    QHash<QString, Course> coursesById_;
    // Limited to the target semester because another semester may use the same code for a
    // different course.
    QHash<QString, QString> courseIdByCode_;
    // Every rule by id, in stored order with new ones at the end.
    QList<QString> ruleOrder_;
    QHash<QString, CourseRule> rulesById_;
    // The rules that the draft names, in draft order, which is the order of the restore runs.
    // Unchanged rules are included; deleted ones left unrestored are not. The set beside it
    // answers lookups.
    QStringList importedRuleIds_;
    QSet<QString> importedRuleIdSet_;
    // The rows that passed all cell checks, with their weeks written out. They replace the draft's
    // rule rows in the plan.
    QList<ImportRow> validRuleRows_;
};

// The snapshot is taken by value because the steps below replace it. If a step throws, the
// destructor of the future still waits for the fingerprint task to end.
CourseImportPlan Preparation::run(AcademicSnapshot snapshot, const Clock& deviceClock)
{
    const QString semesterId = request_.targetSemesterId.value_or(QString());
    plan_.semesterId = semesterId;
    // Taken from the snapshot as given, on another core while the rest is planned: the copy
    // shares the data, which nothing below writes.
    std::future<QString> scheduleFingerprint = std::async(
        std::launch::async, [input = snapshot, semesterId] { return input.scheduleFingerprint(semesterId); });
    // Taken now because the snapshot may gain the new semester further down. It goes into the plan
    // only in that case.
    const QString catalogFingerprint = snapshot.semesterCatalogFingerprint();
    // Looked up before the university data is applied, so the plan keeps the semester as stored.
    // It stays empty for a new semester, whose id must not exist yet.
    for (const Semester& semester : snapshot.semesters()) {
        if (semester.id() == semesterId)
            plan_.storedSemester = semester;
    }

    // University data mapped on an older state of the semester aborts the preview.
    if (request_.supplement) {
        const SchoolImportSupplement& supplement = *request_.supplement;
        // From here on the local snapshot has the university calendar applied, so the template and
        // the rules are checked against the changed semester.
        snapshot = applySchoolCalendar(snapshot, semesterId, supplement);
        plan_.changedSemester = supplement.changedSemester;
        plan_.exceptionChanges = supplement.exceptionChanges;
        plan_.notices = supplement.notices;
        plan_.examFingerprint = supplement.examFingerprint;
    }

    if (!request_.newSemester) {
        // Periods and exceptions may come only with a new semester; for a stored one they would
        // overwrite its calendar, so the whole request is refused.
        if (!request_.newPeriods.isEmpty() || !request_.newExceptions.isEmpty())
            throw FormatError(QStringLiteral("不能通过课程导入改写已有学期节次。"));
    } else {
        // The check must run before the semester is appended, or it would find the new semester
        // itself as a duplicate.
        checkNewSemester(snapshot, semesterId, *request_.newSemester, request_.newPeriods, request_.newExceptions);
        QList<Semester> semesters = snapshot.semesters();
        semesters.append(*request_.newSemester);
        QList<SemesterPeriod> periods = snapshot.periods();
        periods.append(request_.newPeriods);
        QList<CalendarException> exceptions = snapshot.exceptions();
        exceptions.append(request_.newExceptions);
        snapshot = snapshot.copyWith({.semesters = semesters, .periods = periods, .exceptions = exceptions});
        plan_.newSemester = request_.newSemester;
        plan_.newPeriods = request_.newPeriods;
        plan_.newExceptions = request_.newExceptions;
        plan_.catalogFingerprint = catalogFingerprint;
    }
    // A second lookup, because the semester may have been changed by the university data or just
    // been added.
    for (const Semester& semester : snapshot.semesters()) {
        if (semester.id() == semesterId)
            target_ = semester;
    }
    // The screen opens only for a stored or a new semester; anything else is stale data.
    if (!target_)
        throw FormatError(QStringLiteral("找不到目标学期，请返回重新选择。"));
    snapshot_ = snapshot;

    // Issues from reading the draft come first in the list and are enough on their own to stop
    // session planning.
    plan_.issues = request_.draft.issues();
    checkTarget();
    checkMeta();
    if (request_.draft.courseRows().isEmpty() && request_.draft.ruleRows().isEmpty())
        issue(kCourseSheet, 2, QStringLiteral("course_code"), QStringLiteral("没有可导入的课程或规则。"));

    // Read before the first record is made, since newMeta and the revisions use it.
    now_ = deviceClock.now();
    // Courses go first: planRules finds its course through the code map, which must already hold
    // the new courses.
    planCourses();
    planRules();

    const CourseImportDraft& draft = request_.draft;
    // This draft carries only the issues it arrived with; those found here stay in the plan's own
    // list.
    plan_.importDraft =
        CourseImportDraft(draft.fileHash(), draft.metaRows(), draft.courseRows(), validRuleRows_, draft.issues());
    // The records are moved out of the map, so an id must not stand twice in courseOrder_, or the
    // second turn would read a moved-from course.
    QList<Course> courses;
    courses.reserve(courseOrder_.size());
    // Nothing reads the courses by id after this point.
    for (const QString& id : courseOrder_)
        courses.append(std::move(*coursesById_.find(id)));
    QList<CourseRule> rules;
    rules.reserve(ruleOrder_.size());
    // Rules are copied, not moved, because planSessions still reads them by id.
    for (const QString& id : ruleOrder_)
        rules.append(at(rulesById_, id));
    QList<CoursePage> pages = snapshot_.pages();
    pages.append(plan_.newPages);
    snapshot_ = snapshot_.copyWith({.courses = courses, .pages = pages, .rules = rules});

    // Counts the deleted sessions of the draft's rules before the engine runs, because a restore
    // may bring some of them back. The count is made whether or not a restore was asked for.
    for (const CourseSession& session : snapshot_.sessions()) {
        if (!session.meta().isLive() && session.ruleId() && importedRuleIdSet_.contains(*session.ruleId()))
            ++plan_.deletedSessionCount;
    }

    // With any issue the plan still comes back, with its course and rule changes but without
    // session or exam changes.
    if (plan_.issues.isEmpty()) {
        const FixedClock clock(now_);
        planSessions(clock);
    }
    plan_.snapshot = snapshot_;
    plan_.summary = plan_.summaryText();
    // Waits for the task started at the top and rethrows whatever it threw.
    plan_.scheduleFingerprint = scheduleFingerprint.get();
    // The move is written out because plan_ is a member, which a plain return would copy.
    return std::move(plan_);
}

// Both problems are recorded instead of thrown, so the user sees them together with those of the
// sheets. It has to run before planRules, which needs the period numbers.
void Preparation::checkTarget()
{
    if (target_->archivedAt())
        issue(kSemesterArea, 1, QStringLiteral("semester_name"), QStringLiteral("请先恢复已归档的学期。"));
    for (const SemesterPeriod& period : snapshot_.periods()) {
        if (period.semesterId() == target_->id())
            periods_.insert(period.number());
    }
    if (periods_.isEmpty())
        issue(kSemesterArea, 1, QStringLiteral("节次"), QStringLiteral("请先设置学期的上课节次。"));
}

void Preparation::checkMeta()
{
    // The last three values come from the target semester, so a template saved for another
    // semester is caught by its name, first Monday or time zone.
    const QList<std::pair<QString, QString>> expected{
        {QStringLiteral("template_type"), QStringLiteral("course")},
        {QStringLiteral("template_version"), QStringLiteral("1")},
        {QStringLiteral("semester_name"), target_->name()},
        {QStringLiteral("week1_monday"), target_->week1Monday()},
        {QStringLiteral("timezone"), target_->timezone()},
    };
    QSet<QString> seen;
    for (const ImportRow& row : request_.draft.metaRows()) {
        const QString key = row.value(QStringLiteral("key"));
        // A repeated key is reported and its value is still compared, so one row can give two
        // issues.
        if (seen.contains(key))
            issue(kMetaSheet, row.row(), QStringLiteral("key"), QStringLiteral("重复的元信息：") + key + QStringLiteral("。"));
        seen.insert(key);
        const auto found = std::find_if(expected.begin(), expected.end(),
                                        [&](const std::pair<QString, QString>& entry) { return entry.first == key; });
        if (found == expected.end()) {
            issue(kMetaSheet, row.row(), QStringLiteral("key"), QStringLiteral("未知元信息：") + key + QStringLiteral("。"));
        } else if (row.value(QStringLiteral("value")) != found->second) {
            issue(kMetaSheet, row.row(), QStringLiteral("value"),
                  key + QStringLiteral(" 应为「") + found->second
                      + QStringLiteral("」。请选择匹配的学期，或重新保存该学期的模板。"));
        }
    }
    // A missing key has no row of its own, so it is reported on row 1.
    for (const auto& [key, value] : expected) {
        if (!seen.contains(key))
            issue(kMetaSheet, 1, QStringLiteral("key"), QStringLiteral("缺少 ") + key + QStringLiteral("。"));
    }
}

// A row ends in one of three ways: rejected with an issue, counted as unchanged, or recorded as a
// change. Only the last touches the maps, and only a new course gets a page.
void Preparation::planCourses()
{
    static const QRegularExpression colorPattern(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    const QList<ImportRow>& rows = request_.draft.courseRows();
    // A template may hold two thousand new courses: the maps are sized once.
    const qsizetype most = snapshot_.courses().size() + rows.size();
    courseOrder_.reserve(most);
    coursesById_.reserve(most);
    courseIdByCode_.reserve(most);
    plan_.courseChanges.reserve(rows.size());
    plan_.newPages.reserve(rows.size());
    for (const Course& course : snapshot_.courses()) {
        courseOrder_.append(course.id());
        coursesById_.insert(course.id(), course);
        if (course.semesterId() == target_->id())
            courseIdByCode_.insert(course.code(), course.id());
    }
    QSet<QString> codes;
    codes.reserve(rows.size());
    for (const ImportRow& row : rows) {
        const QString code = row.value(QStringLiteral("course_code"));
        const QString name = row.value(QStringLiteral("course_name"));
        if (code.isEmpty() || name.isEmpty()) {
            issue(kCourseSheet, row.row(), code.isEmpty() ? QStringLiteral("course_code") : QStringLiteral("course_name"),
                  QStringLiteral("必填字段不能为空。"));
            continue;
        }
        if (codes.contains(code)) {
            issue(kCourseSheet, row.row(), QStringLiteral("course_code"), QStringLiteral("同一学期的课程编号重复。"));
            continue;
        }
        // Marked before the colour and archive checks, so a second row with the same code counts
        // as a repeat even when the first one is rejected below.
        codes.insert(code);
        const QString colorCell = row.value(QStringLiteral("color"));
        if (!colorCell.isEmpty() && !colorPattern.match(colorCell).hasMatch()) {
            issue(kCourseSheet, row.row(), QStringLiteral("color"), QStringLiteral("颜色应为 #RRGGBB，例如 #5C9273。"));
            continue;
        }
        // Read in place: the course is copied only into a change.
        const Course* stored = nullptr;
        // The pointer leads into coursesById_, so it must not be read after the insert further
        // down.
        if (const auto storedId = courseIdByCode_.constFind(code); storedId != courseIdByCode_.constEnd())
            stored = &at(coursesById_, *storedId);
        if (stored && stored->archivedAt()) {
            issue(kCourseSheet, row.row(), QStringLiteral("course_code"),
                  QStringLiteral("此课程已归档，请先在 App 中恢复课程。"));
            continue;
        }
        // A filled cell wins and is put in upper case, so "#5c9273" becomes "#5C9273". An empty
        // cell keeps the stored colour, and a new course gets one derived from its code.
        const QString color = !colorCell.isEmpty() ? colorCell.toUpper()
                              : stored             ? stored->color()
                                                   : CourseImportPlanner::defaultColor(code);
        // Unlike the colour, an empty teacher cell is not filled from the stored course, so it
        // clears the stored teacher.
        const QString teacher = row.value(QStringLiteral("teacher"));
        // Case is ignored because the cell was put in upper case and the stored colour may not be;
        // otherwise the same colour would count as a change. An unchanged course gets no new
        // revision.
        if (stored && stored->name() == name && stored->teacher() == teacher
            && stored->color().compare(color, Qt::CaseInsensitive) == 0) {
            ++plan_.unchangedCourses;
            continue;
        }
        Course course(stored ? stored->meta().revised(now_) : newMeta(), target_->id(), code, name, teacher, color,
                      stored ? stored->archivedAt() : std::nullopt);
        const QString id = course.id();
        const bool added = !stored;
        // The change is taken before the map's entry, which the stored course may be, is replaced.
        plan_.courseChanges.append({stored ? std::optional<Course>(*stored) : std::nullopt, course});
        // Must be asked before the insert, after which the id is always present. A stored course
        // keeps its place in the order.
        if (!coursesById_.contains(id))
            courseOrder_.append(id);
        coursesById_.insert(id, std::move(course));
        courseIdByCode_.insert(code, id);
        if (added)
            plan_.newPages.append(CoursePage(newMeta(), id, QString()));
    }
}

// Matches rows to stored rules by course id and rule key. Each row has all its cells checked, and
// then becomes a new, changed, restored or unchanged rule, or a deleted rule that is only
// reported.
void Preparation::planRules()
{
    // The first stored rule of each course and rule key, found once instead of per row.
    QHash<std::pair<QString, QString>, const CourseRule*> storedByKey;
    // The pointers in storedByKey lead into the rules of snapshot_, so snapshot_ must not be
    // replaced during this pass.
    ruleOrder_.reserve(snapshot_.rules().size() + request_.draft.ruleRows().size());
    rulesById_.reserve(snapshot_.rules().size() + request_.draft.ruleRows().size());
    storedByKey.reserve(snapshot_.rules().size());
    for (const CourseRule& rule : snapshot_.rules()) {
        ruleOrder_.append(rule.id());
        rulesById_.insert(rule.id(), rule);
        const std::pair<QString, QString> ruleKey(rule.courseId(), rule.ruleKey());
        if (!storedByKey.contains(ruleKey))
            storedByKey.insert(ruleKey, &rule);
    }
    const qint64 weekCount = target_->weekCount();
    // The course code is part of the key because two courses may both have a rule with the same
    // rule key.
    QSet<std::pair<QString, QString>> seen;
    for (const ImportRow& row : request_.draft.ruleRows()) {
        const QString code = row.value(QStringLiteral("course_code"));
        const QString key = row.value(QStringLiteral("rule_key"));
        if (key.isEmpty()) {
            issue(kRuleSheet, row.row(), QStringLiteral("rule_key"), QStringLiteral("规则编号不能为空。"));
            continue;
        }
        if (seen.contains({code, key})) {
            issue(kRuleSheet, row.row(), QStringLiteral("rule_key"), QStringLiteral("同一课程的规则编号重复。"));
            continue;
        }
        seen.insert({code, key});
        // New courses are found here too. If the row of a new course was rejected, its rules fail
        // here as well.
        const std::optional<Course> course = courseIdByCode_.contains(code)
                                                 ? std::optional(at(coursesById_, courseIdByCode_.value(code)))
                                                 : std::nullopt;
        if (!course || course->archivedAt()) {
            issue(kRuleSheet, row.row(), QStringLiteral("course_code"),
                  QStringLiteral("找不到此学期的有效课程：") + code
                      + QStringLiteral("。请在「课程」表添加或先恢复已归档课程。"));
            continue;
        }
        // All cells are read before any is judged, so a row with several bad cells reports each of
        // them at once.
        const std::optional<qint64> weekday = integer(row.value(QStringLiteral("weekday")));
        const std::optional<qint64> start = integer(row.value(QStringLiteral("start_period")));
        const std::optional<qint64> end = integer(row.value(QStringLiteral("end_period")));
        const std::optional<QList<qint64>> weeks = CourseImportPlanner::weeks(row.value(QStringLiteral("weeks")), weekCount);
        // The text must equal a stored session type exactly, including case.
        const std::optional<SessionType> type = [&]() -> std::optional<SessionType> {
            const QString text = row.value(QStringLiteral("session_type"));
            for (SessionType candidate : kSessionTypes) {
                if (storedText(candidate) == text)
                    return candidate;
            }
            return std::nullopt;
        }();
        // Comparing the count tells whether this row added an issue. With three issues from
        // earlier rows, the row passes if there are still three after its checks.
        const qsizetype before = plan_.issues.size();
        if (!weekday || *weekday < 1 || *weekday > 7)
            issue(kRuleSheet, row.row(), QStringLiteral("weekday"), QStringLiteral("星期必须为 1–7 的整数。"));
        if (!start || !periods_.contains(*start))
            issue(kRuleSheet, row.row(), QStringLiteral("start_period"),
                  QStringLiteral("起始节次未配置，请使用学期节次表中的整数。"));
        // The order of the two numbers is judged only when the start could be read; a bad start
        // has its own issue above.
        if (!end || !periods_.contains(*end) || (start && *end < *start))
            issue(kRuleSheet, row.row(), QStringLiteral("end_period"),
                  QStringLiteral("结束节次必须已配置，且不小于起始节次。"));
        // Valid ends do not rule out a gap: with periods 1, 2 and 4 set up, a rule from 1 to 4
        // passes both checks above but lacks 3. The break limits this to one issue per row.
        if (start && end && *start <= *end && *end <= 99) {
            for (qint64 number = *start; number <= *end; ++number) {
                if (!periods_.contains(number)) {
                    issue(kRuleSheet, row.row(), QStringLiteral("end_period"), QStringLiteral("所选范围中有未配置的节次。"));
                    break;
                }
            }
        }
        if (!weeks)
            issue(kRuleSheet, row.row(), QStringLiteral("weeks"),
                  QStringLiteral("周次使用 1-3,5 这样的文本，范围为 1–") + QString::number(weekCount) + QStringLiteral("。"));
        if (!type)
            issue(kRuleSheet, row.row(), QStringLiteral("session_type"),
                  QStringLiteral("请使用 lecture / tutorial / lab / discussion / other。"));
        if (plan_.issues.size() != before)
            continue;

        // The optionals all hold values from here on, since an empty one has added an issue above.
        // The row is kept even if its rule turns out to be deleted and is left so.
        validRuleRows_.append(withWeeks(row, weeksText(*weeks)));
        std::optional<CourseRule> stored;
        if (const CourseRule* found = storedByKey.value({course->id(), key}))
            stored = *found;
        // A new course has no stored rules, but a rule made earlier in this pass is not stored.
        const bool deleted = stored && !stored->meta().isLive();
        // A deleted rule is listed in the plan either way. Without permission to restore it, the
        // row stops here and its sessions are neither counted nor restored.
        if (deleted) {
            plan_.deletedRules.append(*stored);
            if (!request_.restoreDeletedRules)
                continue;
        }
        // New and restored rules are switched on; a live rule keeps its setting, so an import does
        // not switch a disabled rule back on.
        const bool enabled = !stored || deleted || stored->enabled();
        // Clearing the deletion time is what brings a restored rule back; for a live rule it
        // changes nothing.
        const RecordMeta meta = stored ? stored->meta().revised(now_).withDeletedAt(std::nullopt) : newMeta();
        const CourseRule rule(meta, course->id(), key, row.value(QStringLiteral("location")), *weekday, *start, *end,
                              *weeks, *type, enabled);
        // Done before the comparison below, because an unchanged rule can still have deleted
        // sessions to count or restore.
        if (!importedRuleIdSet_.contains(rule.id())) {
            importedRuleIdSet_.insert(rule.id());
            importedRuleIds_.append(rule.id());
        }
        // A restored rule is a change even when all its fields are equal. The weeks are compared
        // as sets, so their order or repeats do not matter.
        if (stored && !deleted && stored->location() == rule.location() && stored->weekday() == rule.weekday()
            && stored->startPeriod() == rule.startPeriod() && stored->endPeriod() == rule.endPeriod()
            && stored->type() == rule.type() && stored->enabled() == rule.enabled()
            && sameWeeks(stored->weeks(), rule.weeks())) {
            ++plan_.unchangedRules;
            continue;
        }
        if (!rulesById_.contains(rule.id()))
            ruleOrder_.append(rule.id());
        rulesById_.insert(rule.id(), rule);
        plan_.ruleChanges.append({stored, rule});
    }
}

// Runs the calendar engine on the planned courses and rules, optionally once more per rule to
// restore deleted sessions, and merges all runs into one change per session. A FormatError becomes
// an issue; the changes of the runs finished before it stay in the plan.
void Preparation::planSessions(const Clock& clock)
{
    const CalendarEngine engine(clock, ids_);
    const QString semesterId = target_->id();
    QStringList warnings;
    QSet<QString> seenWarnings;
    // Several runs can give the same warning, so each text is kept once, in the order first met.
    const auto addWarnings = [&](const QStringList& more) {
        for (const QString& warning : more) {
            if (!seenWarnings.contains(warning)) {
                seenWarnings.insert(warning);
                warnings.append(warning);
            }
        }
    };
    // The changes by new session id, in the order first met.
    QList<QString> order;
    QHash<QString, SessionChange> changes;
    // Tells a failed engine run from a failed exam merge: after the latter the sessions are
    // complete and are still counted below.
    bool engineRan = false;
    try {
        // The plan carries the fingerprint taken before anything changed; the engine's own
        // fingerprints of the changed snapshots are never looked at.
        CalendarEngine::Options options;
        options.maxCandidates = CourseImportPlanner::kMaxCandidates;
        options.fingerprint = false;
        const SchedulePlan first = engine.prepare(snapshot_, semesterId, options);
        // The result becomes the base of the next run, so restores build on the sessions just
        // generated.
        snapshot_ = first.snapshot();
        QStringList firstWarnings = first.warnings();
        for (const SessionChange& change : first.changes()) {
            order.append(change.after().id());
            changes.insert(change.after().id(), change);
        }
        if (request_.restoreDeletedSessions) {
            // The engine option takes one rule id, hence one run per rule. Disabled rules are
            // passed over.
            for (const QString& ruleId : importedRuleIds_) {
                const CourseRule& rule = at(rulesById_, ruleId);
                if (!rule.enabled() || !rule.meta().isLive())
                    continue;
                CalendarEngine::Options restore;
                restore.maxCandidates = CourseImportPlanner::kMaxCandidates;
                restore.restoreDeletedForRule = ruleId;
                restore.fingerprint = false;
                const SchedulePlan run = engine.prepare(snapshot_, semesterId, restore);
                snapshot_ = run.snapshot();
                for (const SessionChange& change : run.changes()) {
                    const QString id = change.after().id();
                    const auto recorded = changes.constFind(id);
                    // A session met in several runs keeps its first before and its latest after: A
                    // to B in the first run and B to C in a restore are shown as A to C. The value
                    // is copied out because the insert below can invalidate the iterator.
                    const std::optional<CourseSession> before =
                        recorded != changes.constEnd() ? recorded->before() : change.before();
                    if (recorded == changes.constEnd())
                        order.append(id);
                    changes.insert(id, SessionChange(before, change.after()));
                    // Judged by this run's own change, not the merged one: a deleted session that
                    // comes back to life marks its rule as restored, once per rule.
                    if (change.before() && !change.before()->meta().isLive() && change.after().meta().isLive()
                        && !plan_.restoredRuleIds.contains(ruleId))
                        plan_.restoredRuleIds.append(ruleId);
                }
            }
            // This run serves only its warnings, which describe the state after the restores; its
            // snapshot and changes are dropped.
            CalendarEngine::Options last;
            last.maxCandidates = CourseImportPlanner::kMaxCandidates;
            last.fingerprint = false;
            firstWarnings.append(engine.prepare(snapshot_, semesterId, last).warnings());
        }
        engineRan = true;
        addWarnings(firstWarnings);
        // Kept inside the try so that exam data that cannot be merged also becomes an issue. It
        // must follow the engine runs, whose snapshot it extends.
        if (request_.supplement)
            planExams(clock);
    } catch (const FormatError& error) {
        issue(kSessionArea, 1, QStringLiteral("生成"), error.text());
    }
    for (const QString& id : order)
        plan_.sessionChanges.append(at(changes, id));
    plan_.warnings = warnings;
    if (!engineRan)
        return;
    QSet<QString> targetCourses;
    targetCourses.reserve(snapshot_.courses().size());
    for (const Course& course : snapshot_.courses()) {
        if (course.semesterId() == semesterId)
            targetCourses.insert(course.id());
    }
    // Counts all live rule sessions of the target semester in the final state, not only those this
    // import changes.
    for (const CourseSession& session : snapshot_.sessions()) {
        if (session.ruleId() && session.meta().isLive() && targetCourses.contains(session.courseId()))
            ++plan_.ruleSessionCount;
    }
}

// The chosen university exams against the state after the courses and sessions, so new courses
// of this import are found.
void Preparation::planExams(const Clock& clock)
{
    // The supplement is dereferenced without a check; planSessions calls this only when there is
    // one.
    plan_.examChanges = OvuExamImport::merge(snapshot_, target_->id(), request_.supplement->exams, clock);
    QSet<QString> changed;
    QList<Exam> after;
    for (const ImportChange<Exam>& change : plan_.examChanges) {
        changed.insert(change.after.id());
        after.append(change.after);
    }
    QList<Exam> exams;
    // Exams with a change are left out here and their new version is appended after the loop, so
    // no exam appears in both states. Changed exams thus move to the end of the list.
    for (const Exam& exam : snapshot_.exams()) {
        if (!changed.contains(exam.id()))
            exams.append(exam);
    }
    exams.append(after);
    snapshot_ = snapshot_.copyWith({.exams = exams});
}

} // namespace

CourseImportPlan CourseImportPlanner::prepare(const AcademicSnapshot& snapshot,
                                              const CourseImportRequest& request) const
{
    // A new Preparation for each call keeps one preview's state out of the next. FormatError
    // passes through to the caller.
    Preparation preparation(request, ids_);
    return preparation.run(snapshot, clock_);
}

// One bad piece rejects the whole text. With 16 weeks, "5,1-3,2" gives 1,2,3,5, while "3-1", "17"
// and "1,,3" give nullopt, as does an empty text, which splits into one empty piece.
std::optional<QList<qint64>> CourseImportPlanner::weeks(const QString& text, qint64 weekCount)
{
    // Spaces are allowed around the numbers and the hyphen. At most two digits are accepted, so
    // the conversions below cannot overflow.
    static const QRegularExpression piece(QStringLiteral("^\\s*([0-9]{1,2})(?:\\s*-\\s*([0-9]{1,2}))?\\s*$"));
    // The map serves as a sorted set: its keys come out ascending and overlapping ranges collapse.
    // The bool carries no information.
    std::map<qint64, bool> result;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch match = piece.match(part);
        if (!match.hasMatch())
            return std::nullopt;
        const qint64 start = match.captured(1).toLongLong();
        // A single number is treated as a range that starts and ends on itself.
        const qint64 end = match.hasCaptured(2) ? match.captured(2).toLongLong() : start;
        if (start < 1 || end < start || end > weekCount)
            return std::nullopt;
        for (qint64 week = start; week <= end; ++week)
            result[week] = true;
    }
    QList<qint64> weeks;
    for (const auto& [week, present] : result)
        weeks.append(week);
    return weeks;
}

// Takes the first four bytes of the code's hash as a number, modulo six, as the index. Bytes 00 00
// 00 0A give 10, and 10 % 6 is 4, so "#B58A32". Reordering the list or changing its length would
// give codes other colours.
QString CourseImportPlanner::defaultColor(const QString& code)
{
    static const QStringList colors{QStringLiteral("#5C9273"), QStringLiteral("#5C80BC"), QStringLiteral("#A06AB4"),
                                    QStringLiteral("#BF6B57"), QStringLiteral("#B58A32"), QStringLiteral("#388C91")};
    // stableDigest(JsonValue(code)).left(8) as a number, without the writer and hex text around
    // one short hash per new course: the code's JSON text is hashed as it is.
    const auto first32 = [](QByteArrayView json) {
        const std::array<unsigned char, 32> hash = sha256Bytes(json);
        // The bytes are joined with the highest first, as in hex text. The casts come before the
        // shifts because a byte of 0x80 or more shifted by 24 would not fit a signed int.
        return (quint32(hash[0]) << 24) | (quint32(hash[1]) << 16) | (quint32(hash[2]) << 8) | quint32(hash[3]);
    };
    quint32 n = 0;
    // These are the characters that JSON text holds unescaped and UTF-8 writes as one byte, so the
    // short path hashes the same bytes as the general one.
    const auto plain = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x80 && c != u'"' && c != u'\\'; };
    // The buffer must also hold the two quotes, so codes of up to 62 characters take this path
    // without building a string.
    if (char ascii[64]; code.size() + 2 <= qsizetype(sizeof ascii) && std::all_of(code.begin(), code.end(), plain)) {
        ascii[0] = '"';
        for (qsizetype i = 0; i < code.size(); ++i)
            ascii[i + 1] = char(code.at(i).unicode());
        ascii[code.size() + 1] = '"';
        n = first32(QByteArrayView(ascii, code.size() + 2));
    } else {
        // Longer codes and those with, for example, Chinese characters go through the JSON writer,
        // which handles escaping, and are hashed as UTF-8.
        QString json;
        appendJsonString(json, code);
        n = first32(json.toUtf8());
    }
    // The divisor must equal the number of colours above, or at() could go out of range or some
    // colours would not be used.
    return colors.at(qsizetype(n % 6));
}

} // namespace velorin
