/*
 * Checks how the school's exam list becomes exam rows, how each row is given a default course and
 * target, and how the chosen rows are merged into stored exams. One list entry yields a mid-term
 * row and a final row, in that order, which is why later tests read rows.at(1) for the final.
 * OvuExamSelection works on the parsed result and a snapshot and fills maps keyed by row key,
 * which a caller may change before selected() is passed to merge. The marker text ties these steps
 * together: it opens the detail stored in the notes, feeds the derived exam id and lets a later
 * import recognise the exam.
 */
#include "domain/imports/ovu_exam_import.h"
#include "domain/imports/ovu_exam_selection.h"

#include "ovu_rows.h"
#include "platform/errors.h"
#include "support/academic/academic_builders.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace velorin::test {
namespace {

const QString kSelection = QStringLiteral("(2026-2027-1)-MATH101-01");

// The three qz fields belong to the mid-term and are empty, so by default just the final has a
// time, room and seat. Fields passed in replace the defaults key by key.
QVariantMap examEntry(const QVariantMap& fields = {})
{
    QVariantMap entry{{"xkkh", kSelection},
                      {"kcmc", "高等数学"},
                      {"qzkssj", ""},
                      {"qzjsmc", ""},
                      {"qzzwxh", ""},
                      {"kssj", "2026-12-28 08:00-10:00"},
                      {"jsmc", "东1-101"},
                      {"zwxh", "12"}};
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

// The course rows stay empty, so the exam list and its state are the only things a test varies.
QVariantMap examReply(const QVariantList& exams, const QString& state = QStringLiteral("ok"))
{
    QVariantMap map = reply({}, exams);
    map.insert("examState", state);
    return map;
}

// Returns a pointer into the result's own list, valid while that result lives and its rows are not
// changed, or null when no row has the key.
const OvuExamRow* rowOf(const OvuExamResult& result, const QString& key)
{
    for (const OvuExamRow& row : result.rows) {
        if (row.key == key)
            return &row;
    }
    return nullptr;
}

// Date separators, dashes, brackets and a weekday may vary, but the text must name one real date,
// a start and a later end. Anything else gives no value instead of a guess.
TEST(OvuExamImportTest, TimeTextsInEachDocumentedForm)
{
    const std::pair<qint64, qint64> friday{shanghai(2026, 11, 20, 8), shanghai(2026, 11, 20, 10)};
    // 08:00 in Shanghai is midnight UTC of the same day, so the start must be a whole number of
    // days. This checks the shanghai helper independently of the parser.
    EXPECT_EQ(friday.first, daysFromCivil(2026, 11, 20) * kMsPerDay);
    struct Case {
        const char* text;
        std::optional<std::pair<qint64, qint64>> times;
    };
    // A weekday in the text is compared with the date: 2026-11-20 is a Friday, so 周日 and 周天 are
    // refused even though the rest is valid. Equal start and end times are refused as well as
    // reversed ones.
    const Case cases[] = {
        {"2026-11-20 08:00-10:00", friday},
        {"2026年11月20日（周五）08:00~10:00", friday},
        {"2026年11月20日 星期五 (08:00至10:00)", friday},
        {"2026/11/20(周五)8:00—10:00", friday},
        {"2026.11.20 08:00 ～ 10:00", friday},
        {"  2026-11-20 08:00–10:00  ", friday},
        {"2026-11-20 19:30-21:15",
         std::pair{shanghai(2026, 11, 20, 19, 30), shanghai(2026, 11, 20, 21, 15)}},
        {"2026-11-20（周日）08:00-10:00", std::nullopt},
        {"2026-11-20 周天 08:00-10:00", std::nullopt},
        {"2026-11-20 24:00-25:00", std::nullopt},
        {"2026-11-20 08:60-10:00", std::nullopt},
        {"2026-11-20 10:00-08:00", std::nullopt},
        {"2026-11-20 08:00-08:00", std::nullopt},
        {"2026-02-30 08:00-10:00", std::nullopt},
        {"2026-13-01 08:00-10:00", std::nullopt},
        {"2026-11-20 08:00", std::nullopt},
        {"待定", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OvuExamImport::parseTime(QString::fromUtf8(c.text)), c.times) << c.text;
}

// A list that could not be fetched must differ from one that is empty. The first gives no rows and
// asks the user to fetch again; the second says that the existing exams are kept.
TEST(OvuExamImportTest, ExamListsThatWereNotFetchedChangeNoExam)
{
    const QString notFetched = QStringLiteral("考试信息未成功获取；本次不变更考试，请稍后重新获取。");
    QVariantList full;
    // Each entry gets its own xkkh, because repeats of one selection would be folded. 5,000
    // entries then give 10,000 rows, and the one appended below makes 5,001, which is refused as a
    // whole.
    for (int i = 0; i < 5000; ++i)
        full.append(examEntry({{QStringLiteral("xkkh"), QString(kSelection + QString::number(i))}}));
    const OvuExamResult read = OvuExamImport::parse(examReply(full));
    EXPECT_EQ(read.rows.size(), 10'000);
    EXPECT_TRUE(read.notices.isEmpty());

    full.append(examEntry());
    QVariantMap noList = examReply({});
    noList.insert("exams", "[]");
    // The size and format states carry a valid entry, which must still yield no rows: the state
    // overrides the list. The other answers are the oversized list, a text in place of the list,
    // and no reply at all.
    for (const QVariant& answer : {QVariant(examReply(full)), QVariant(examReply({examEntry()}, "size")),
                                  QVariant(examReply({examEntry()}, "format")), QVariant(noList), QVariant()}) {
        const OvuExamResult result = OvuExamImport::parse(answer);
        EXPECT_TRUE(result.rows.isEmpty());
        EXPECT_EQ(result.notices, QStringList{notFetched});
    }
    EXPECT_EQ(OvuExamImport::parse(examReply({})).notices,
              QStringList{QStringLiteral("教务当前没有返回考试安排；保留已有考试。")});
}

// Ten entries go in. Three are malformed and one belongs to another term, which leaves six with
// two rows each, so 12 rows. A kept row with a problem still appears, so that it can be shown. The
// entry without xkkh gets a key from its position, counted from 1: missing-10-final.
TEST(OvuExamImportTest, RowsCarryTheirProblems)
{
    const OvuExamResult result = OvuExamImport::parse(examReply({
        examEntry(),
        examEntry({{"xkkh", "(2025-2026-2)-MATH101-01"}}),
        examEntry({{"xkkh", "MATH101-01"}}),
        examEntry({{"xkkh", "(2026-2027-1)-PHYS-01"}, {"kssj", "2027-01-16 08:00-10:00"}}),
        examEntry({{"xkkh", "(2026-2027-1)-CHEM-01"}, {"jsmc", QString(121, QLatin1Char('r'))}}),
        examEntry({{"xkkh", "(2026-2027-1)-ART-01"}, {"kcmc", ""}}),
        QStringLiteral("不是对象"),
        examEntry({{"jsmc", QVariantList{"东1-101"}}}),
        examEntry({{"zwxh", QString(4097, QLatin1Char('9'))}}),
        examEntry({{"xkkh", ""}}),
    }));
    // Malformed entries are reported first, by position, and the count of other terms comes last
    // although that entry was second. Length is judged at two levels: a seat of 4,097 characters
    // discards the entry, while a room of 121 characters keeps the row with a problem.
    EXPECT_EQ(result.notices, (QStringList{QStringLiteral("第 7 条考试格式异常，未导入。"),
                                           QStringLiteral("第 8 条考试格式异常，未导入。"),
                                           QStringLiteral("第 9 条考试格式异常，未导入。"),
                                           QStringLiteral("已忽略 1 条其他学期考试。")}));
    const OvuExamRow* final = rowOf(result, kSelection + "/final");
    ASSERT_TRUE(final);
    EXPECT_TRUE(final->usable());
    EXPECT_EQ(final->start, shanghai(2026, 12, 28, 8));
    EXPECT_EQ(final->marker(), QStringLiteral("教务来源：澜岫大学本科 · ") + kSelection + QStringLiteral(" · 期末考试"));
    // The detail is the marker, a line break and the school's values. A blank value is written as
    // 未公布, as the mid-term shows.
    EXPECT_EQ(final->detail(), final->marker() + QStringLiteral("\n教务记录：2026-12-28 08:00-10:00 · 东1-101 · 座位12"));
    const OvuExamRow* midterm = rowOf(result, kSelection + "/midterm");
    ASSERT_TRUE(midterm);
    EXPECT_EQ(midterm->problem, QStringLiteral("日期或起止时间未明确，不生成考试"));
    EXPECT_EQ(midterm->detail(), midterm->marker() + QStringLiteral("\n教务记录：时间未公布 · 地点未公布 · 座位未公布"));

    EXPECT_EQ(rowOf(result, "MATH101-01/final")->problem, QStringLiteral("无法确认所属学期"));
    EXPECT_EQ(rowOf(result, "(2026-2027-1)-PHYS-01/final")->problem, QStringLiteral("考试日期超出当前学期，需手动核对"));
    EXPECT_EQ(rowOf(result, "(2026-2027-1)-CHEM-01/final")->problem, QStringLiteral("考试字段过长，需手动核对"));
    EXPECT_EQ(rowOf(result, "(2026-2027-1)-ART-01/final")->problem, QStringLiteral("课程名称缺失"));
    EXPECT_EQ(rowOf(result, "missing-10-final")->problem, QStringLiteral("无法确认所属学期"));
    EXPECT_EQ(result.rows.size(), 12);
}

// Four entries name two selections, so four rows remain. The exact repeat is harmless, but the
// different room makes the final contradictory: both rooms are listed, a problem is set and the
// start is cleared, so the row has no time left to import.
TEST(OvuExamImportTest, ContradictoryRepeatsAreNeverImported)
{
    const OvuExamResult result = OvuExamImport::parse(
        examReply({examEntry(), examEntry(), examEntry({{"jsmc", "西2-202"}}), examEntry({{"xkkh", "(2026-2027-1)-B"}})}));
    ASSERT_EQ(result.rows.size(), 4);
    const OvuExamRow& final = result.rows.at(1);
    EXPECT_EQ(final.key, kSelection + "/final");
    EXPECT_EQ(final.room, QStringLiteral("东1-101 / 西2-202"));
    EXPECT_EQ(final.problem, QStringLiteral("同一考试返回矛盾信息，未合并导入"));
    EXPECT_FALSE(final.start);
}

// The id is computed from the semester and the marker, so the same exam gets the same id on each
// import. The literal value protects ids already stored: rewording the marker or changing the
// hashed name would make earlier imports unrecognisable by id.
TEST(OvuExamImportTest, IdentityIsTheUrlNamespaceUuidV5)
{
    const QString marker = QStringLiteral("教务来源：澜岫大学本科 · ") + kSelection + QStringLiteral(" · 期末考试");
    EXPECT_EQ(OvuExamImport::identity("sem-1", marker), QStringLiteral("98683252-9457-56d4-9e8e-5c9b46008cc5"));
    EXPECT_NE(OvuExamImport::identity("sem-2", marker), OvuExamImport::identity("sem-1", marker));
}

// The course 高等数学 (MATH-L) of the 16-week semester with the given exams.
class OvuExamSelectionTest : public ::testing::Test {
protected:
    // The exam belongs to c-1, the mathematics course, at revision 1. Its title and room differ
    // from the school's, so a match cannot come from them.
    static Exam exam(const QString& id, qint64 start, qint64 end, const QString& notes = QString(),
                     ExamType type = ExamType::finalExam, std::optional<qint64> deletedAt = std::nullopt)
    {
        return Exam(header(id, 1, deletedAt), "c-1", "期末", "旧教室", notes, type, start, end);
    }

    // A second course is present, so a default course has to be found by name and cannot simply be
    // the one that exists.
    AcademicSnapshot withExams(const QList<Exam>& exams) const
    {
        AcademicSnapshot::Changes changes;
        changes.exams = exams;
        return snapshotOf({course("c-1", "MATH-L", "高等数学"), course("c-2", "PHYS-L", "大学物理")}, {})
            .copyWith(changes);
    }

    OvuExamSelection select(const AcademicSnapshot& snapshot) const
    {
        return OvuExamSelection(snapshot, "sem-1", result, {{"MATH-L", "高等数学"}, {"PHYS-L", "大学物理"}});
    }

    // A key missing from the map yields an empty string, which differs from a deliberate kSkip.
    QString finalTarget(const OvuExamSelection& selection) const
    {
        return selection.targets.value(kSelection + "/final");
    }

    // One entry gives a mid-term without a time at index 0 and a usable final at index 1. The
    // start and end below repeat the final's times, so a test can build a local exam that matches
    // exactly or is off by one millisecond.
    OvuExamResult result = OvuExamImport::parse(examReply({examEntry()}));
    qint64 start = shanghai(2026, 12, 28, 8);
    qint64 end = shanghai(2026, 12, 28, 10);
    FakeClock clock{kNow};
};

// A default target is an existing exam just when the link is clear: equal times or the school's
// marker in the notes. In doubt the row is skipped and a notice quotes the school's text, so the
// user can decide.
TEST_F(OvuExamSelectionTest, AKeptExamIsNeverOverwrittenByDefault)
{
    // No local exam: a new one; the mid-term without a time stays out.
    const OvuExamSelection fresh = select(withExams({}));
    EXPECT_EQ(fresh.courses.value(kSelection + "/final"), "MATH-L");
    EXPECT_EQ(finalTarget(fresh), OvuExamSelection::kNew);
    EXPECT_EQ(fresh.targets.value(kSelection + "/midterm"), OvuExamSelection::kSkip);
    ASSERT_EQ(fresh.selected().size(), 1);
    EXPECT_FALSE(fresh.selected().first().targetExamId);
    EXPECT_EQ(fresh.notices(), QStringList{QStringLiteral("高等数学 · 期中考试：日期或起止时间未明确，不生成考试。"
                                                          "教务原文：未公布；地点：；座位：")});

    // A manual exam at the school's times is updated; at other times it is kept.
    EXPECT_EQ(finalTarget(select(withExams({exam("mine", start, end)}))), "mine");
    // One millisecond of difference in the end is enough to count the exam as the user's own, so
    // it is kept.
    const OvuExamSelection kept = select(withExams({exam("mine", start, end + 1)}));
    EXPECT_EQ(finalTarget(kept), OvuExamSelection::kSkip);
    EXPECT_TRUE(kept.selected().isEmpty());
    EXPECT_TRUE(kept.notices().contains(QStringLiteral("高等数学 · 期末考试：本次保留原考试，未选入导入。"
                                                       "教务原文：2026-12-28 08:00-10:00；地点：东1-101；座位：12")));
    // A kept exam with the marker line is the school's own: it follows the school.
    const QString marker = result.rows.at(1).marker();
    // The marker is found although the user's own note stands above it, and it outweighs the
    // differing end time.
    EXPECT_EQ(finalTarget(select(withExams({exam("mine", start, end + 1, "我的笔记\n" + marker)}))), "mine");
    // A deleted one is never written to, nor are several candidates chosen between.
    EXPECT_EQ(finalTarget(select(withExams({exam("gone", start, end, {}, ExamType::finalExam, 5)}))),
              OvuExamSelection::kSkip);
    EXPECT_EQ(finalTarget(select(withExams({exam("a", start, end), exam("b", start, end)}))), OvuExamSelection::kSkip);

    // The user may still choose the kept exam; its notes keep what was there.
    OvuExamSelection chosen = kept;
    chosen.targets.insert(kSelection + "/final", "mine");
    // Merging appends the school's detail after a blank line and leaves the user's note in place.
    // The end moves back to the school's time and the revision goes from 1 to 2.
    const QList<ImportChange<Exam>> changes =
        OvuExamImport::merge(withExams({exam("mine", start, end + 1, "带计算器")}), "sem-1", chosen.selected(), clock);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().after.id(), "mine");
    EXPECT_EQ(changes.first().after.notes(), QStringLiteral("带计算器\n\n") + result.rows.at(1).detail());
    EXPECT_EQ(changes.first().after.endAt(), end);
    EXPECT_EQ(changes.first().after.meta().revision(), 2);
}

// The first import creates the exam under the derived id. The second finds it, targets it instead
// of creating another, and yields no change because no value differs. Without this, repeated
// imports would pile up copies or raise revisions for nothing.
TEST_F(OvuExamSelectionTest, ReimportingFindsTheDerivedIdAndChangesNothing)
{
    const QList<ImportChange<Exam>> created = OvuExamImport::merge(withExams({}), "sem-1", select(withExams({})).selected(), clock);
    ASSERT_EQ(created.size(), 1);
    const Exam& made = created.first().after;
    EXPECT_EQ(made.id(), OvuExamImport::identity("sem-1", result.rows.at(1).marker()));
    EXPECT_EQ(made.title(), QStringLiteral("高等数学 · 期末考试"));
    EXPECT_EQ(made.location(), QStringLiteral("东1-101"));
    EXPECT_EQ(made.notes(), result.rows.at(1).detail());
    EXPECT_EQ(made.meta().userId(), kUser);

    const AcademicSnapshot after = withExams({made});
    const OvuExamSelection again = select(after);
    EXPECT_EQ(finalTarget(again), made.id());
    EXPECT_FALSE(again.canCreate(result.rows.at(1)));
    EXPECT_TRUE(OvuExamImport::merge(after, "sem-1", again.selected(), clock).isEmpty());
}

// Names are compared without outer blanks, so both codes fit 高等数学. No course is chosen, the stored
// code stays empty and the exam is skipped, instead of being attached to whichever course came
// first.
TEST_F(OvuExamSelectionTest, AmbiguousCourseNamesLeaveTheExamOut)
{
    const OvuExamSelection selection(withExams({}), "sem-1", result, {{"MATH-L", "高等数学"}, {"MATH-2", " 高等数学 "}});
    EXPECT_EQ(selection.courses.value(kSelection + "/final"), QString());
    EXPECT_EQ(finalTarget(selection), OvuExamSelection::kSkip);
    EXPECT_TRUE(selection.selected().isEmpty());
}

// The list handed to merge may be older than the snapshot, so merge checks it again and throws
// before returning any change.
TEST_F(OvuExamSelectionTest, MergeRefusesRepeatedOrStaleInputs)
{
    const SchoolExamInput input{result.rows.at(1).marker(), "MATH-L", "东1-101", result.rows.at(1).detail(),
                                ExamType::finalExam, start, end, std::nullopt};
    // Each variant differs in one respect so that it reaches its own check. otherTarget has a
    // different marker, which gets it past the repeated-exam check, and then collides with
    // sameTarget on "mine". The mid-term input points at "mine", which is a final exam.
    SchoolExamInput other = input;
    other.marker += "2";
    SchoolExamInput sameTarget = input;
    sameTarget.targetExamId = "mine";
    SchoolExamInput otherTarget = other;
    otherTarget.targetExamId = "mine";
    SchoolExamInput noCourse = input;
    noCourse.courseCode = "GONE";
    SchoolExamInput midterm = sameTarget;
    midterm.type = ExamType::midterm;
    struct Case {
        QList<SchoolExamInput> inputs;
        QString message;
    };
    const Case cases[] = {
        {{input, input}, QStringLiteral("同一教务考试不能重复导入。")},
        {{sameTarget, otherTarget}, QStringLiteral("多条教务考试不能覆盖同一考试。")},
        {{noCourse}, QStringLiteral("考试对应课程已变化，请重新预览。")},
        {{midterm}, QStringLiteral("已有考试归属已变化或已删除，请保留原资料并重新核对。")},
    };
    const AcademicSnapshot snapshot = withExams({exam("mine", start, end)});
    for (const Case& c : cases) {
        try {
            OvuExamImport::merge(snapshot, "sem-1", c.inputs, clock);
            // ADD_FAILURE records the missing exception and lets the loop go on, so one broken
            // check does not hide the remaining cases.
            ADD_FAILURE() << c.message.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), c.message);
        }
    }
    // A target id that is not in the snapshot is refused too; the exam is not quietly created as a
    // new one.
    SchoolExamInput missing = input;
    missing.targetExamId = "nowhere";
    EXPECT_THROW(OvuExamImport::merge(snapshot, "sem-1", {missing}, clock), FormatError);
}

} // namespace
} // namespace velorin::test
