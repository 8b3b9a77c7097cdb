// The course and session learning pages on a real space: each session's review progress and the
// course's, the session-type filter, a cancelled session kept in the list, a manual single
// session, adding a knowledge point from the session page, and the notices of a missing course
// or session.

#include "academic_screens_fixture.h"

#include "ui/academic/course_learning_screen.h"
#include "ui/academic/learning_editors.h"
#include "ui/academic/session_editor.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/widgets/elided_combo_box.h"

#include <QPlainTextEdit>

using namespace velorin;
using namespace velorin::test;

namespace {

// Drives the learning pages through the real controller and reads the results back from widgets
// found by object name. Sessions and knowledge points are stored first, then a page goes into the
// stack, and the tests compare its texts, its list of ids and its enabled states. Later writes go
// through the same controller, so an open page has to follow them. Events are flushed, or a
// condition awaited, before the result of an interaction is read.
class CourseLearningTest : public AcademicScreensTest {
protected:
    // 高等数学: lectures on Mondays (periods 1–2, weeks 1–2) and a tutorial on Wednesdays
    // (period 3, weeks 1–2), written through the controller.
    void seedSessions()
    {
        seedTerm();
        put(course("c1", "MATH101", "高等数学"));
        startAll();
        // Two rules over two weeks make four sessions: Mondays 2026-09-14 and 2026-09-21,
        // Wednesdays 2026-09-16 and 2026-09-23. The tests look them up by these dates.
        for (const AcademicController::RuleEdit& edit :
             {AcademicController::RuleEdit{.courseId = "c1", .end = 2, .location = "A101", .start = 1,
                                           .type = SessionType::lecture, .weekday = 1, .weeks = weeks(1, 2)},
              AcademicController::RuleEdit{.courseId = "c1", .end = 3, .location = "B201", .start = 3,
                                           .type = SessionType::tutorial, .weekday = 3, .weeks = weeks(1, 2)}}) {
            const std::optional<SchedulePlan> plan = controller->prepareRule(edit);
            // A refused rule gives no plan; the controller's message is added to the failure so
            // the reason can be read.
            ASSERT_TRUE(plan.has_value()) << controller->message().value_or("").toStdString();
            ASSERT_TRUE(run(controller->applySchedule(*plan)));
        }
    }

    // A knowledge point of the session, left in that review status.
    void addPoint(const QString& sessionId, const QString& title, ReviewStatus status)
    {
        ASSERT_TRUE(run(controller->saveContent(sessionId, title, QString())));
        // The new point is found by its title, so titles must be unique within the session.
        // notReviewed needs no second write, which makes such a call a single save.
        for (const CourseContent& content : controller->learningContents(std::nullopt, sessionId)) {
            if (content.title() == title && status != ReviewStatus::notReviewed) {
                ASSERT_TRUE(run(controller->updateReview(*controller->reviewFor(content.id()), status, std::nullopt)));
            }
        }
    }

