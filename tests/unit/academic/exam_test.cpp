/*
 * Checks exam saving at two levels: the repository's refusals during a write, and the controller's
 * path from typed text to a stored exam. Controller edits go through prepareExam, which parses and
 * validates them without storing, then through saveExam, which takes the prepared exam with the
 * semester revision it was made for. Both levels refuse a stale exam or a changed semester with a
 * text for the user. Steps within a test build on the rows left by earlier steps.
 */
#include "support/academic/academic_controller_fixture.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// 2026-12-20 09:00 in Shanghai.
constexpr qint64 kExamStart = 1797728400000LL;

// The slot is fixed at two hours, so cases differ only in id, course, revision and deletion mark.
Exam examOf(const QString& id, const QString& courseId = "c1", qint64 revision = 1,
            std::optional<qint64> deletedAt = std::nullopt)
{
    return Exam(header(id, revision, deletedAt), courseId, "期中", "A101", "", ExamType::midterm,
                kExamStart, kExamStart + 120 * kMinute);
}

} // namespace

// The cases run in order against one database: e1 is stored at revision 1, refuses a move to c2,
// goes to revision 2, refuses revision 2 a second time and is deleted at revision 3. Reordering
// them changes the expected texts.
TEST_F(AcademicDatabaseTest, ExamWritesCheckCourseRevisionAndIdentity)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    put(course("c2", "PHYS101", "大学物理"));
    put(course("c-arch", "OLD1", "旧课", "sem-1", 1, kNow));
    const struct {
        const char* name;
        Exam exam;
        qint64 semesterRevision;
        QString expected;
    } cases[] = {
        {"new", examOf("e1"), 1, "<done>"},
        {"stale semester", examOf("e2"), 2, QStringLiteral("学期设置已变化，请重新打开考试窗口。")},
        {"archived course", examOf("e3", "c-arch"), 1,
         QStringLiteral("考试所属课程不可编辑，请检查学期或课程是否已归档。")},
        {"new at revision 2", examOf("e4", "c1", 2), 1, QStringLiteral("新考试信息无效。")},
        {"moved course", examOf("e1", "c2", 2), 1, QStringLiteral("考试的课程归属不能更改。")},
        {"edit", examOf("e1", "c1", 2), 1, "<done>"},
        {"stale edit", examOf("e1", "c1", 2), 1, QStringLiteral("记录已变化，请重新打开后重试。")},
        {"deletion", examOf("e1", "c1", 3, kNow), 1, "<done>"},
        {"deleted edited", examOf("e1", "c1", 4), 1, QStringLiteral("记录已变化，请重新打开后重试。")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stateErrorText([&] { repository.saveExam(c.exam, c.semesterRevision); }), c.expected)
            << c.name;
    }
    // The format check comes first and raises its own error.
    const Exam backwards(header("e5"), "c1", "期中", "", "", ExamType::quiz, kExamStart, kExamStart);
    EXPECT_THROW(repository.saveExam(backwards, 1), FormatError);
    // Only e1 has a row: deletion keeps it with a mark, and the refused e2 to e5 left nothing.
    EXPECT_EQ(count("SELECT count(*) FROM exams"), 1);
}

TEST_F(AcademicControllerTest, ExamsFromTypedTexts)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    start();
    const auto edit = [](QString startTime, QString endDate, QString endTime) {
        return AcademicController::ExamEdit{.courseId = "c1", .semesterRevision = 1, .title = " 期末 ",
                                            .type = ExamType::finalExam, .startDate = "2026-12-20",
                                            .startTime = startTime, .endDate = endDate,
                                            .endTime = endTime, .location = " A101 ", .notes = ""};
    };
    const std::optional<Exam> prepared = controller->prepareExam(edit("09:00", "2026-12-20", "11:00"));
    ASSERT_TRUE(prepared.has_value()) << controller->message().value_or("").toStdString();
    EXPECT_EQ(prepared->startAt(), kExamStart);
    EXPECT_EQ(prepared->endAt(), kExamStart + 120 * kMinute);
    EXPECT_EQ(prepared->title(), "期末");
    // An end of 01:00 after a start of 23:00 is accepted because the end carries the next day's
    // date.
    EXPECT_TRUE(controller->prepareExam(edit("23:00", "2026-12-21", "01:00")).has_value());

    const struct {
        AcademicController::ExamEdit edit;
        QString expected;
    } refusals[] = {
        {edit("09:00", "2026-12-20", "09:00"),
         QStringLiteral("结束时间必须晚于开始时间；跨日考试请填写正确的结束日期。")},
        {[&] { auto e = edit("09:00", "2026-12-20", "11:00"); e.title = "  "; return e; }(),
         QStringLiteral("考试名称需为 1–120 个字符。")},
        {[&] { auto e = edit("09:00", "2026-12-20", "11:00"); e.semesterRevision = 2; return e; }(),
         QStringLiteral("学期设置已变化，请重新打开考试窗口。")},
    };
    for (const auto& c : refusals) {
        EXPECT_FALSE(controller->prepareExam(c.edit).has_value());
        EXPECT_EQ(controller->message(), c.expected);
    }
    // Hours need two digits. 7:30 lies before 11:00, so the format alone causes this refusal.
    EXPECT_FALSE(controller->prepareExam(edit("7:30", "2026-12-20", "11:00")).has_value());
    EXPECT_EQ(controller->message(), QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。"));

    ASSERT_TRUE(run(controller->saveExam(*prepared, 1)));
    // The prepared exam is still a new one at revision 1, and its id is now taken, so it cannot be
    // saved twice.
    EXPECT_FALSE(run(controller->saveExam(*prepared, 1)));
    EXPECT_EQ(controller->message(), QStringLiteral("考试或学期设置已变化，请重新打开。"));
    EXPECT_EQ(controller->courseExams("c1").size(), 1);

    // A stored change of the semester refuses the save inside the transaction too.
    auto editOf = edit("13:00", "2026-12-20", "14:00");
    editOf.existing = controller->exam(prepared->id());
    const std::optional<Exam> changed = controller->prepareExam(editOf);
    ASSERT_TRUE(changed.has_value());
    // This changes the row behind the controller, whose loaded state still holds revision 1. The
    // refusal therefore carries the repository's text, not the controller's message seen above.
    db.execute("UPDATE semesters SET name='改名', revision=2 WHERE id='sem-1'");
    EXPECT_FALSE(run(controller->saveExam(*changed, 1)));
    EXPECT_EQ(controller->message(), QStringLiteral("学期设置已变化，请重新打开考试窗口。"));
    await(controller->load());

    // It starts at 09:00 like the first exam, so the order checked below is decided by the id.
    const std::optional<Exam> other = controller->prepareExam(
        [&] { auto e = edit("09:00", "2026-12-20", "10:00"); e.semesterRevision = 2; return e; }());
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(run(controller->saveExam(*other, 2)));
    QList<Exam> listed = controller->courseExams("c1");
    ASSERT_EQ(listed.size(), 2);
    EXPECT_LT(QString::compare(listed[0].id(), listed[1].id()), 0);

    ASSERT_TRUE(run(controller->deleteExam(listed[0])));
    EXPECT_EQ(controller->exams().size(), 1);
    // The deleted exam leaves exams() but stays in the snapshot.
    EXPECT_EQ(controller->snapshot().exams().size(), 2);
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    EXPECT_FALSE(run(controller->deleteExam(listed[1])));
    EXPECT_EQ(controller->message(), QStringLiteral("请先恢复学期和课程再编辑考试。"));
}
