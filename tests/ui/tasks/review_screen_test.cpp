// The review overview: filters, progress, order, captions and the rows kept across rebuilds.

#include "review_space.h"

#include "ui/academic/learning_editors.h"
#include "ui/tasks/review_screen.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"

#include <QComboBox>

using namespace velorin;
using namespace velorin::test;

namespace {

// Fixture that uses the overview as a person would: it picks drop-down entries by their text,
// ticks boxes by clicking, and reads the listed ids, the progress line and the empty state. The
// object names of the semester and course drop-downs carry the present choice, so they change when
// the choice does. Helpers therefore look a drop-down up by prefix on each call, and finding a
// full name such as review-course-null-c2-false proves which course is chosen.
class ReviewScreenTest : public ReviewSpaceTest {
protected:
    ReviewScreen& open()
    {
        startSpace();
        screen = inStack(new ReviewScreen(*controller, *tasks));
        return *screen;
    }

    // The drop-down whose key starts with the prefix (its key names its entries and choice).
    ElidedComboBox* box(const QString& prefix) const
    {
        for (auto* combo : stack->findChildren<ElidedComboBox*>()) {
            if (combo->objectName().startsWith(prefix))
                return combo;
        }
        ADD_FAILURE() << "no drop-down " << prefix.toStdString();
        return nullptr;
    }

    // Chooses the entry as a user does (activated), by its visible text.
    void choose(const QString& prefix, const QString& text)
    {
        ElidedComboBox* combo = box(prefix);
        // A fatal assertion leaves this helper alone, not the test that called it.
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << "no entry " << text.toStdString();
        combo->setCurrentIndex(index);
        // Setting the index from code does not send activated, which Qt reserves for a user's
        // choice, so it is sent by hand. The box should not be used afterwards, as its key may
        // have changed; ask box() again.
        Q_EMIT combo->activated(index);
        flushEvents();
    }

    QStringList entries(const QString& prefix) const
    {
        QStringList list;
        if (ElidedComboBox* combo = box(prefix)) {
            for (int i = 0; i < combo->count(); ++i)
                list.append(combo->itemText(i));
        }
        return list;
    }

    void tick(const QString& name, bool on)
    {
        auto* check = find<QCheckBox>(name);
        ASSERT_NE(check, nullptr);
        // Clicking toggles, so a box already in the wanted state is left alone. This lets a table
        // of cases set the same filter repeatedly.
        if (check->isChecked() != on)
            clickCentre(check);
        flushEvents();
    }

    QString progress() const { return textOf(QStringLiteral("review-progress")); }
    QString emptyText() const
    {
        auto* empty = find<EmptyState>(QStringLiteral("review-empty"));
        // Absent and invisible both read as "<hidden>", so a test can compare the empty state with
        // one string.
        return empty && empty->isVisible() ? empty->headline() : QStringLiteral("<hidden>");
    }

    ReviewScreen* screen = nullptr;
};

// With a course but no points, the page tells how to add one. That is a different sentence from
// the one shown when filters hide everything.
TEST_F(ReviewScreenTest, AnEmptySpaceSaysHowToAddTheFirstPoint)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    open();
    EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：尚未添加内容"));
    EXPECT_EQ(emptyText(), QStringLiteral("从“课程 → 课程学习”进入一次课，添加第一个知识点。"));
    EXPECT_TRUE(screen->shownIds().isEmpty());
    EXPECT_EQ(entries("review-semester-false-null"), QStringList({"全部学期", "2026 秋"}));
    EXPECT_EQ(entries("review-status-filter"), QStringList({"全部状态", "未复习", "复习中", "已复习"}));
}

TEST_F(ReviewScreenTest, ListsCurrentPointsByNextDateWithUndatedLast)
{
    seedReviews();
    open();
    // k4 (08-30) and k1 (09-01) are due, k2 follows, k3 has no date; archived ones are hidden.
    EXPECT_EQ(screen->shownIds(), QStringList({"k4", "k1", "k2", "k3"}));
    // k3 is reviewed and k2 in progress, so one of four gives 25%.
    EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：已复习 1 / 4 · 25% · 复习中 1"));
    EXPECT_EQ(emptyText(), QStringLiteral("<hidden>"));
    EXPECT_EQ(textOf(QStringLiteral("review-message")), QStringLiteral("<hidden>"));
}