    // Reads the progress line inside one session's card only. Cards share the inner name
    // learn-session-progress, so the search has to start from the card, whose name carries the
    // session id.
    QString progressOf(const QString& sessionId) const
    {
        return textIn(find(QStringLiteral("learn-session-") + sessionId), "learn-session-progress");
    }
};

TEST_F(CourseLearningTest, EachSessionShowsItsProgressAndTheTypeFilterNarrowsTheList)
{
    seedSessions();
    const QString monday1 = liveSession("2026-09-14").id();
    const QString wednesday1 = liveSession("2026-09-16").id();
    const QString monday2 = liveSession("2026-09-21").id();
    const QString wednesday2 = liveSession("2026-09-23").id();
    addPoint(monday1, QStringLiteral("极限的定义"), ReviewStatus::reviewed);
    addPoint(monday1, QStringLiteral("夹逼准则"), ReviewStatus::inProgress);
    addPoint(monday1, QStringLiteral("两个重要极限"), ReviewStatus::reviewed);
    addPoint(wednesday1, QStringLiteral("习题 1.2"), ReviewStatus::notReviewed);
    // A cancelled session stays listed.
    ASSERT_TRUE(run(controller->saveSessionPatch(liveSession("2026-09-23"),
                                                 JsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")}})));

    auto* screen = inStack(new CourseLearningScreen(*controller, "c1", *tasks));
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · 课程学习"));
    EXPECT_EQ(textOf("learning-semester"), QStringLiteral("2026 秋"));
    // The course line adds up all sessions: two of four points are reviewed, 50%, and one is in
    // progress. A point in progress does not count as reviewed.
    EXPECT_EQ(textOf("learning-progress"), QStringLiteral("已复习 2 / 4 · 50% · 复习中 1"));
    EXPECT_EQ(screen->shownSessionIds(), (QStringList{monday1, wednesday1, monday2, wednesday2}));
    // Two of three is 66.7%, shown rounded as 67%.
    EXPECT_EQ(progressOf(monday1), QStringLiteral("已复习 2 / 3 · 67% · 复习中 1"));
    EXPECT_EQ(progressOf(wednesday1), QStringLiteral("已复习 0 / 1 · 0% · 复习中 0"));
    // A session without points gets a text of its own instead of a percentage, as there is nothing
    // to divide by.
    EXPECT_EQ(progressOf(monday2), QStringLiteral("尚未添加内容"));
    const QWidget* first = find(QStringLiteral("learn-session-") + monday1);
    EXPECT_EQ(textIn(first, "learn-session-title"), QStringLiteral("W1L1 · 讲课 · 2026-09-14"));
    EXPECT_EQ(textIn(first, "learn-session-time"), QStringLiteral("08:00–09:40 · 上课"));
    EXPECT_EQ(textIn(find(QStringLiteral("learn-session-") + wednesday2), "learn-session-time"),
              QStringLiteral("10:00–10:45 · 已取消"));

    struct Case {
        QString key;
        QStringList shown;
    };
    // The lab case matches no session and brings up the empty note. The last case brings all four
    // back, which the checks after the loop rely on, since they read the card of monday2.
    const QList<Case> cases{
        {QStringLiteral("tutorial"), {wednesday1, wednesday2}},
        {QStringLiteral("lab"), {}},
        {QString(), {monday1, wednesday1, monday2, wednesday2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        auto* box = find<ElidedComboBox>("learning-type-filter");
        box->setCurrentKey(c.key);
        // Qt emits activated only when a user picks an entry, not when the selection is set from
        // code, so the signal is sent by hand to stand for that choice.
        Q_EMIT box->activated(box->currentIndex());
        flushEvents();
        EXPECT_EQ(screen->shownSessionIds(), c.shown);
        EXPECT_EQ(find("learning-empty")->isVisible(), c.shown.isEmpty());
    }
    EXPECT_EQ(textOf("learning-empty"), QStringLiteral("<hidden>"));

    // One more reviewed point shows at once on the course line and the session's card.
    addPoint(monday2, QStringLiteral("连续性"), ReviewStatus::reviewed);
    flushEvents();
    // The page is not rebuilt here; it has to pick up the controller's change by itself. With the
    // new point the course goes from 2 of 4 to 3 of 5, which is 60%.
    EXPECT_EQ(progressOf(monday2), QStringLiteral("已复习 1 / 1 · 100% · 复习中 0"));
    EXPECT_EQ(textOf("learning-progress"), QStringLiteral("已复习 3 / 5 · 60% · 复习中 1"));
}

TEST_F(CourseLearningTest, TheSessionPageShowsTheSessionAndAddsKnowledgePoints)
{
    seedSessions();
    const QString monday1 = liveSession("2026-09-14").id();
    auto* learning = inStack(new CourseLearningScreen(*controller, "c1", *tasks));
    (void)learning;
    // The session page is reached through a real click on the card and not built directly, so this
    // also covers the way from one page to the other. It must end up on top of the stack.
    clickCentre(find(QStringLiteral("learn-session-") + monday1));
    flushEvents();
    auto* screen = qobject_cast<SessionLearningScreen*>(stack->top());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · W1L1"));
    EXPECT_EQ(textOf("session-identity"), QStringLiteral("2026 秋 · 讲课 · 上课"));
    EXPECT_EQ(textOf("session-when"), QStringLiteral("2026-09-14 08:00–09:40 · A101"));
    EXPECT_EQ(textOf("session-origin"), QStringLiteral("学校时区：Asia/Shanghai · 来源教学日 2026-09-14"));
    EXPECT_EQ(textOf("session-archived-note"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("session-cancelled-note"), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf("session-progress"), QStringLiteral("尚未添加内容"));
    EXPECT_TRUE(screen->shownContentIds().isEmpty());
    // "仅修改这次安排" opens the override editor on this session.
    ASSERT_TRUE(clickByName(stack.get(), "edit-session-arrangement"));
    auto* arrangement = waitForDialog<SessionEditor>();
    ASSERT_NE(arrangement, nullptr);
    // Rejected, so the session keeps its arrangement and the dialog is out of the way before the
    // next one is awaited.
    arrangement->reject();
    flushEvents();

    ASSERT_TRUE(clickByName(stack.get(), "add-content"));
    auto* editor = waitForDialog<ContentEditor>();
    ASSERT_NE(editor, nullptr);
    typeText(editor->titleEdit(), QStringLiteral("基尔霍夫电流定律"));
    submit(editor);
    // The save finishes after submit returns, so the test waits up to two seconds for the point to
    // appear before it reads the progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->shownContentIds().size() == 1; }, 2000));
    EXPECT_EQ(textOf("session-progress"), QStringLiteral("已复习 0 / 1 · 0% · 复习中 0"));
    EXPECT_NE(find(QStringLiteral("learning-") + screen->shownContentIds().first()), nullptr);

    // While the controller writes, the entry is disabled.
    bool checked = false;
    // The callback is set up before the write that triggers it. Its expectation would go unnoticed
    // if it never ran, so the checked flag proves that the busy state was reached.
    whileBusy(*controller, [&] {
        checked = true;
        EXPECT_FALSE(find("add-content")->isEnabled());
    });
    // A notReviewed point keeps this to one write. Once it is done, the button must be enabled
    // again.
    addPoint(monday1, QStringLiteral("节点电压法"), ReviewStatus::notReviewed);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(find("add-content")->isEnabled());
}

TEST_F(CourseLearningTest, CancelledManualAndMissingSessions)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    // Stored as a row and not made by a rule, so the page names it S1 instead of a week and lesson
    // such as W1L1, and gives a manual single session as its origin.
    put(manualSession("s1", "c1", 1));
    startAll();
    // One patch both cancels the session and clears its place, which the page then shows as 未设地点.
    ASSERT_TRUE(run(controller->saveSessionPatch(*controller->learningSession("s1"),
                                                 JsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")},
                                                            {QStringLiteral("location"), QString()}})));
    auto* screen = inStack(new SessionLearningScreen(*controller, "s1", *tasks));
    EXPECT_EQ(screen->title(), QStringLiteral("高等数学 · S1"));
    EXPECT_EQ(textOf("session-identity"), QStringLiteral("2026 秋 · 讲课 · 已取消"));
    EXPECT_EQ(textOf("session-when"), QStringLiteral("2026-09-16 14:00–15:00 · 未设地点"));
    EXPECT_EQ(textOf("session-origin"), QStringLiteral("学校时区：Asia/Shanghai · 手动单次课"));
    EXPECT_EQ(textOf("session-cancelled-note"), QStringLiteral("课次已取消，已有学习内容和复习状态仍保留。"));
    // A cancelled session of an unarchived course still takes knowledge points.
    EXPECT_TRUE(find("add-content")->isEnabled());

    stack.reset();
    // No session has this id. The page must still open, with a general title, a notice in place of
    // the details and its body hidden.
    inStack(new SessionLearningScreen(*controller, "nope", *tasks));
    EXPECT_EQ(qobject_cast<PageScaffold*>(stack->top())->title(), QStringLiteral("课次学习"));
    EXPECT_EQ(textOf("session-learning-missing"), QStringLiteral("课次已删除或暂时无法读取，学习记录仍保留。"));
    EXPECT_FALSE(find("session-learning-body")->isVisible());

    stack.reset();
    // The same for an unknown course: the title loses its course name and only the notice explains
    // why.
    inStack(new CourseLearningScreen(*controller, "nope", *tasks));
    EXPECT_EQ(qobject_cast<PageScaffold*>(stack->top())->title(), QStringLiteral("课程学习"));
    EXPECT_EQ(textOf("course-learning-missing"), QStringLiteral("课程暂时无法读取。"));
}

} // namespace
