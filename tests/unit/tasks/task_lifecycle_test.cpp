/*
 * Checks the rules that decide whether a task's academic source is usable and whether the task
 * counts as archived, and the field checks made on review actions. The snapshot tests write any
 * extra records first, then take a snapshot from an academic controller and pass it, with a task
 * built in memory, to TaskLifecycle or ReviewActionRules. The tasks are never stored, so the
 * outcome depends on the task's own fields and the snapshot. The validation test needs no
 * database: it turns a thrown StateError into its text and compares that with the expected
 * message.
 */
#include "task_fixture.h"

#include "domain/tasks/task_lifecycle.h"

namespace velorin::test {
namespace {

class TaskLifecycleTest : public TaskSpaceTest {
protected:
    void SetUp() override
    {
        TaskSpaceTest::SetUp();
        seedSpace();
    }
};

// Rebuilds the task from its row map with another user_id; an empty owner is written as a null
// value. The attached assignment instance is passed on separately, so it keeps its own owner while
// the task's owner changes.
VeloTask withOwner(const VeloTask& task, std::optional<QString> owner)
{
    RowMap row = task.toMap();
    row.insert(QStringLiteral("user_id"), owner ? QVariant(*owner) : QVariant());
    return VeloTask::fromMap(row, task.assignment());
}

TEST_F(TaskLifecycleTest, SourcesDecideAvailabilityAndArchiveByKindOfTask)
{
    put(knowledgePoint("k-gone", "s1"));
    // The knowledge point is stored live and then marked deleted by SQL, which leaves rv-gone as a
    // live review item under a deleted parent. These writes must precede the snapshot taken below.
    db.execute(QStringLiteral("UPDATE course_contents SET deleted_at=?, revision=2 WHERE id='k-gone'"), {kNow});
    put(reviewItem("rv-gone", "k-gone"));
    const AcademicSnapshot& academics = start().loadedSnapshot();

    struct Case {
        const char* name;
        VeloTask task;
        bool available;
        bool archived;
    };
    // Unavailable and archived are separate answers, and no row expects both to be true. Archived
    // or deleted-semester courses give false/true, while foreign, unknown or mismatched sources
    // give false/false. Study tasks without an instance stay true/false even under c-arch, but
    // attaching an instance makes such a task follow the assignment rules. For the review action
    // on rv1 under c-arch, the archive answer follows the task's own course.
    const Case cases[] = {
        {"plain task", plainTodo("t"), true, false},
        {"study task of an archived course stays plain", plainTodo("t", "c-arch"), true, false},
        {"study task of a deleted-semester course stays plain", plainTodo("t", "c-gone"), true, false},
        {"assignment of a live course", assignmentTask("t"), true, false},
        {"assignment of an archived course", assignmentTask("t", "c-arch"), false, true},
        {"assignment in an archived semester", assignmentTask("t", "c-old"), false, true},
        {"assignment whose semester was deleted", assignmentTask("t", "c-gone"), false, true},
        {"assignment of another owner's course", assignmentTask("t", "c-other"), false, false},
        {"assignment of an unknown course", assignmentTask("t", "c-none"), false, false},
        {"assignment with its instance", assignmentTask("t", "c1", instanceOf("i", "c1", "t")), true, false},
        {"instance pointing at another task", assignmentTask("t", "c1", instanceOf("i", "c1", "t2")), false, false},
        {"instance of another course", assignmentTask("t", "c1", instanceOf("i", "c-arch", "t")), false, false},
        {"deleted instance", assignmentTask("t", "c1", instanceOf("i", "c1", "t", kNow)), false, false},
        {"instance of another owner", assignmentTask("t", "c1", instanceOf("i", "c1", "t", std::nullopt, kOtherUser)),
         false, false},
        {"study task with an instance is an assignment",
         plainTodo("t", "c1").withAssignment(instanceOf("i", "c1", "t")), true, false},
        {"task owned by somebody else", withOwner(assignmentTask("t"), kOtherUser), false, false},
        {"review action", reviewTask("t"), true, false},
        {"review action under another course", reviewTask("t", "rv1", "c-arch"), false, true},
        {"review action whose knowledge point was deleted", reviewTask("t", "rv-gone"), false, false},
        {"review action of an unknown item", reviewTask("t", "rv-none"), false, false},
        {"review action of another owner", withOwner(reviewTask("t"), kOtherUser), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaskLifecycle::sourceAvailable(academics, c.task), c.available) << c.name;
        EXPECT_EQ(TaskLifecycle::isArchived(academics, c.task), c.archived) << c.name;
    }
}

TEST_F(TaskLifecycleTest, ArchivedCourseOfTheReviewChainMakesTheActionUnavailable)
{
    put(manualSession("s-arch", "c-arch", 1));
    put(knowledgePoint("k-arch", "s-arch"));
    put(reviewItem("rv-arch", "k-arch"));
    const AcademicSnapshot& academics = start().loadedSnapshot();
    // The task names c-arch, the same course its review item leads to through k-arch and s-arch.
    // The refusal therefore comes from the archived course and not from a course mismatch.
    const VeloTask task = reviewTask("t", "rv-arch", "c-arch");
    EXPECT_FALSE(TaskLifecycle::sourceAvailable(academics, task));
    EXPECT_TRUE(TaskLifecycle::isArchived(academics, task));
}

TEST_F(TaskLifecycleTest, ForeignRecordInTheReviewChainMakesTheActionUnavailable)
{
    put(knowledgePoint("k2", "s1"));
    // Only the review item belongs to the other user; its knowledge point k2 is written as usual.
    // One foreign link is enough to make the source unavailable, while a task with no review link
    // passes the same rule.
    asOtherOwner([&] { put(reviewItem("rv-x", "k2", 1, std::nullopt, "2026-09-20", kOtherUser)); });
    const AcademicSnapshot& academics = start().loadedSnapshot();
    EXPECT_FALSE(ReviewActionRules::sourceAvailable(academics, reviewTask("t", "rv-x")));
    EXPECT_TRUE(ReviewActionRules::sourceAvailable(academics, reviewTask("t", "rv1")));
    EXPECT_TRUE(ReviewActionRules::sourceAvailable(academics, plainTodo("t")));
}

TEST_F(TaskLifecycleTest, BeforeTheAcademicLoadOnlyPlainTasksAreAvailable)
{
    // This controller is built here and not started, so its snapshot holds no loaded academics.
    // Linked tasks are then unavailable but not archived, because an unknown course is no proof of
    // an archived one.
    AcademicController controller(repository, store, kUser, clock, ids);
    const AcademicSnapshot& academics = controller.loadedSnapshot();
    EXPECT_TRUE(TaskLifecycle::sourceAvailable(academics, plainTodo("t", "c1")));
    EXPECT_FALSE(TaskLifecycle::sourceAvailable(academics, assignmentTask("t")));
    EXPECT_FALSE(TaskLifecycle::sourceAvailable(academics, reviewTask("t")));
    EXPECT_FALSE(TaskLifecycle::isArchived(academics, assignmentTask("t", "c-arch")));
}

// A review action with its times moved relative to the window [kNow, kNow + 7 days).
VeloTask timedReview(std::optional<qint64> start, std::optional<qint64> end, std::optional<qint64> due,
                     TaskCategory category = TaskCategory::study,
                     std::optional<qint64> from = kNow, std::optional<qint64> until = kNow + 7 * kDay,
                     std::optional<QString> reviewId = QStringLiteral("rv1"))
{
    // The constructor takes due before start and end, unlike this helper, which takes start, end,
    // due. The defaults give a valid link and window, so a test removes a part by passing
    // std::nullopt explicitly.
    return VeloTask(QStringLiteral("t"), QStringLiteral("复习"), QString(), category, TaskStatus::todo,
                    due, start, end, kNow, kNow, std::nullopt, kUser, QStringLiteral("c1"), 1,
                    std::nullopt, std::nullopt, std::move(reviewId), from, until);
}

// Returns the message of the StateError, or "<done>" when validation passes. Other exception types
// are not caught and fail the test.
QString validationText(const VeloTask& task)
{
    try {
        ReviewActionRules::validate(task);
    } catch (const StateError& error) {
        return error.text();
    }
    return QStringLiteral("<done>");
}

TEST(ReviewActionRulesTest, ValidateChecksLinkWindowAndTimesInOrder)
{
    const QString onlyReview = QStringLiteral("只有复习行动可以设置待办显示窗口。");
    const QString window = QStringLiteral("复习行动需要完整的显示窗口，结束必须晚于开始。");
    const QString inside = QStringLiteral("执行时间和截止时间需在显示窗口内；可先延长窗口再改期。");
    // Must equal the default window end in timedReview, or the boundary rows below would no longer
    // sit on the boundary.
    const qint64 until = kNow + 7 * kDay;
    const VeloTask withInstance =
        timedReview(std::nullopt, std::nullopt, std::nullopt).withAssignment(instanceOf("i", "c1", "t"));
    const VeloTask noCourse = VeloTask::fromMap(
        [&] {
            RowMap row = timedReview(std::nullopt, std::nullopt, std::nullopt).toMap();
            row.insert(QStringLiteral("course_id"), QVariant());
            return row;
        }());
    struct Case {
        const char* name;
        VeloTask task;
        QString expected;
    };
    // The start must lie in [kNow, until), but an end or due time may equal until: an end at until
    // passes and one at until + 1 is refused. A task without a review link is refused for having
    // even one window bound. The last row breaks both the category and the time rule and expects
    // the window message, which fixes the order of the checks.
    const Case cases[] = {
        {"plain task", plainTodo("t"), "<done>"},
        {"plain task with only an end of window",
         timedReview(std::nullopt, std::nullopt, std::nullopt, TaskCategory::study, std::nullopt, until, std::nullopt),
         onlyReview},
        {"plain task with only a start of window",
         timedReview(std::nullopt, std::nullopt, std::nullopt, TaskCategory::study, kNow, std::nullopt, std::nullopt),
         onlyReview},
        {"complete review action", timedReview(kNow, kNow + kHour, until), "<done>"},
        {"personal category", timedReview(std::nullopt, std::nullopt, std::nullopt, TaskCategory::personal), window},
        {"missing window start",
         timedReview(std::nullopt, std::nullopt, std::nullopt, TaskCategory::study, std::nullopt), window},
        {"empty window", timedReview(std::nullopt, std::nullopt, std::nullopt, TaskCategory::study, kNow, kNow),
         window},
        {"with an assignment instance", withInstance, window},
        {"without a course", noCourse, window},
        {"start before the window", timedReview(kNow - 1, std::nullopt, std::nullopt), inside},
        {"start at the window's end", timedReview(until, std::nullopt, std::nullopt), inside},
        {"end without start", timedReview(std::nullopt, kNow + kHour, std::nullopt), inside},
        {"end equal to start", timedReview(kNow, kNow, std::nullopt), inside},
        {"end at the window's end", timedReview(kNow, until, std::nullopt), "<done>"},
        {"end after the window", timedReview(kNow, until + 1, std::nullopt), inside},
        {"due at the window's end", timedReview(std::nullopt, std::nullopt, until), "<done>"},
        {"due at the window's start", timedReview(std::nullopt, std::nullopt, kNow), "<done>"},
        {"due before the window", timedReview(std::nullopt, std::nullopt, kNow - 1), inside},
        {"personal category outside the window",
         timedReview(kNow - 1, std::nullopt, std::nullopt, TaskCategory::personal), window},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validationText(c.task), c.expected) << c.name;
}

} // namespace
} // namespace velorin::test
