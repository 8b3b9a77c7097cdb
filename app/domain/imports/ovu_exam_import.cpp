/*
 * Turns the exam list of a school reply into rows, finds the stored exams a row may stand for, and
 * builds the changes for the exams that were chosen. Parsing records what is wrong with a row as a
 * notice or a problem, while merging throws on the first conflict and so yields either the whole
 * change list or none of it. Both halves are tied together by the marker text: it opens the detail
 * kept in an exam's notes and feeds the derived id, so a later fetch finds the exam it made
 * before. No state is kept between calls, and the snapshot is only read.
 */
#include "domain/imports/ovu_exam_import.h"

#include "domain/academic/academic_validation.h"
#include "domain/imports/ovu_course_import.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

namespace velorin {

namespace {

constexpr qint64 kHourMs = 3'600'000;
const QString kNotFetched = QStringLiteral("考试信息未成功获取；本次不变更考试，请稍后重新获取。");

// Shifts the instant by eight hours before cutting it into days, so 16:00 UTC on 13 September 2026
// already reads 2026-09-14.
QString shanghaiDate(qint64 instant)
{
    return dateText(civilFromDays(floorDays(instant + 8 * kHourMs)));
}

// A text or number of an exam entry, or none for any other value.
std::optional<QString> entryValue(const QVariant& value)
{
    // Booleans, nulls, lists and maps fall to the default, and a single such value makes parse
    // drop the whole entry.
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toString();
    default:
        return std::nullopt;
    }
}

// Compares whole lines, so a marker that is only part of a longer line does not count as a match.
bool hasLine(const QString& notes, const QString& line)
{
    return notes.split(QLatin1Char('\n')).contains(line);
}

} // namespace

// Both identity and the search in stored notes depend on this exact text; a changed wording would
// no longer match exams imported earlier.
QString OvuExamRow::marker() const
{
    return QStringLiteral("教务来源：澜岫大学本科 · ") + selectionCode + QStringLiteral(" · ") + label(type);
}

// The marker must stay alone on the first line, because hasLine looks for it as a complete line.
// parse also compares this text to tell a repeated entry from a contradictory one.
QString OvuExamRow::detail() const
{
    return marker() + QStringLiteral("\n教务记录：") + (timeText.isEmpty() ? QStringLiteral("时间未公布") : timeText)
           + QStringLiteral(" · ") + (room.isEmpty() ? QStringLiteral("地点未公布") : room) + QStringLiteral(" · 座位")
           + (seat.isEmpty() ? QStringLiteral("未公布") : seat);
}

// The pattern must cover the whole text, with an optional weekday and optional brackets.
// "2026年11月20日(星期五) 08:00-10:00" gives 00:00 to 02:00 UTC on that day.
std::optional<std::pair<qint64, qint64>> OvuExamImport::parseTime(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*([0-9]{4})(?:-|/|\\.|年)([0-9]{1,2})(?:-|/|\\.|月)([0-9]{1,2})日?\\s*"
        "(?:[（(]?(?:星期|周)([一二三四五六日天])[）)]?)?\\s*"
        "[（(]?\\s*([0-9]{1,2}):([0-9]{2})\\s*[-—–~～至]\\s*([0-9]{1,2}):([0-9]{2})\\s*[）)]?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 year = match.captured(1).toLongLong();
    const int month = match.captured(2).toInt();
    const int day = match.captured(3).toInt();
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const qint64 days = daysFromCivil(year, month, day);
    // The range check lets 30 February through; converting to a day number and back gives another
    // date, which exposes it.
    if (civilFromDays(days) != CivilDate{year, month, day})
        return std::nullopt;
    // A stated weekday has to agree with the date. The position in the list plus one is the ISO
    // number: 五 is at index 4 and gives 5, Friday, while 天 is folded into 日 to give 7.
    if (match.hasCaptured(4)) {
        const QString names = QStringLiteral("一二三四五六日");
        QString name = match.captured(4);
        if (name == QStringLiteral("天"))
            name = QStringLiteral("日");
        if (names.indexOf(name) + 1 != isoWeekday(days))
            return std::nullopt;
    }
    const int startHour = match.captured(5).toInt();
    const int startMinute = match.captured(6).toInt();
    const int endHour = match.captured(7).toInt();
    const int endMinute = match.captured(8).toInt();
    if (startHour > 23 || endHour > 23 || startMinute > 59 || endMinute > 59)
        return std::nullopt;
    // The text is in UTC+8, so eight hours come off. The hour term may turn negative: 07:30
    // becomes minus 30 minutes, which is 23:30 UTC on the day before.
    const qint64 midnight = days * kMsPerDay;
    const qint64 start = midnight + (startHour - 8) * kHourMs + startMinute * 60'000;
    const qint64 end = midnight + (endHour - 8) * kHourMs + endMinute * 60'000;
    // Both times belong to the one date, so a range over midnight such as 22:00-01:00 is refused,
    // as is one of zero length.
    if (end <= start)
        return std::nullopt;
    return std::pair{start, end};
}

