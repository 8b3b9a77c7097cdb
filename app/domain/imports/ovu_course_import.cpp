/*
 * Turns the school's timetable reply into a course import draft and then fits that draft to the
 * courses already stored. In parse, each reply row passes through course, slot and week reading,
 * which share one Reading that gathers courses, rules and issues; coalesce then joins neighbouring
 * periods and checkOverlaps reports what still collides. mapCourses takes such a draft and swaps
 * in local course codes and the keys of matching stored rules. scheduleReviewCourses runs that
 * mapping itself to find courses whose stored schedule lacks an incoming rule. Trouble in a single
 * row becomes an issue, while a reply of the wrong shape or term throws.
 */
#include "domain/imports/ovu_course_import.h"

#include "domain/imports/course_import_planner.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace velorin {

namespace {

const QString kSheet = QStringLiteral("教务课表");
const QString kCourseColumn = QStringLiteral("课程");
// addCourse lists its values in exactly this order; a column added or moved here must be added or
// moved there as well.
const QStringList kCourseColumns{QStringLiteral("course_code"), QStringLiteral("course_name"),
                                 QStringLiteral("teacher"), QStringLiteral("color")};
// addRule fills these by position, while the later steps read them by name, so the order matters
// only between this list and addRule.
const QStringList kRuleColumns{
    QStringLiteral("course_code"), QStringLiteral("rule_key"),      QStringLiteral("weekday"),
    QStringLiteral("start_period"), QStringLiteral("end_period"),   QStringLiteral("weeks"),
    QStringLiteral("location"),    QStringLiteral("session_type"),  QStringLiteral("school_detail"),
    QStringLiteral("school_group"), QStringLiteral("school_weeks")};

bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantHash;
}

// A missing key, or a value that is no map at all, gives an invalid QVariant, which text turns
// into an empty string. Callers can therefore look up fields without checking first.
QVariant member(const QVariant& map, const QString& key)
{
    if (map.typeId() == QMetaType::QVariantMap)
        return map.toMap().value(key);
    if (map.typeId() == QMetaType::QVariantHash)
        return map.toHash().value(key);
    return {};
}

// The reply's values as received, for the draft's file hash; maps come in key order.
JsonValue jsonOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList: {
        JsonArray array;
        for (const QVariant& item : value.toList())
            array.push_back(jsonOf(item));
        return JsonValue(std::move(array));
    }
    case QMetaType::QVariantMap: {
        JsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), jsonOf(it.value()));
        return JsonValue(std::move(object));
    }
    // A QVariantHash has no stable order, so its entries go through a sorted QVariantMap first;
    // otherwise the same reply could give different file hashes.
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return jsonOf(map);
    }
    case QMetaType::QString:
        return JsonValue(value.toString());
    case QMetaType::Bool:
        return JsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return JsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return JsonValue(value.toDouble());
    default:
        return JsonValue();
    }
}

// Accepts one to nine plain digits and nothing else, so signs, blanks and fractions are refused
// and neither the conversion nor a later sum of two such numbers can overflow.
std::optional<qint64> decimal(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

QString weeksText(const QList<qint64>& weeks)
{
    QStringList parts;
    for (qint64 week : weeks)
        parts.append(QString::number(week));
    return parts.join(QLatin1Char(','));
}

// Text the planner cannot read becomes an empty list, which then shares no week with another rule.
QList<qint64> weekSet(const QString& text, qint64 max)
{
    return CourseImportPlanner::weeks(text, max).value_or(QList<qint64>());
}

// Gives a copy with the same row number and columns. A change for a column that the row does not
// have is ignored, since only the row's own columns are walked.
ImportRow withValues(const ImportRow& row, const QHash<QString, QString>& changes)
{
    QStringList values;
    for (const QString& column : row.columns())
        values.append(changes.contains(column) ? changes.value(column) : row.value(column));
    return ImportRow(row.row(), row.columns(), values);
}

// Keeps the first occurrence of each line in its place, so joined details still read in their
// original order.
QStringList distinctLines(const QStringList& lines)
{
    QStringList result;
    for (const QString& line : lines) {
        if (!result.contains(line))
            result.append(line);
    }
    return result;
}

// The hex digest part of a course code for a row without one.
QString nameCode(const QString& name)
{
    // Hashing the name as a JSON string literal gives the same 20-character code, the prefix and
    // 16 hex digits, whenever the same name comes in. Changing how the name is written here or
    // normalised before would give such courses new codes on the next import.
    QString literal;
    appendJsonString(literal, name);
    return QStringLiteral("OVU-") + sha256Hex(literal.toUtf8()).left(16);
}

} // namespace