// Three levels of ordering: next date, then session start, then position. Three points share
// 2026-09-10, so the later two levels decide among them.
TEST_F(ReviewScreenTest, TiesOnTheDateGoBySessionStartThenPosition)
{
    seedReviews();
    // Same date as k2: k7 in an earlier session, k8 in k2's session at a lower position.
    put(sessionOf("s0", "c1", 3, shanghai(2026, 9, 14, 8)));
    // Position 5 is higher than k8's 0, yet k7 comes first because its session is earlier;
    // position counts only within one session.
    put(pointOf("k7", "s0", QStringLiteral("早一次课"), 5));
    put(reviewOf("ri7", "k7", ReviewStatus::notReviewed, QStringLiteral("2026-09-10")));
    put(pointOf("k8", "s1", QStringLiteral("位置靠前"), 0));
    put(reviewOf("ri8", "k8", ReviewStatus::notReviewed, QStringLiteral("2026-09-10")));
    open();
    EXPECT_EQ(screen->shownIds(), QStringList({"k4", "k1", "k7", "k8", "k2", "k3"}));
}

// Status and due filters narrow the list, while the progress line must stay at 1 of 4 throughout,
// because it describes the chosen semester and course and not the visible rows.
TEST_F(ReviewScreenTest, StatusAndDueFiltersHideButProgressCountsTheScope)
{
    seedReviews();
    open();
    struct Case {
        const char* status;
        bool dueOnly;
        QStringList shown;
    };
    // The cases run on one page, each setting both filters over the previous ones. The last
    // combines two filters that match separately but not together: k2 is in progress but dated
    // 09-10, so it is not due on 09-01.
    const Case cases[] = {
        {"全部状态", true, {"k4", "k1"}},
        {"复习中", false, {"k2"}},
        {"已复习", false, {"k3"}},
        {"未复习", true, {"k4", "k1"}},
        {"复习中", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.dueOnly ? " due only" : ""));
        choose("review-status-filter", QString::fromUtf8(c.status));
        tick(QStringLiteral("review-due-only"), c.dueOnly);
        EXPECT_EQ(screen->shownIds(), c.shown);
        EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：已复习 1 / 4 · 25% · 复习中 1"));
        EXPECT_EQ(emptyText(), c.shown.isEmpty() ? QStringLiteral("没有符合筛选条件的知识点。")
                                                 : QStringLiteral("<hidden>"));
    }
}

// Semester and course depend on each other: choosing a semester limits the course entries and
// drops the chosen course, which might not belong to it.
TEST_F(ReviewScreenTest, ASemesterNarrowsTheCoursesAndResetsTheCourseChoice)
{
    seedReviews();
    put(term("sem-2", 1, "2027-02-22", "2027-06-27", 18, "Asia/Shanghai", std::nullopt, "2027 春"));
    put(course("c3", "ENG201", "英语", "sem-2"));
    open();
    // Courses of the later semester come first, so the 2027 one leads.
    EXPECT_EQ(entries("review-course-null-null-false"),
              QStringList({"全部课程", "英语 · ENG201 · 2027 春", "高等数学 · MATH101 · 2026 秋",
                           "大学物理 · PHY101 · 2026 秋"}));

    choose("review-course-", QStringLiteral("大学物理 · PHY101 · 2026 秋"));
    ASSERT_NE(box("review-course-null-c2-false"), nullptr);
    EXPECT_EQ(screen->shownIds(), QStringList({"k3"}));
    // Choosing a course does change the progress scope, unlike the status filter: k3 is the one
    // point of c2 and it is reviewed, so 100%.
    EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：已复习 1 / 1 · 100% · 复习中 0"));

    choose("review-semester-", QStringLiteral("2027 春"));
    ASSERT_NE(box("review-semester-false-sem-2"), nullptr);
    EXPECT_EQ(entries("review-course-sem-2-null-false"), QStringList({"全部课程", "英语 · ENG201 · 2027 春"}));
    EXPECT_TRUE(screen->shownIds().isEmpty());
    EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：尚未添加内容"));
    // The scope itself holds no points, so the hint for adding the first one appears instead of
    // the no-match text.
    EXPECT_EQ(emptyText(), QStringLiteral("从“课程 → 课程学习”进入一次课，添加第一个知识点。"));

    choose("review-semester-", QStringLiteral("2026 秋"));
    EXPECT_EQ(screen->shownIds(), QStringList({"k4", "k1", "k2", "k3"}));
    // Going back to the first semester does not bring back the earlier course choice.
    ASSERT_NE(box("review-course-sem-1-null-false"), nullptr);
}