OvuExamResult OvuExamImport::parse(const QVariant& reply)
{
    const QVariantMap map = reply.toMap();
    const QVariant exams = map.value(QStringLiteral("exams"));
    // A failed fetch must not look like an empty exam list: without the state "ok" and a list of
    // at most 5000 entries, the result is one notice and no rows.
    if (map.value(QStringLiteral("examState")).typeId() != QMetaType::QString
        || map.value(QStringLiteral("examState")).toString() != QLatin1String("ok")
        || exams.typeId() != QMetaType::QVariantList || exams.toList().size() > 5000)
        return OvuExamResult{{}, {kNotFetched}};

    static const QRegularExpression termPrefix(QStringLiteral("^\\(([0-9]{4}-[0-9]{4}-[12])\\)"));
    OvuExamResult result;
    // Maps a row key to its index in result.rows. Rows are only appended or replaced in place, so
    // a stored index stays valid.
    QHash<QString, qsizetype> positions;
    int otherTerm = 0;
    const QVariantList entries = exams.toList();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        const qsizetype j = index + 1;
        const QVariant& entry = entries.at(index);
        bool wellFormed = entry.typeId() == QMetaType::QVariantMap;
        const QVariantMap fields = entry.toMap();
        // One unsuitable or overlong value rejects the whole entry, and the loop stops there.
        for (auto it = fields.cbegin(); wellFormed && it != fields.cend(); ++it) {
            const std::optional<QString> value = entryValue(it.value());
            wellFormed = value && value->size() <= 4096;
        }
        if (!wellFormed) {
            result.notices.append(QStringLiteral("第 ") + QString::number(j) + QStringLiteral(" 条考试格式异常，未导入。"));
            continue;
        }
        const auto field = [&](const char* key) { return OvuCourseImport::text(fields.value(QLatin1String(key))); };
        const QString selection = field("xkkh");
        const QString name = OvuCourseImport::normalizedName(field("kcmc"));
        const QRegularExpressionMatch prefix = termPrefix.match(selection);
        // Only a readable prefix of another term is skipped and counted. An entry without a prefix
        // goes on and ends as a row with a problem, so the user still sees it.
        if (prefix.hasMatch() && prefix.captured(1) != QLatin1String("2026-2027-1")) {
            ++otherTerm;
            continue;
        }
        struct Kind {
            ExamType type;
            const char* stored;
            const char* time;
            const char* room;
            const char* seat;
        };
        // Each remaining entry is read twice, once per kind. If only the final exam has a time,
        // the midterm row still appears, with the problem that its time is unclear.
        for (const Kind& kind : {Kind{ExamType::midterm, "midterm", "qzkssj", "qzjsmc", "qzzwxh"},
                                 Kind{ExamType::finalExam, "final", "kssj", "jsmc", "zwxh"}}) {
            OvuExamRow row;
            row.selectionCode = selection;
            row.courseName = name;
            row.type = kind.type;
            row.timeText = field(kind.time);
            row.room = field(kind.room);
            row.seat = field(kind.seat);
            // Without a selection code the entry number keeps keys apart: the third entry gives
            // "missing-3-midterm" and "missing-3-final".
            row.key = selection.isEmpty()
                          ? QString(QStringLiteral("missing-") + QString::number(j) + QLatin1Char('-')
                                    + QLatin1String(kind.stored))
                          : QString(selection + QLatin1Char('/') + QLatin1String(kind.stored));
            const auto times = parseTime(row.timeText);
            if (!prefix.hasMatch())
                row.problem = QStringLiteral("无法确认所属学期");
            else if (name.isEmpty())
                row.problem = QStringLiteral("课程名称缺失");
            else if (!times)
                row.problem = QStringLiteral("日期或起止时间未明确，不生成考试");
            // The checks from here on may replace an earlier problem, so the last one that applies
            // is shown. The times are stored even when a problem stands, which is why usable tests
            // both.
            if (times) {
                row.start = times->first;
                row.end = times->second;
                // Year-first, zero-padded dates sort as text. Both limits are inclusive: an exam
                // on 2027-01-15 passes, one on 2027-01-16 does not.
                if (shanghaiDate(times->first) < QLatin1String("2026-09-14")
                    || shanghaiDate(times->second) > QLatin1String("2027-01-15"))
                    row.problem = QStringLiteral("考试日期超出当前学期，需手动核对");
            }
            if (selection.size() > 200 || row.room.size() > 120 || name.size() > 100 || row.seat.size() > 100
                || row.timeText.size() > 300)
                row.problem = QStringLiteral("考试字段过长，需手动核对");

            const auto known = positions.constFind(row.key);
            if (known == positions.constEnd()) {
                positions.insert(row.key, result.rows.size());
                result.rows.append(row);
                continue;
            }
            OvuExamRow& old = result.rows[*known];
            // Two entries with one key but different content cannot both be right. The replacement
            // row joins their texts, for instance rooms "A" and "B" as "A / B", and has no start
            // or end, so it cannot be imported.
            if (old.detail() != row.detail() || old.courseName != row.courseName) {
                OvuExamRow contradictory;
                contradictory.key = old.key;
                contradictory.selectionCode = old.selectionCode;
                contradictory.courseName = old.courseName;
                contradictory.type = old.type;
                contradictory.timeText = old.timeText + QStringLiteral(" / ") + row.timeText;
                contradictory.room = old.room + QStringLiteral(" / ") + row.room;
                contradictory.seat = old.seat + QStringLiteral(" / ") + row.seat;
                contradictory.problem = QStringLiteral("同一考试返回矛盾信息，未合并导入");
                old = contradictory;
            } else {
                old = row;
            }
        }
    }
    if (otherTerm > 0)
        result.notices.append(QStringLiteral("已忽略 ") + QString::number(otherTerm) + QStringLiteral(" 条其他学期考试。"));
    if (entries.isEmpty())
        result.notices.append(QStringLiteral("教务当前没有返回考试安排；保留已有考试。"));
    return result;
}