// Strings and numbers become trimmed text, so a field holding 1 and one holding "1" read alike.
// Booleans, maps and lists give an empty string, so a flag sent as true does not count as "1".
QString OvuCourseImport::text(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return trimText(value.toString());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return trimText(value.toString());
    default:
        return QString();
    }
}

QString OvuCourseImport::plain(const QString& line)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString result = line;
    // Tags go before the entities are decoded; the other way round, text written as &lt;b&gt;
    // would turn into a tag and be deleted.
    result.remove(tag);
    result.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    result.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    result.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    result.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    result.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return trimText(result);
}

// Brings variant spellings of a course name to one form, so that they compare equal in addCourse
// and hash alike in nameCode. ASCII parentheses become full-width ones, and the single-character
// Roman numerals from U+2160 on become Latin letters: the character for three turns into "III".
QString OvuCourseImport::normalizedName(const QString& text)
{
    static const char* const roman[12] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};
    QString result = trimText(text);
    result.replace(QLatin1Char('('), QChar(0xFF08));
    result.replace(QLatin1Char(')'), QChar(0xFF09));
    for (int i = 0; i < 12; ++i)
        result.replace(QChar(char16_t(0x2160 + i)), QString::fromLatin1(roman[i]));
    return result;
}

QList<ImportRow> OvuCourseImport::coalesce(QList<ImportRow> rows)
{
    // Sorting puts rows of one course, weekday, week list and room next to each other, ordered by
    // start period, because the loop below compares a row only with the last result. The start is
    // compared as a number so that period 10 comes after 9, not before 2.
    std::stable_sort(rows.begin(), rows.end(), [](const ImportRow& a, const ImportRow& b) {
        for (const char* key : {"course_code", "weekday", "weeks", "location"}) {
            const int order = QString::compare(a.value(QLatin1String(key)), b.value(QLatin1String(key)));
            if (order != 0)
                return order < 0;
        }
        return a.value(QStringLiteral("start_period")).toLongLong() < b.value(QStringLiteral("start_period")).toLongLong();
    });
    QList<ImportRow> result;
    for (const ImportRow& row : rows) {
        if (!result.isEmpty()) {
            const ImportRow& last = result.last();
            bool same = true;
            // The group and week notes must agree too, although they play no part in the sorting;
            // joining rows that differ there would lose one of the notes.
            for (const char* key : {"course_code", "weekday", "weeks", "location", "school_group", "school_weeks"})
                same = same && last.value(QLatin1String(key)) == row.value(QLatin1String(key));
            const qint64 lastStart = last.value(QStringLiteral("start_period")).toLongLong();
            const qint64 lastEnd = last.value(QStringLiteral("end_period")).toLongLong();
            const qint64 end = row.value(QStringLiteral("end_period")).toLongLong();
            // Joins periods that touch or overlap. After 1-2, a row starting at 3 joins because 2
            // + 1 >= 3, while one starting at 4 leaves a gap and stays separate.
            if (same && lastEnd + 1 >= row.value(QStringLiteral("start_period")).toLongLong()) {
                const QString endText = lastEnd > end ? last.value(QStringLiteral("end_period"))
                                                      : row.value(QStringLiteral("end_period"));
                const qint64 joinedEnd = std::max(lastEnd, end);
                // The key is rebuilt to describe the joined slot and depends on the layout made in
                // addRule. Joining periods 3-4 with 5-6 turns "ovu-1-3-2-10-2" into
                // "ovu-1-3-4-10-2": the count becomes 6 - 3 + 1 = 4, and the parts from index 4
                // on, half terms and parity, are carried over.
                const QStringList keyParts = last.value(QStringLiteral("rule_key")).split(QLatin1Char('-'));
                const QString key = QStringLiteral("ovu-") + last.value(QStringLiteral("weekday")) + QLatin1Char('-')
                                    + QString::number(lastStart) + QLatin1Char('-')
                                    + QString::number(joinedEnd - lastStart + 1) + QLatin1Char('-')
                                    + keyParts.mid(4).join(QLatin1Char('-'));
                const QStringList lines =
                    last.value(QStringLiteral("school_detail")).split(QLatin1Char('\n'))
                    + row.value(QStringLiteral("school_detail")).split(QLatin1Char('\n'));
                // The joined row replaces the last result and is what the next row is compared
                // with, so a chain such as 1-2, 3-4, 5-6 ends up as one rule.
                result.last() = withValues(last, {{QStringLiteral("end_period"), endText},
                                                  {QStringLiteral("rule_key"), key},
                                                  {QStringLiteral("school_detail"),
                                                   distinctLines(lines).join(QLatin1Char('\n'))}});
                continue;
            }
        }
        result.append(row);
    }
    return result;
}