// Switching the archived box in either direction clears both semester and course. Both are chosen
// beforehand so that the reset can be seen.
TEST_F(ReviewScreenTest, IncludingArchivedResetsTheChoicesAndMarksArchivedPoints)
{
    seedReviews();
    open();
    choose("review-semester-", QStringLiteral("2026 秋"));
    choose("review-course-", QStringLiteral("高等数学 · MATH101 · 2026 秋"));
    EXPECT_EQ(screen->shownIds(), QStringList({"k4", "k1", "k2"}));

    tick(QStringLiteral("review-include-archived"), true);
    ASSERT_NE(box("review-semester-true-null"), nullptr);
    ASSERT_NE(box("review-course-null-null-true"), nullptr);
    EXPECT_EQ(entries("review-semester-"), QStringList({"全部学期", "2026 秋", "2026 春（已归档）"}));
    EXPECT_EQ(screen->shownIds(), QStringList({"k6", "k5", "k4", "k1", "k2", "k3"}));
    // Two of six is 33.3, shown as 33%.
    EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：已复习 2 / 6 · 33% · 复习中 2"));

    const auto* archived = find<LearningContentCard>(QStringLiteral("learning-k6"));
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(findByName<QLabel>(archived, QStringLiteral("learning-caption"))->text(),
              QStringLiteral("化学 · CHEM101 · 2026 春\nS1 · 讲课 · 2026-03-02 · 已归档"));

    choose("review-semester-", QStringLiteral("2026 春（已归档）"));
    // k5 is missing here although it was listed above: it belongs to an archived course in the
    // other semester, which is itself not archived.
    EXPECT_EQ(screen->shownIds(), QStringList({"k6"}));
    tick(QStringLiteral("review-include-archived"), false);
    ASSERT_NE(box("review-semester-false-null"), nullptr);
    EXPECT_EQ(screen->shownIds(), QStringList({"k4", "k1", "k2", "k3"}));
}

// Captions take their date from the session start in the school's zone and add a cancelled mark
// where it applies.
TEST_F(ReviewScreenTest, CaptionsNameCourseSemesterAndSessionInTheSchoolZone)
{
    seedReviews();
    // 00:30 on the 17th in Shanghai is still the 16th in UTC: the caption gives the school's date.
    put(sessionOf("s-late", "c2", 4, shanghai(2026, 9, 17, 0, 30)));
    put(pointOf("k9", "s-late", QStringLiteral("深夜课"), 1));
    put(reviewOf("ri9", "k9", ReviewStatus::notReviewed));
    open();
    // A missing card gives an empty string, so the comparison fails with a readable message
    // instead of a crash.
    const auto caption = [this](const QString& id) {
        auto* card = find<LearningContentCard>(QStringLiteral("learning-") + id);
        return card ? findByName<QLabel>(card, QStringLiteral("learning-caption"))->text() : QString();
    };
    EXPECT_EQ(caption("k1"), QStringLiteral("高等数学 · MATH101 · 2026 秋\nS1 · 讲课 · 2026-09-16"));
    EXPECT_EQ(caption("k4"), QStringLiteral("高等数学 · MATH101 · 2026 秋\nS2 · 讲课 · 2026-09-23 · 已取消"));
    EXPECT_EQ(caption("k9"), QStringLiteral("大学物理 · PHY101 · 2026 秋\nS4 · 讲课 · 2026-09-17"));
}

