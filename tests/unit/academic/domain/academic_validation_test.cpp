/*
 * Checks the rules for semester, exam, date and clock-time input, including the exact message a
 * user gets for each refusal. The semester tests begin with a valid SemesterInput, change a few
 * fields and compare the returned text, with "<valid>" standing for no error. Exam checks report
 * through a FormatError instead, which a small helper turns into the same kind of text. Where an
 * input breaks several rules, the expected text also fixes which rule is tested first.
 */
#include "domain/academic/academic_validation.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velorin;

namespace {

// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr qint64 kDay = 86'400'000;

// The defaults form a complete valid semester, so a test names only the fields it breaks.
// 2026-09-14 is a Monday and serves as both start and week-1 Monday; the two periods touch at
// 08:45 without overlapping.
struct SemesterInput {
    QString name = QStringLiteral("2026 秋");
    QString start = QStringLiteral("2026-09-14");
    QString end = QStringLiteral("2027-01-10");
    QString monday = QStringLiteral("2026-09-14");
    qint64 weeks = 16;
    QString zone = QStringLiteral("Asia/Shanghai");
    QList<PeriodInput> periods = {{1, "08:00", "08:45"}, {2, "08:45", "09:30"}};

    // The validator returns no value on success; mapping that to a visible marker lets valid and
    // refused inputs share one string comparison.
    QString check() const
    {
        return AcademicValidation::semester(name, start, end, monday, weeks, zone, periods)
            .value_or(QStringLiteral("<valid>"));
    }
};

// Builds the numbered start of the period messages; the caller's text supplies its own leading
// space.
QString period(int number, const char* rest) { return "第 " + QString::number(number) + rest; }

} // namespace