namespace {

// What the reply's rows give, in the order first seen, and the issues of the rows left out.
struct Reading {
    QList<ImportIssue> issues;
    // The hashes have no order of their own; these lists record each key once, when it is first
    // inserted, and parse walks them to get a repeatable result.
    QStringList courseOrder;
    QHash<QString, ImportRow> courseRows;
    QStringList ruleOrder;
    // Keyed by course code, a slash and the rule key, so two courses may use the same slot without
    // meeting.
    QHash<QString, ImportRow> ruleRows;

    // n is the row's position in the reply, counted from 1.
    void issue(int n, const QString& message) { issues.append(ImportIssue(kSheet, n, kCourseColumn, message)); }
};

// One row of the reply with its course read: the lines of its timetable cell and the course.
struct SchoolRow {
    int n = 0;
    QVariant entry;
    QStringList lines;
    QString code;
    QString name;
    QString teacher;
    QString room;

    QString field(const char* key) const { return OvuCourseImport::text(member(entry, QLatin1String(key))); }
    // The cell's second line: the school's note on weeks and groups.
    QString note() const { return lines.size() >= 2 ? lines.at(1) : QString(); }
};

// Weekday, periods, half term and week parity of a row.
struct Slot {
    qint64 weekday = 0;
    qint64 first = 0;
    // Number of periods, not the last one: the slot ends at first + count - 1.
    qint64 count = 0;
    QString half;
    // "0" keeps odd weeks, "1" keeps even weeks and "2" keeps them all, as slotWeeks applies it.
    QString parity;
    bool autumn = false;
    bool winter = false;
};

// The course of a row, from its fields or else from the lines of its timetable cell.
std::optional<SchoolRow> readCourse(const QVariant& entry, int n, Reading& reading)
{
    static const QRegularExpression lineBreakTag(QStringLiteral("<br\\s*/?>"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    static const QRegularExpression seat(QStringLiteral("zwf.*$"));
    if (!isMap(entry)) {
        reading.issue(n, QStringLiteral("课程格式无法识别。"));
        return std::nullopt;
    }
    SchoolRow row;
    row.n = n;
    row.entry = entry;
    // Needs an explicit "1"; a missing or empty flag is refused just like a negative one.
    if (row.field("sfqd") != QLatin1String("1")) {
        reading.issue(n, QStringLiteral("教务尚未确认这条排课，请在学校确认后重新获取或使用手动导入。"));
        return std::nullopt;
    }
    if (row.field("sfyjskc") == QLatin1String("1")) {
        reading.issue(n, QStringLiteral("含研究生课程，本入口暂不能解析，请用手动导入。"));
        return std::nullopt;
    }
    QString cell = row.field("kcb");
    // Break tags must become line breaks before plain strips the remaining tags, or the cell would
    // collapse into one line and the fallbacks by line number below would find nothing.
    cell.replace(lineBreakTag, QStringLiteral("\n"));
    for (const QString& line : cell.split(lineBreak))
        row.lines.append(OvuCourseImport::plain(line));
    // The split gives at least one line even for an empty cell, so first() is valid here; an empty
    // name is caught by the next check.
    row.name = OvuCourseImport::normalizedName(row.field("kcmc").isEmpty() ? row.lines.first() : row.field("kcmc"));
    if (row.name.isEmpty()) {
        reading.issue(n, QStringLiteral("缺少课程名称，未跳过这条数据。"));
        return std::nullopt;
    }
    // Where a field is missing, the cell's position decides: the first line is the name, the third
    // the teacher and the fourth the room, cut off from "zwf" onwards.
    row.teacher = row.field("xm");
    if (row.teacher.isEmpty() && row.lines.size() >= 3)
        row.teacher = row.lines.at(2);
    row.room = row.field("cdmc");
    if (row.room.isEmpty() && row.lines.size() >= 4)
        row.room = trimText(QString(row.lines.at(3)).remove(seat));
    // Two code fields are tried in turn; without either, the code is derived from the normalised
    // name, so rows with the same name still meet in one course.
    row.code = row.field("kch");
    if (row.code.isEmpty())
        row.code = row.field("kcdm");
    if (row.code.isEmpty())
        row.code = nameCode(row.name);
    if (row.code.size() > 100 || row.name.size() > 300 || row.teacher.size() > 500 || row.room.size() > 500) {
        reading.issue(n, QStringLiteral("课程文字长度异常。"));
        return std::nullopt;
    }
    return row;
}

// Adds the course, or its teacher to the course already read; false when the code names another
// course.
bool addCourse(const SchoolRow& row, Reading& reading)
{
    const auto stored = reading.courseRows.constFind(row.code);
    if (stored != reading.courseRows.constEnd() && stored->value(QStringLiteral("course_name")) != row.name) {
        reading.issue(row.n, QStringLiteral("同一课程编号对应不同名称，请手动核对。"));
        return false;
    }
    // Merges the teachers of all rows of a course. The ordered set drops duplicates and makes the
    // joined text independent of row order: B followed by A gives the same text as A followed by
    // B. Splitting an empty stored value yields one empty entry, which the loop skips.
    QStringList teachers;
    if (stored != reading.courseRows.constEnd())
        teachers = stored->value(QStringLiteral("teacher")).split(QStringLiteral("、"));
    teachers.append(row.teacher);
    std::set<QString, decltype(&utf16Less)> distinct(&utf16Less);
    for (const QString& one : teachers) {
        if (!one.isEmpty())
            distinct.insert(one);
    }
    if (stored == reading.courseRows.constEnd())
        reading.courseOrder.append(row.code);
    // Replaces the stored row, so the course carries the number of the row read last. Colour is
    // left empty because it is not read from the reply.
    reading.courseRows.insert(
        row.code, ImportRow(row.n, kCourseColumns,
                            {row.code, row.name,
                             QStringList(distinct.begin(), distinct.end()).join(QStringLiteral("、")), QString()}));
    return true;
}

std::optional<Slot> readSlot(const SchoolRow& row, Reading& reading)
{
    const std::optional<qint64> weekday = decimal(row.field("xqj"));
    const std::optional<qint64> first = decimal(row.field("djj"));
    const std::optional<qint64> count = decimal(row.field("skcd"));
    // The last allowed period is 13, as first + count may be at most 14: a slot from 12 with
    // length 2 ends at 13 and passes, with length 3 it is refused.
    if (!weekday || !first || !count || *weekday < 1 || *weekday > 7 || *first < 1 || *count < 1 ||
        *first + *count > 14) {
        reading.issue(row.n, QStringLiteral("星期或上课节次无法识别。"));
        return std::nullopt;
    }
    Slot slot;
    slot.weekday = *weekday;
    slot.first = *first;
    slot.count = *count;
    slot.half = row.field("xxq");
    slot.parity = row.field("dsz");
    if (slot.half != QStringLiteral("秋") && slot.half != QStringLiteral("冬") && slot.half != QStringLiteral("秋冬")) {
        reading.issue(row.n, QStringLiteral("半学期字段无法识别：") + slot.half + QStringLiteral("。"));
        return std::nullopt;
    }
    if (slot.parity != QLatin1String("0") && slot.parity != QLatin1String("1") && slot.parity != QLatin1String("2")) {
        reading.issue(row.n, QStringLiteral("单双周字段无法识别。"));
        return std::nullopt;
    }
    // The combined value contains both characters and so sets both flags; the check above has
    // already refused anything but the three known values.
    slot.autumn = slot.half.contains(QStringLiteral("秋"));
    slot.winter = slot.half.contains(QStringLiteral("冬"));
    return slot;
}

// The teaching weeks of a slot: the school's explicit weeks, or its half terms; then the parity.
std::optional<QList<qint64>> slotWeeks(const SchoolRow& row, const Slot& slot, qint64 weekCount, Reading& reading)
{
    static const QRegularExpression weekRange(QStringLiteral("第([^{}|]+)周"));
    const QString explicitWeeks = row.field("zcd");
    // Without explicit weeks, the note is the only hint that a course departs from its half term.
    // A range in it other than "1-8", such as "1-4", is refused here, since the defaults below
    // would create sessions in the wrong weeks.
    if (explicitWeeks.isEmpty()) {
        bool special = false;
        for (auto it = weekRange.globalMatch(row.note()); it.hasNext();)
            special = special || trimText(it.next().captured(1)) != QLatin1String("1-8");
        if (special) {
            reading.issue(row.n, QStringLiteral("排课说明包含特殊周次，请用手动导入核对，未按整学期生成。"));
            return std::nullopt;
        }
    }
    QList<qint64> weeks;
    if (!explicitWeeks.isEmpty()) {
        // The week character is removed and the full-width comma made a plain one before the
        // planner reads the list, so "1-4周，6周" is read as "1-4,6".
        QString list = explicitWeeks;
        list.remove(QStringLiteral("周"));
        list.replace(QChar(0xFF0C), QLatin1Char(','));
        const std::optional<QList<qint64>> read = CourseImportPlanner::weeks(list, weekCount);
        if (!read) {
            reading.issue(row.n, QStringLiteral("具体周次无法识别，请使用手动导入。"));
            return std::nullopt;
        }
        weeks = *read;
    } else {
        // Autumn stands for weeks 1 to 8 and winter for 9 to 16. Slots on weekday 1 or 2 also get
        // week 17 if the semester is that long: with 17 weeks, weekday 2 runs from 9 to 17 and
        // weekday 3 from 9 to 16.
        if (slot.autumn) {
            for (qint64 week = 1; week <= 8; ++week)
                weeks.append(week);
        }
        if (slot.winter) {
            const qint64 last = (slot.weekday <= 2 && weekCount >= 17) ? 17 : 16;
            for (qint64 week = 9; week <= last; ++week)
                weeks.append(week);
        }
    }
    QList<qint64> kept;
    for (qint64 week : weeks) {
        // With parity "1", week 4 gives false == false and stays, while week 5 gives true == false
        // and is dropped.
        if (slot.parity == QLatin1String("2") || (week % 2 == 1) == (slot.parity == QLatin1String("0")))
            kept.append(week);
    }
    // Can only fail for explicit weeks, since the default ones are built from the same flags. It
    // looks at the weeks left after the parity filter: week 9 in an autumn-only slot is a
    // contradiction, but not if parity has already removed it.
    const bool halfMismatch =
        std::any_of(kept.cbegin(), kept.cend(), [&](qint64 week) { return week <= 8 ? !slot.autumn : !slot.winter; });
    if (halfMismatch) {
        reading.issue(row.n, QStringLiteral("具体周次与半学期不一致，请用手动导入核对。"));
        return std::nullopt;
    }
    // Happens for instance when the explicit weeks are all even but the parity asks for odd ones.
    if (kept.isEmpty()) {
        reading.issue(row.n, QStringLiteral("筛选后没有有效上课周次。"));
        return std::nullopt;
    }
    return kept;
}

// The slot as a rule row; the same slot met again must agree with the first.
void addRule(const SchoolRow& row, const Slot& slot, const QList<qint64>& weeks, Reading& reading)
{
    // The weekly hours in the note are replaced by a fixed text, so rows that differ only in that
    // number share a group and coalesce can still join them.
    static const QRegularExpression hoursPerWeek(QStringLiteral("\\|\\d+节/周"));
    const QString explicitWeeks = row.field("zcd");
    // The key holds weekday, first period, period count, the two half-term flags and parity.
    // Weekday 1, periods 3-4, autumn only, all weeks gives "ovu-1-3-2-10-2". coalesce splits the
    // key at its dashes, so the number and order of the parts must stay as they are.
    const QString ruleKey = QStringLiteral("ovu-%1-%2-%3-%4%5-%6")
                                .arg(slot.weekday)
                                .arg(slot.first)
                                .arg(slot.count)
                                .arg(slot.autumn ? 1 : 0)
                                .arg(slot.winter ? 1 : 0)
                                .arg(slot.parity);
    const QString note = row.note();
    const QString group = QString(note).replace(hoursPerWeek, QStringLiteral("|节数见节次"));
    const QString schoolWeeks =
        explicitWeeks.isEmpty()
            ? QString(QStringLiteral("教务仅提供") + slot.half + QStringLiteral("学期与单双周，特殊周次须核对"))
            : QString(QStringLiteral("教务具体周次：") + explicitWeeks);
    // The values follow kRuleColumns. The end period is inclusive: starting at 3 with 2 periods
    // gives 4.
    const ImportRow rule(row.n, kRuleColumns,
                         {row.code, ruleKey, QString::number(slot.weekday), QString::number(slot.first),
                          QString::number(slot.first + slot.count - 1), weeksText(weeks), row.room,
                          QStringLiteral("lecture"), note, group, schoolWeeks});
    const QString mapKey = row.code + QLatin1Char('/') + ruleKey;
    // A first meeting stores the rule. If weeks, room or group differ later, the earlier rule
    // stays and the new row becomes an issue. If they agree, the later row takes over with its own
    // number and note, while its place in the order does not change.
    const auto earlier = reading.ruleRows.constFind(mapKey);
    if (earlier == reading.ruleRows.constEnd()) {
        reading.ruleOrder.append(mapKey);
        reading.ruleRows.insert(mapKey, rule);
    } else if (earlier->value(QStringLiteral("weeks")) != rule.value(QStringLiteral("weeks")) ||
               earlier->value(QStringLiteral("location")) != row.room ||
               earlier->value(QStringLiteral("school_group")) != group) {
        reading.issue(row.n, QStringLiteral("同一课程时段有不同周次或教室，请手动核对，未合并丢弃。"));
    } else {
        reading.ruleRows.insert(mapKey, rule);
    }
}

// One row of the reply; a row whose slot is refused still gives its course.
void readRow(const QVariant& entry, int n, qint64 weekCount, Reading& reading)
{
    const std::optional<SchoolRow> row = readCourse(entry, n, reading);
    // A course that was refused, or whose code clashes with another name, must not leave a rule
    // behind, so reading stops before the slot.
    if (!row || !addCourse(*row, reading))
        return;
    const std::optional<Slot> slot = readSlot(*row, reading);
    if (!slot)
        return;
    const std::optional<QList<qint64>> weeks = slotWeeks(*row, *slot, weekCount, reading);
    if (weeks)
        addRule(*row, *slot, *weeks, reading);
}

// Rules of one course on one weekday whose periods and weeks overlap cannot be told apart.
void checkOverlaps(const QList<ImportRow>& joined, QList<ImportIssue>& issues)
{
    QList<QList<qint64>> joinedWeeks;
    for (const ImportRow& row : joined)
        joinedWeeks.append(weekSet(row.value(QStringLiteral("weeks")), 60));
    // Looks at each pair once and reports it on the row that comes later, so one row can receive
    // several issues. It has to run after coalesce, which has by then joined the overlaps whose
    // arrangements are the same.
    for (qsizetype b = 0; b < joined.size(); ++b) {
        const ImportRow& later = joined.at(b);
        const qint64 bStart = later.value(QStringLiteral("start_period")).toLongLong();
        const qint64 bEnd = later.value(QStringLiteral("end_period")).toLongLong();
        for (qsizetype a = 0; a < b; ++a) {
            const ImportRow& earlier = joined.at(a);
            if (earlier.value(QStringLiteral("course_code")) != later.value(QStringLiteral("course_code")) ||
                earlier.value(QStringLiteral("weekday")) != later.value(QStringLiteral("weekday")))
                continue;
            const qint64 aStart = earlier.value(QStringLiteral("start_period")).toLongLong();
            const qint64 aEnd = earlier.value(QStringLiteral("end_period")).toLongLong();
            // Both ends are inclusive, so 1-2 and 2-3 overlap in period 2 while 1-2 and 3-4 do
            // not.
            if (bEnd < aStart || aEnd < bStart)
                continue;
            const QList<qint64>& aWeeks = joinedWeeks.at(a);
            const bool shared = std::any_of(joinedWeeks.at(b).cbegin(), joinedWeeks.at(b).cend(),
                                            [&](qint64 week) { return aWeeks.contains(week); });
            if (shared)
                issues.append(ImportIssue(kSheet, later.row(), QStringLiteral("排课"),
                                          QStringLiteral("同一课程存在重叠但不能确认等价的安排，请用手动导入核对。")));
        }
    }
}

// The template information of the semester the fetch was made for.
QList<ImportRow> metaRows(const Semester& semester)
{
    // Produces the key and value rows that the workbook's information sheet would give, so that a
    // fetched draft has the same shape as one read from a file. The values come from the given
    // semester, not from the reply.
    const QStringList metaColumns{QStringLiteral("key"), QStringLiteral("value")};
    return {ImportRow(1, metaColumns, {QStringLiteral("template_type"), QStringLiteral("course")}),
            ImportRow(1, metaColumns, {QStringLiteral("template_version"), QStringLiteral("1")}),
            ImportRow(1, metaColumns, {QStringLiteral("semester_name"), semester.name()}),
            ImportRow(1, metaColumns, {QStringLiteral("week1_monday"), semester.week1Monday()}),
            ImportRow(1, metaColumns, {QStringLiteral("timezone"), semester.timezone()})};
}

} // namespace

CourseImportDraft OvuCourseImport::parse(const QVariant& reply, const Semester& semester)
{
    // Checked before any row is read, so a reply for another term throws and cannot yield a
    // partial draft. A missing year or term reads as empty and fails in the same way.
    if (text(member(reply, QStringLiteral("year"))) != QLatin1String("2026") ||
        text(member(reply, QStringLiteral("term"))) != QLatin1String("3"))
        throw FormatError(QStringLiteral("返回的学期与当前学期不一致，请重新获取。"));
    const QVariant rowsValue = member(reply, QStringLiteral("rows"));
    // Exactly 1,000 rows still pass. A missing value, or one that is not a QVariantList, is
    // refused here too.
    if (rowsValue.typeId() != QMetaType::QVariantList || rowsValue.toList().size() > 1000)
        throw FormatError(QStringLiteral("教务课表格式变化或超过 1,000 条，请使用手动导入。"));
    const QVariantList rows = rowsValue.toList();

    Reading reading;
    for (qsizetype index = 0; index < rows.size(); ++index)
        readRow(rows.at(index), int(index + 1), semester.weekCount(), reading);
    // An empty reply is an issue, not an exception: the caller still gets a draft, with no courses
    // or rules in it.
    if (rows.isEmpty())
        reading.issues.append(
            ImportIssue(kSheet, 1, kCourseColumn, QStringLiteral("当前学期没有返回课程，不会清空已有课表。")));

    QList<ImportRow> ordered;
    for (const QString& key : reading.ruleOrder)
        ordered.append(reading.ruleRows.value(key));
    // Joining comes before the overlap check; otherwise overlapping rows that can simply be merged
    // would be reported as conflicts.
    const QList<ImportRow> joined = coalesce(ordered);
    checkOverlaps(joined, reading.issues);

    QList<ImportRow> courses;
    for (const QString& code : reading.courseOrder)
        courses.append(reading.courseRows.value(code));
    // The digest covers the rows as received, before any reading, and also the exams, which are
    // not otherwise used here. A change in either one therefore gives a different file hash even
    // if the courses come out the same.
    const QString fileHash =
        stableDigest(JsonValue(JsonArray{JsonValue(qint64(2026)), JsonValue(qint64(3)), jsonOf(rowsValue),
                                         jsonOf(member(reply, QStringLiteral("exams")))}));
    return CourseImportDraft(fileHash, metaRows(semester), courses, joined, reading.issues);
}

CourseImportDraft OvuCourseImport::mapCourses(const CourseImportDraft& draft, const AcademicSnapshot& snapshot,
                                              const QString& semesterId, const QMap<QString, QString>& courseMap,
                                              std::optional<qint64> weekLimit,
                                              const QSet<QString>& preserveScheduleFor)
{
    QSet<QString> localCodes;
    // Iterating a QMap yields its values, here the local codes. Two school courses sent to one
    // local course would mix their rules, so this throws before anything is rewritten.
    for (const QString& local : courseMap) {
        if (localCodes.contains(local))
            throw FormatError(QStringLiteral("多个教务课程不能合并到同一个本机课程。"));
        localCodes.insert(local);
    }
    // A code without an entry in the map stays as it is.
    const auto mapped = [&](const QString& code) { return courseMap.value(code, code); };

    QList<ImportRow> courses;
    for (const ImportRow& row : draft.courseRows())
        courses.append(withValues(row, {{QStringLiteral("course_code"), mapped(row.value(QStringLiteral("course_code")))}}));

    QList<ImportIssue> issues = draft.issues();
    QList<ImportRow> rules;
    for (const ImportRow& row : draft.ruleRows()) {
        const QString schoolCode = row.value(QStringLiteral("course_code"));
        // The set holds school codes, so it is checked before mapping. Only the rules are left
        // out; the course row has already been added above.
        if (preserveScheduleFor.contains(schoolCode))
            continue;
        const QString code = mapped(schoolCode);
        const Course* course = nullptr;
        for (const Course& candidate : snapshot.courses()) {
            if (candidate.semesterId() == semesterId && candidate.code() == code) {
                course = &candidate;
                break;
            }
        }
        QString key = row.value(QStringLiteral("rule_key"));
        QString sessionType = row.value(QStringLiteral("session_type"));
        if (course) {
            QList<const CourseRule*> ownRules;
            for (const CourseRule& rule : snapshot.rules()) {
                if (rule.courseId() == course->id())
                    ownRules.append(&rule);
            }
            // Looks only at the rules of the matched course; null means that none of them carries
            // the key.
            const auto withKey = [&](const QString& wanted) -> const CourseRule* {
                for (const CourseRule* rule : ownRules) {
                    if (rule->ruleKey() == wanted)
                        return rule;
                }
                return nullptr;
            };
            // A stored rule with the same key wins. Only when there is none is the slot compared,
            // so that a rule entered under another key is recognised and not added a second time.
            if (!withKey(key)) {
                QList<qint64> weeks;
                // Cuts the incoming weeks at the limit before comparing. With a limit of 16,
                // incoming weeks 9 to 17 become 9 to 16 and match a stored rule with just those
                // weeks. The row itself keeps its full week list.
                for (qint64 week : weekSet(row.value(QStringLiteral("weeks")), 60)) {
                    if (!weekLimit || week <= *weekLimit)
                        weeks.append(week);
                }
                QList<const CourseRule*> candidates;
                for (const CourseRule* rule : ownRules) {
                    // Works on a sorted copy without duplicates because the lists are compared
                    // element by element; a stored 3,1,1 counts as 1,3.
                    QList<qint64> ruleWeeks = rule->weeks();
                    std::sort(ruleWeeks.begin(), ruleWeeks.end());
                    ruleWeeks.erase(std::unique(ruleWeeks.begin(), ruleWeeks.end()), ruleWeeks.end());
                    if (QString::number(rule->weekday()) == row.value(QStringLiteral("weekday"))
                        && QString::number(rule->startPeriod()) == row.value(QStringLiteral("start_period"))
                        && QString::number(rule->endPeriod()) == row.value(QStringLiteral("end_period"))
                        && ruleWeeks == weeks)
                        candidates.append(rule);
                }
                // One match hands over its key. With several there is no telling which is meant,
                // so an issue is added and the incoming key stays; with none the key also stays,
                // which marks the rule as new.
                if (candidates.size() == 1)
                    key = candidates.first()->ruleKey();
                else if (candidates.size() > 1)
                    issues.append(ImportIssue(QStringLiteral("课程对应"), row.row(), QStringLiteral("规则"),
                                              QStringLiteral("已有多个相同上课时段，请用手动导入明确规则编号。")));
            }
            // Looked up again because the key may have just changed. A known rule keeps its stored
            // session type, which the fixed "lecture" from addRule would otherwise overwrite.
            if (const CourseRule* rule = withKey(key))
                sessionType = storedText(rule->type());
        }
        rules.append(withValues(row, {{QStringLiteral("course_code"), code},
                                      {QStringLiteral("rule_key"), key},
                                      {QStringLiteral("session_type"), sessionType}}));
    }
    // The file hash is passed on unchanged, so the mapped draft still identifies the reply it came
    // from.
    return CourseImportDraft(draft.fileHash(), draft.metaRows(), courses, rules, issues);
}

QSet<QString> OvuCourseImport::scheduleReviewCourses(const CourseImportDraft& draft, const AcademicSnapshot& snapshot,
                                                     const QString& semesterId,
                                                     const QMap<QString, QString>& courseMap,
                                                     std::optional<qint64> weekLimit)
{
    QSet<QString> localCodes;
    for (const QString& local : courseMap) {
        // mapCourses would throw on the same duplicate; returning an empty set first lets this be
        // called with a mapping that is not yet valid.
        if (localCodes.contains(local))
            return {};
        localCodes.insert(local);
    }
    const CourseImportDraft mapped = mapCourses(draft, snapshot, semesterId, courseMap, weekLimit);
    QSet<QString> result;
    // Taken from the unmapped draft because the result is given in school codes, the kind
    // mapCourses expects for the schedules to preserve.
    QSet<QString> schoolCodes;
    for (const ImportRow& row : draft.courseRows())
        schoolCodes.insert(row.value(QStringLiteral("course_code")));
    for (const QString& schoolCode : schoolCodes) {
        const QString code = courseMap.value(schoolCode, schoolCode);
        const Course* course = nullptr;
        for (const Course& candidate : snapshot.courses()) {
            if (candidate.semesterId() == semesterId && candidate.code() == code) {
                course = &candidate;
                break;
            }
        }
        // A course not yet stored in this semester has no schedule that could be affected.
        if (!course)
            continue;
        QSet<QString> keys;
        for (const CourseRule& rule : snapshot.rules()) {
            if (rule.courseId() == course->id())
                keys.insert(rule.ruleKey());
        }
        // Sessions count on their own: a course without rules but with sessions still has a
        // schedule worth reviewing, while one with neither is skipped.
        const bool hasSessions = std::any_of(snapshot.sessions().cbegin(), snapshot.sessions().cend(),
                                             [&](const CourseSession& session) { return session.courseId() == course->id(); });
        if (keys.isEmpty() && !hasSessions)
            continue;
        for (const ImportRow& row : mapped.ruleRows()) {
            // After mapping, a key unknown to the stored course means that no stored rule was
            // matched to this one. A single such rule is enough to list the course.
            if (row.value(QStringLiteral("course_code")) == code && !keys.contains(row.value(QStringLiteral("rule_key")))) {
                result.insert(schoolCode);
                break;
            }
        }
    }
    return result;
}

} // namespace velorin