// Changes made through the controller must reach an open page without reopening it. Cards of
// points that stay listed are reused, and those of points that leave are destroyed.
TEST_F(ReviewScreenTest, ARebuildKeepsTheCardsAndFollowsTheControllers)
{
    seedReviews();
    open();
    // The guarded pointer serves twice: its address shows that the same widget survives the first
    // change, and it turns null when the card is deleted after the second.
    QPointer<LearningContentCard> k2 = find<LearningContentCard>(QStringLiteral("learning-k2"));
    ASSERT_TRUE(k2);
    const std::optional<ReviewItem> item = controller->reviewItem(QStringLiteral("ri2"));
    ASSERT_TRUE(item);

    // Reviewed and dated later: same widget, new state, new place.
    ASSERT_TRUE(run(controller->updateReview(*item, ReviewStatus::reviewed, QStringLiteral("2026-10-01"))));
    flushEvents();
    EXPECT_EQ(find<LearningContentCard>(QStringLiteral("learning-k2")), k2.data());
    EXPECT_EQ(findByName<QLabel>(k2, QStringLiteral("learning-status"))->text(), QStringLiteral("状态：已复习"));
    // k2 moves from 09-10 to 10-01 but still has a date, so it stays ahead of the undated k3 and
    // the sequence reads as before.
    EXPECT_EQ(screen->shownIds(), QStringList({"k4", "k1", "k2", "k3"}));
    EXPECT_EQ(progress(), QStringLiteral("所选学期/课程进度：已复习 2 / 4 · 50% · 复习中 0"));

    // A course archived under a chosen course: the choice falls back to all, silently.
    choose("review-course-", QStringLiteral("高等数学 · MATH101 · 2026 秋"));
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course(QStringLiteral("c1")))));
    flushEvents();
    // The archived course is no longer among the entries, so the key is back to no course. k4, k1
    // and k2 leave with it, and k3 from the other course remains.
    ASSERT_NE(box("review-course-null-null-false"), nullptr);
    EXPECT_EQ(screen->shownIds(), QStringList({"k3"}));
    EXPECT_FALSE(k2) << "the card of a point no longer listed is removed";
}

TEST_F(ReviewScreenTest, ShowsTheAcademicControllersMessage)
{
    seedReviews();
    open();
    // The content is looked up after open() and must exist, since the optional is read without a
    // check.
    const CourseContent point = *controller->content(QStringLiteral("k1"));
    // A stale edit is refused with the controller's sentence, which the overview shows.
    const CourseContent stale(point.meta().revised(kNow).revised(kNow), point.sessionId(), point.title(),
                              point.notes(), point.position());
    EXPECT_FALSE(run(controller->deleteContent(stale)));
    flushEvents();
    EXPECT_EQ(textOf(QStringLiteral("review-message")), QStringLiteral("知识点已变化或不可编辑，请重新打开。"));
}

TEST_F(ReviewScreenTest, Screenshots)
{
    seedReviews();
    // Two actions on ri1, one current and one finished, so that the picture includes a point with
    // a review history.
    put(actionOf("a1", QStringLiteral("复习：极限"), kNow, kNow + kDay));
    put(actionOf("a2", QStringLiteral("复习：极限（第二次）"), kNow - 3 * kDay, kNow - 2 * kDay, TaskStatus::done));
    startSpace();
    auto* page = new ReviewScreen(*controller, *tasks);
    PageStack window;
    window.push(page);
    const QStringList paths = saveScreenshots(window, QStringLiteral("tasks"), QStringLiteral("review-screen"));
    EXPECT_EQ(paths.size(), 2);
}

} // namespace