// Results are milliseconds since 1970-01-01 at UTC midnight, negative before it. The table covers
// the leap rule (2000 has a February 29, 1900 has not), years 0000 and 9999, and strictness of
// form: missing zeros, outer spaces, a time part, slashes and full-width digits are refused and
// not repaired.
TEST(ParseDateTest, AcceptsRealDatesInTheExactForm)
{
    struct Case {
        const char* text;
        std::optional<qint64> instant;
    };
    const Case cases[] = {
        {"1970-01-01", 0},
        {"2028-02-29", 1835395200000LL},
        {"2026-09-14", 1789344000000LL},
        {"0000-01-01", -62167219200000LL},
        {"9999-12-31", 253402214400000LL},
        {"2000-02-29", 951782400000LL},
        {"2026-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"2026-04-31", std::nullopt},
        {"2026-00-10", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-01-00", std::nullopt},
        {"2026-9-14", std::nullopt},
        {"2026-09-14 ", std::nullopt},
        {" 2026-09-14", std::nullopt},
        {"2026-09-14T00:00", std::nullopt},
        {"2026/09/14", std::nullopt},
        {"２０２６-09-14", std::nullopt},
        {"", std::nullopt},
    };
    // Decoded as UTF-8 so that the full-width digits reach the parser as real characters.
    for (const Case& c : cases)
        EXPECT_EQ(AcademicValidation::parseDate(QString::fromUtf8(c.text)), c.instant) << c.text;
}

// The value is minutes since midnight: 08:05 gives 8 * 60 + 5 = 485, and 23:59 gives the largest,
// 1439. 24:00 is refused, so a period cannot end at midnight in that notation.
TEST(MinutesTest, AcceptsOnlyHourColonMinute)
{
    struct Case {
        const char* text;
        std::optional<int> minutes;
    };
    const Case cases[] = {
        {"00:00", 0},           {"23:59", 1439},        {"08:05", 485},
        {"24:00", std::nullopt}, {"7:05", std::nullopt}, {"08:5", std::nullopt},
        {"08:60", std::nullopt}, {"08:00:00", std::nullopt}, {" 08:00", std::nullopt},
        {"08-00", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AcademicValidation::minutes(c.text), c.minutes) << c.text;
}

// Only one message comes back, so the order of the checks is part of the behaviour and is tested
// through inputs with two faults.
TEST(SemesterValidationTest, ReportsTheFirstBrokenRule)
{
    const SemesterInput valid;
    EXPECT_EQ(valid.check(), "<valid>");

    struct Case {
        const char* what;
        SemesterInput input;
        QString text;
    };
    // Each call starts from fresh defaults, so no case inherits a change from another.
    auto with = [](auto change) {
        SemesterInput input;
        change(input);
        return input;
    };
    // Ideographic spaces and U+FEFF count as blank in a name. With Monday 2026-09-07 and one week,
    // teaching ends on 2026-09-13, so the start on the 14th falls outside. Periods are checked in
    // number order, not list order: number 0 is reported before period 3 with its broken times,
    // and period 2 at 08:40 collides with period 1 ending at 08:45 although it is listed first.
    const Case cases[] = {
        {"empty name wins over bad dates",
         with([](SemesterInput& s) { s.name = "\u3000 \uFEFF"; s.start = "x"; }), "请填写学期名称。"},
        {"bad date", with([](SemesterInput& s) { s.monday = "2026-9-14"; }),
         "请填写有效日期，格式为 YYYY-MM-DD。"},
        {"end before start", with([](SemesterInput& s) { s.end = "2026-09-13"; }),
         "学期结束日期不能早于开始日期。"},
        {"monday not a monday, with a bad week count too",
         with([](SemesterInput& s) { s.monday = "2026-09-15"; s.start = "2026-09-15"; s.weeks = 0; }),
         "第一教学周的基准日必须是周一。"},
        {"monday after start", with([](SemesterInput& s) { s.monday = "2026-09-21"; }),
         "第一教学周周一不能晚于学期开始日期。"},
        {"0 weeks", with([](SemesterInput& s) { s.weeks = 0; }), "教学周数需为 1–60。"},
        {"61 weeks", with([](SemesterInput& s) { s.weeks = 61; }), "教学周数需为 1–60。"},
        {"start outside the teaching weeks",
         with([](SemesterInput& s) { s.monday = "2026-09-07"; s.weeks = 1; }),
         "学期开始日期已超出所设置的教学周范围。"},
        {"lower-case zone", with([](SemesterInput& s) { s.zone = "asia/shanghai"; }),
         "时区无效，请选择 IANA 时区，例如 Asia/Shanghai。"},
        {"bare UTC", with([](SemesterInput& s) { s.zone = "UTC"; }),
         "时区无效，请选择 IANA 时区，例如 Asia/Shanghai。"},
        {"number 0 reported first",
         with([](SemesterInput& s) { s.periods = {{3, "x", "y"}, {0, "08:00", "09:00"}}; }),
         "节次编号需为 1–99。"},
        {"number 100 after lower periods pass",
         with([](SemesterInput& s) { s.periods = {{100, "08:00", "09:00"}, {1, "07:00", "07:45"}}; }),
         "节次编号需为 1–99。"},
        {"duplicate after the first passed",
         with([](SemesterInput& s) { s.periods = {{3, "08:00", "08:45"}, {3, "09:00", "09:45"}}; }),
         period(3, " 节重复，请使用不同编号。")},
        {"time form", with([](SemesterInput& s) { s.periods = {{4, "8:00", "08:45"}}; }),
         period(4, " 节时间格式应为 HH:mm（24 小时制）。")},
        {"empty end time", with([](SemesterInput& s) { s.periods = {{4, "08:00", ""}}; }),
         period(4, " 节时间格式应为 HH:mm（24 小时制）。")},
        {"end not after start", with([](SemesterInput& s) { s.periods = {{5, "08:00", "08:00"}}; }),
         period(5, " 节结束时间须晚于开始时间。")},
        {"overlap, sorted by number first",
         with([](SemesterInput& s) { s.periods = {{2, "08:40", "09:30"}, {1, "08:00", "08:45"}}; }),
         period(2, " 节与前一节重叠或时间顺序颠倒。")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.input.check(), c.text) << c.what;

    // These sit just inside the limits: a one-day semester, two weeks that reach the start date, 1
    // and 60 weeks, unsorted periods that touch, and no periods at all. With one week the
    // semester's end lies far beyond the teaching weeks, so only its start has to fall within
    // them.
    const SemesterInput edgesPass[] = {
        with([](SemesterInput& s) { s.end = s.start; }),
        with([](SemesterInput& s) { s.monday = "2026-09-07"; s.weeks = 2; }),
        with([](SemesterInput& s) { s.weeks = 1; }),
        with([](SemesterInput& s) { s.weeks = 60; }),
        with([](SemesterInput& s) { s.zone = "Etc/UTC"; }),
        with([](SemesterInput& s) { s.periods = {{2, "08:45", "09:30"}, {1, "08:00", "08:45"}}; }),
        with([](SemesterInput& s) { s.periods = {}; }),
    };
    for (const SemesterInput& input : edgesPass)
        EXPECT_EQ(input.check(), "<valid>");
}

TEST(ExamValidationTest, ChecksTitleLimitsAndTimes)
{
    auto exam = [](QString title, QString location, QString notes, qint64 start, qint64 end) {
        return Exam(RecordMeta("exam-1", 0, 0, 1, std::nullopt), "course-1", std::move(title),
                    std::move(location), std::move(notes), ExamType::midterm, start, end);
    };
    // Catches FormatError alone; an exception of another type escapes and fails the test.
    auto refusal = [](const Exam& e) -> QString {
        try {
            ExamValidation::check(e);
        } catch (const FormatError& error) {
            return error.text();
        }
        return "<valid>";
    };
    const QString titleText = "考试名称需为 1–120 个字符。";
    const QString limitsText = "地点最多 120 个字符，备注最多 2,000 个字符。";
    const QString timeText = "结束时间必须晚于开始时间；跨日考试请填写正确的结束日期。";
    EXPECT_EQ(refusal(exam(QString(120, u'考'), "", "", 0, kDay)), "<valid>");
    EXPECT_EQ(refusal(exam(QString(121, u'考'), "", "", 0, kDay)), titleText);
    // The title is 121 characters with its outer spaces and 119 without, so the refusal shows that
    // length is counted untrimmed. The next line shows that a title of blanks is refused even
    // though it is short.
    EXPECT_EQ(refusal(exam(" " + QString(119, u'x') + " ", "", "", 0, kDay)), titleText);
    EXPECT_EQ(refusal(exam("\u3000  ", "", "", 0, kDay)), titleText);
    EXPECT_EQ(refusal(exam("期中", QString(120, u'a'), QString(2000, u'b'), 0, kDay)), "<valid>");
    EXPECT_EQ(refusal(exam("期中", QString(121, u'a'), "", 0, kDay)), limitsText);
    EXPECT_EQ(refusal(exam("期中", "", QString(2001, u'b'), 0, kDay)), limitsText);
    // Equal times are refused along with reversed ones, while an exam spanning three days passes:
    // there is no upper limit at that length.
    EXPECT_EQ(refusal(exam("期中", "", "", 5, 5)), timeText);
    EXPECT_EQ(refusal(exam("期中", "", "", 5, 4)), timeText);
    EXPECT_EQ(refusal(exam("期中", "", "", 0, 3 * kDay)), "<valid>");
}
