/*
 * Parses the fixed date and clock texts of the academic domain and checks semesters and exams
 * against their rules. The parsers answer none for bad text, and the semester check builds on
 * them, comparing dates as millisecond instants and clock times as minutes after midnight.
 * Failures are reported in two ways: the semester check returns its message, while the exam check
 * and the day number throw a FormatError. The order of the tests decides which message the user
 * sees.
 */
#include "domain/academic/academic_validation.h"

#include "platform/civil_date.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/zone_database.h"

#include <algorithm>

namespace velorin {

namespace {

// The value of count ASCII digits from position, or -1.
int number(const QString& text, int position, int count)
{
    int value = 0;
    // The text must hold at least position + count characters; both parsers check the exact length
    // before calling.
    for (int i = position; i < position + count; ++i) {
        const char16_t c = text[i].unicode();
        // Signs, spaces and digits of other scripts all fail here, so a result of 0 or more means
        // that every character was an ASCII digit.
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Century years are leap years just when divisible by 400: 2000 is one, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so it must be 1 to 12. The caller's chain of
    // conditions tests the month before it reaches this call.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

QString periodText(qint64 number, const char16_t* rest)
{
    return QStringLiteral("第 ") + QString::number(number) + QString::fromUtf16(rest);
}

} // namespace

qint64 AcademicValidation::dayNumber(const QString& text)
{
    const std::optional<qint64> parsed = parseDate(text);
    if (!parsed)
        throw FormatError(QStringLiteral("请填写有效日期，格式为 YYYY-MM-DD。"));
    return floorDays(*parsed);
}

std::optional<qint64> AcademicValidation::parseDate(const QString& text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    // A month or day out of range would roll over into another date: refused.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return daysFromCivil(year, month, day) * kMsPerDay;
}

std::optional<int> AcademicValidation::minutes(const QString& text)
{
    if (text.size() != 5 || text[2] != u':')
        return std::nullopt;
    const int hours = number(text, 0, 2);
    const int mins = number(text, 3, 2);
    if (hours < 0 || hours > 23 || mins < 0 || mins > 59)
        return std::nullopt;
    // "08:30" gives 8 * 60 + 30 = 510.
    return hours * 60 + mins;
}

QStringList AcademicValidation::timezones() { return ZoneDatabase::names(); }

std::optional<QString> AcademicValidation::semester(const QString& name, const QString& startDate,
                                                    const QString& endDate,
                                                    const QString& week1Monday, qint64 weekCount,
                                                    const QString& timezone,
                                                    const QList<PeriodInput>& periods)
{
    if (trimText(name).isEmpty())
        return QStringLiteral("请填写学期名称。");
    const std::optional<qint64> start = parseDate(startDate);
    const std::optional<qint64> end = parseDate(endDate);
    const std::optional<qint64> monday = parseDate(week1Monday);
    if (!start || !end || !monday)
        return QStringLiteral("请填写有效日期，格式为 YYYY-MM-DD。");
    if (*end < *start)
        return QStringLiteral("学期结束日期不能早于开始日期。");
    if (isoWeekday(floorDays(*monday)) != 1)
        return QStringLiteral("第一教学周的基准日必须是周一。");
    if (*monday > *start)
        return QStringLiteral("第一教学周周一不能晚于学期开始日期。");
    if (weekCount < 1 || weekCount > 60)
        return QStringLiteral("教学周数需为 1–60。");
    // The teaching weeks end just before this instant. With a first Monday of 2024-09-02 and a
    // count of 1, a start on 2024-09-08 passes and one on 2024-09-09 is refused. The semester's
    // end is not compared with the week count.
    if (*start >= *monday + weekCount * 7 * kMsPerDay)
        return QStringLiteral("学期开始日期已超出所设置的教学周范围。");
    if (!ZoneDatabase::contains(timezone))
        return QStringLiteral("时区无效，请选择 IANA 时区，例如 Asia/Shanghai。");

    // The periods may arrive in any order. Sorting a copy by number lets each be compared with the
    // one before it, and puts equal numbers side by side in their given order.
    QList<PeriodInput> sorted = periods;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PeriodInput& a, const PeriodInput& b) { return a.number < b.number; });
    QList<qint64> seen;
    // Below every possible minute, so the first period cannot count as overlapping, even one
    // starting at 00:00.
    int previousEnd = -1;
    for (const PeriodInput& period : sorted) {
        if (period.number < 1 || period.number > 99)
            return QStringLiteral("节次编号需为 1–99。");
        if (seen.contains(period.number))
            return periodText(period.number, u" 节重复，请使用不同编号。");
        seen.append(period.number);
        const std::optional<int> from = minutes(period.start);
        const std::optional<int> to = minutes(period.end);
        if (!from || !to)
            return periodText(period.number, u" 节时间格式应为 HH:mm（24 小时制）。");
        // Both times belong to the same day, so a period running past midnight is refused.
        if (*from >= *to)
            return periodText(period.number, u" 节结束时间须晚于开始时间。");
        // A period may start at the very minute the previous one ends: 08:45 after 08:45 passes,
        // 08:44 does not.
        if (*from < previousEnd)
            return periodText(period.number, u" 节与前一节重叠或时间顺序颠倒。");
        previousEnd = *to;
    }
    return std::nullopt;
}

void ExamValidation::check(const Exam& exam)
{
    // The blank test ignores outer spaces, but the length is that of the untrimmed title, counted
    // in UTF-16 units.
    if (trimText(exam.title()).isEmpty() || exam.title().size() > 120)
        throw FormatError(QStringLiteral("考试名称需为 1–120 个字符。"));
    if (exam.location().size() > 120 || exam.notes().size() > 2000)
        throw FormatError(QStringLiteral("地点最多 120 个字符，备注最多 2,000 个字符。"));
    if (exam.endAt() <= exam.startAt())
        throw FormatError(QStringLiteral("结束时间必须晚于开始时间；跨日考试请填写正确的结束日期。"));
}

} // namespace velorin
