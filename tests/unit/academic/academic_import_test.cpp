/*
 * Checks course import through AcademicController, from preparing a plan to refusing or merging
 * it, with a fake import service that records the thread it ran on. A refusal travels in two ways:
 * preparing throws to the awaiting caller, while applying returns false and, unless the controller
 * was disposed, leaves its reason in message(). The merge is checked without the fixture, by
 * calling importedSnapshot on hand-built snapshots.
 */
#include "support/academic/academic_controller_fixture.h"
#include "support/fake_course_import_service.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drops the task's result and returns the text of a VelorinError, or "<prepared>" when nothing was
// thrown, so a missing refusal shows up as a plain text mismatch. Other exception types pass
// through.
template <typename T>
QString errorText(QCoro::Task<T>&& task)
{
    try {
        await(std::move(task));
    } catch (const VelorinError& error) {
        return error.text();
    }
    return QStringLiteral("<prepared>");
}

Exam exam(const QString& id, const QString& title, qint64 revision = 1)
{
    return Exam(header(id, revision), "c1", title, "A101", "", ExamType::midterm, kNow, kNow + 7'200'000);
}

} // namespace

TEST_F(AcademicControllerTest, ImportsArePreparedOnAWorkerFromTheCurrentSnapshot)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    auto service = std::make_shared<FakeCourseImportService>(
        [](const AcademicSnapshot& snapshot, const CourseImportRequest& request) {
            // One request field switches the fake between a plan and a FormatError, so the same
            // service covers both outcomes below.
            if (request.restoreDeletedRules)
                throw FormatError(QStringLiteral("不能通过课程导入改写已有学期节次。"));
            CourseImportPlan plan;
            plan.semesterId = request.targetSemesterId.value_or(QString());
            plan.scheduleFingerprint = snapshot.scheduleFingerprint(plan.semesterId);
            plan.snapshot = snapshot;
            return plan;
        });
    imports = service;
    start();

    CourseImportRequest request;
    request.targetSemesterId = QStringLiteral("sem-1");
    QSignalSpy spy(controller.get(), &AcademicController::changed);
    const CourseImportPlan plan = await(controller->prepareImport(request));
    // The null check matters: if the service had never run, a null pointer would also differ from
    // the current thread and the next line would pass.
    EXPECT_NE(service->thread.load(), nullptr);
    EXPECT_NE(service->thread.load(), QThread::currentThread());
    EXPECT_EQ(plan.scheduleFingerprint, controller->snapshot().scheduleFingerprint("sem-1"));
    EXPECT_EQ(plan.snapshot.courses().size(), 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(controller->busy());

    request.restoreDeletedRules = true;
    EXPECT_EQ(errorText(controller->prepareImport(request)), "不能通过课程导入改写已有学期节次。");
    // A failed preparation reaches only the awaiting caller; it is not published as a controller
    // message.
    EXPECT_FALSE(controller->message().has_value());

    controller->dispose();
    EXPECT_EQ(errorText(controller->prepareImport(request)), "数据空间已关闭，请重新打开。");
    EXPECT_FALSE(run(controller->applyImport(plan, "课表.xlsx")));
    EXPECT_FALSE(controller->message().has_value());
}

TEST_F(AcademicControllerTest, ImportApplyRefusals)
{
    putTerm();
    start();
    CourseImportPlan withIssue;
    withIssue.semesterId = QStringLiteral("sem-1");
    withIssue.issues.append(ImportIssue("课程", 3, "course_code", "课程编号不能为空。"));
    CourseImportPlan foreign;
    foreign.newSemester = Semester(header("sem-9", 1, std::nullopt, kOtherUser), "春", "2027-02-22",
                                   "2027-06-30", "2027-02-22", "Asia/Shanghai", 18);

    // Refused with the reason even while another write runs.
    std::optional<bool> during;
    bool entered = false;
    QObject::connect(controller.get(), &AcademicController::changed, controller.get(), [&] {
        if (controller->busy() && !entered) {
            // Set before the nested call, because that call may emit changed again while the
            // controller is still busy and would re-enter this handler.
            entered = true;
            during = await(controller->applyImport(withIssue, "课表.xlsx"));
        }
    });
    ASSERT_TRUE(run(controller->archiveSemester(*controller->semester("sem-1"))));
    // An empty optional is not equal to false, so this also fails if the handler never ran during
    // the archive.
    EXPECT_EQ(during, false);
    EXPECT_EQ(controller->message(), "请先修正导入错误。");

    EXPECT_FALSE(run(controller->applyImport(foreign, "课表.xlsx")));
    EXPECT_EQ(controller->message(), "学期所属空间已变化，请重新获取。");
}

TEST(AcademicImportSnapshotTest, TakesThePlansStateWithCurrentLearningDataAndMergedExams)
{
    const AcademicSnapshot current({term()}, fourPeriods(), {course("c1", "MATH101", "高等数学")},
                                   {page("p1", "c1")}, {}, {}, {}, {attachment("a1", "p1")},
                                   {knowledgePoint("k1", "s1")}, {}, {exam("e1", "期中"), exam("e2", "小测")});
    CourseImportPlan plan;
    // The plan's snapshot has no pages, attachments, contents or exams. Taking it over whole would
    // lose the current ones, so the merge must draw those from the current state.
    plan.snapshot = AcademicSnapshot({term()}, fourPeriods(),
                                     {course("c1", "MATH101", "高等数学"), course("c2", "PHYS101", "大学物理")},
                                     {}, {rule("r1", "c2", 1, {1})}, {}, {}, {}, {}, {}, {});
    plan.newPages = {page("p2", "c2")};
    plan.examChanges = {ImportChange<Exam>{exam("e1", "期中"), exam("e1", "期中考试", 2)},
                        ImportChange<Exam>{std::nullopt, exam("e3", "期末")}};
    const AcademicSnapshot after = AcademicController::importedSnapshot(current, plan);
    EXPECT_EQ(after.courses().size(), 2);
    EXPECT_EQ(after.rules().size(), 1);
    ASSERT_EQ(after.pages().size(), 2);
    EXPECT_EQ(after.pages()[1].id(), "p2");
    EXPECT_EQ(after.attachments().size(), 1);
    EXPECT_EQ(after.contents().size(), 1);
    QStringList exams;
    for (const Exam& e : after.exams())
        exams.append(e.id() + u':' + e.title());
    // The edited e1 leaves its old place and lands behind the untouched e2, then e3, which has no
    // earlier state, is added: e1, e2 becomes e2, e1, e3.
    EXPECT_EQ(exams, (QStringList{"e2:小测", "e1:期中考试", "e3:期末"}));
}