// The same semester and marker give the same id each time, which lets a repeated import meet its
// earlier record. Changing the namespace or the prefix would break that link.
QString OvuExamImport::identity(const QString& semesterId, const QString& marker)
{
    static const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    return QUuid::createUuidV5(urlNamespace, QStringLiteral("velorin/ovu/exam/") + semesterId + QLatin1Char('/') + marker)
        .toString(QUuid::WithoutBraces);
}

QList<Exam> OvuExamImport::candidates(const AcademicSnapshot& snapshot, const QString& semesterId,
                                      const QString& courseId, const OvuExamRow& row)
{
    const QString marker = row.marker();
    const QString id = identity(semesterId, marker);
    QList<Exam> found;
    for (const Exam& exam : snapshot.exams()) {
        if (exam.id() == id || hasLine(exam.notes(), marker))
            found.append(exam);
    }
    // A match by id or marker wins outright, whatever course or kind the exam has now. Only
    // without one does the search widen to the course's exams of this kind. Deleted records are
    // not filtered here; compatible and merge test for that.
    if (!found.isEmpty())
        return found;
    for (const Exam& exam : snapshot.exams()) {
        if (exam.courseId() == courseId && exam.type() == row.type)
            found.append(exam);
    }
    return found;
}

QList<ImportChange<Exam>> OvuExamImport::merge(const AcademicSnapshot& snapshot, const QString& semesterId,
                                               const QList<SchoolExamInput>& inputs, const Clock& clock)
{
    const Semester* semester = nullptr;
    for (const Semester& candidate : snapshot.semesters()) {
        if (candidate.id() == semesterId) {
            semester = &candidate;
            break;
        }
    }
    // Stays empty when the semester is missing, but the course check below throws before an exam
    // could be built with it.
    const std::optional<QString> owner = semester ? semester->meta().userId() : std::nullopt;
    const qint64 now = clock.now();
    QSet<QString> markers;
    QSet<QString> ids;
    QList<ImportChange<Exam>> changes;
    for (const SchoolExamInput& input : inputs) {
        if (markers.contains(input.marker))
            throw FormatError(QStringLiteral("同一教务考试不能重复导入。"));
        markers.insert(input.marker);
        const Course* course = nullptr;
        for (const Course& candidate : snapshot.courses()) {
            if (candidate.semesterId() == semesterId && candidate.code() == input.courseCode && !candidate.archivedAt()
                && candidate.meta().isLive()) {
                course = &candidate;
                break;
            }
        }
        if (!semester || !course)
            throw FormatError(QStringLiteral("考试对应课程已变化，请重新预览。"));
        // An input without a target uses the derived id. If an exam with that id is already
        // stored, it is updated rather than created a second time.
        const QString id = input.targetExamId.value_or(identity(semesterId, input.marker));
        if (ids.contains(id))
            throw FormatError(QStringLiteral("多条教务考试不能覆盖同一考试。"));
        ids.insert(id);
        std::optional<Exam> stored;
        for (const Exam& exam : snapshot.exams()) {
            if (exam.id() == id) {
                stored = exam;
                break;
            }
        }
        // The snapshot may differ from the one the choice was made on, so the stored exam must
        // still be live and have the same course, kind and owner. An explicit target that has
        // vanished is an error, not a reason to create an exam.
        if ((stored && (stored->courseId() != course->id() || stored->type() != input.type
                        || stored->meta().userId() != owner || !stored->meta().isLive()))
            || (input.targetExamId && !stored))
            throw FormatError(QStringLiteral("已有考试归属已变化或已删除，请保留原资料并重新核对。"));
        // Existing notes are kept and the detail is added after a blank line, unless they already
        // contain it. Importing the same data again therefore does not lengthen them.
        QString notes = input.detail;
        if (stored && !stored->notes().isEmpty())
            notes = stored->notes().contains(input.detail) ? stored->notes()
                                                           : stored->notes() + QStringLiteral("\n\n") + input.detail;
        const RecordMeta meta = stored ? stored->meta().revised(now) : RecordMeta(id, now, now, 1, owner);
        const QString title =
            stored ? stored->title() : course->name() + QStringLiteral(" · ") + label(input.type);
        // An unpublished room must not erase a location that is already stored.
        const QString location = input.room.isEmpty() ? (stored ? stored->location() : QString()) : input.room;
        const Exam exam(meta, course->id(), title, location, notes, input.type, input.start, input.end);
        ExamValidation::check(exam);
        // Title, course and kind need no comparison: the title is taken from the stored exam and
        // the other two were checked above. An unchanged exam yields no new revision.
        if (stored && stored->startAt() == exam.startAt() && stored->endAt() == exam.endAt()
            && stored->location() == exam.location() && stored->notes() == exam.notes())
            continue;
        changes.append(ImportChange<Exam>{stored, exam});
    }
    return changes;
}

} // namespace velorin
