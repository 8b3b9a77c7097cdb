// The task page's lists: each view with every filter and the search, the course drop-down and its
// repair when a course goes away, and the empty states.

#include "home_fixture.h"

#include "ui/widgets/choice_chips.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/segmented_switch.h"

#include <QPushButton>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Seeds one fixed set of tasks and drives the page as a user would; each helper flushes events
// last, so the checks after it see the settled page. The members are public because the step
// lambdas in the tests reach them through a HomeFiltersTest reference, and a class derived from
// it, as TEST_F makes, may not use protected members that way.
class HomeFiltersTest : public HomeTest {
public:
    // Monday 2026-09-14 10:00: a due today, b on Wednesday, c next Monday, d yesterday (Sunday,
    // last week), e without due time and in progress, f cancelled, g done an hour ago, h done
    // two days ago; courses c1 and c2 of sem-1 and the archived c-old.
    void seed()
    {
        // The semester goes in before the courses, which refer to it by the id sem-1.
        putSemester();
        putCourse("c1", "MATH101", "高等数学");
        putCourse("c2", "ENG101", "大学英语");
        putCourse("c-old", "PHY101", "大学物理", "sem-1", kHomeNow - kHomeDay);
        putTask(task("a", QStringLiteral("写实验报告"), shanghai(2026, 9, 14, 18, 0), TaskStatus::todo,
                     TaskCategory::study, QStringLiteral("c1"), QStringLiteral("物理实验第三组")));
        // With today on Monday the 14th, the week filter must keep a and b, drop d on Sunday the
        // 13th and drop c on Monday the 21st. These dates sit on both sides of the week's edges,
        // so moving them weakens that case.
        putTask(task("b", QStringLiteral("英语作文"), shanghai(2026, 9, 16, 12, 0), TaskStatus::todo,
                     TaskCategory::assignment, QStringLiteral("c2")));
        putTask(task("c", QStringLiteral("社团招新"), shanghai(2026, 9, 21, 9, 0), TaskStatus::todo, TaskCategory::club));
        putTask(task("d", QStringLiteral("还图书馆的书"), shanghai(2026, 9, 13, 20, 0), TaskStatus::todo,
                     TaskCategory::personal));
        putTask(task("e", QStringLiteral("整理笔记"), std::nullopt, TaskStatus::doing, TaskCategory::study));
        putTask(task("f", QStringLiteral("报名四级"), std::nullopt, TaskStatus::cancelled, TaskCategory::administrative));
        // No completion time is passed: task() fills in one hour before kHomeNow for a done task.
        VeloTask g = task("g", QStringLiteral("跑步"), std::nullopt, TaskStatus::done, TaskCategory::personal);
        putTask(g);
        // Built with the constructor because task() would give it the same completion time as g.
        // Two days against one hour is what makes the expected order g, h definite.
        putTask(VeloTask("h", QStringLiteral("背单词"), QString(), TaskCategory::study, TaskStatus::done, std::nullopt,
                         std::nullopt, std::nullopt, kHomeNow - 3 * kHomeDay, kHomeNow - 2 * kHomeDay,
                         kHomeNow - 2 * kHomeDay, std::nullopt, QStringLiteral("c1"), 2));
        reload();
    }

    void click(const QString& name)
    {
        // A failed ASSERT leaves only this helper, not the test that called it: the failure is
        // recorded and the caller's next line still runs.
        ASSERT_TRUE(clickByName(window.get(), name)) << name.toStdString();
        flushEvents();
    }
    void chooseCourse(const QString& id)
    {
        auto* combo = find<ElidedComboBox>("home-course-filter");
        ASSERT_NE(combo, nullptr);
        // An empty id finds the entry for all courses, so the same helper also clears the filter.
        const int index = combo->findData(id);
        ASSERT_GE(index, 0) << id.toStdString();
        combo->setCurrentIndex(index);
        // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex, so
        // the signal is sent by hand to stand for the user's choice.
        Q_EMIT combo->activated(index);
        flushEvents();
    }
    void search(const QString& text)
    {
        // Clearing first makes the typed text replace an earlier search instead of being added to
        // it.
        page().searchField()->clear();
        typeText(page().searchField(), text);
        flushEvents();
    }
};

TEST_F(HomeFiltersTest, EveryFilterAndTheSearchNarrowTheList)
{
    seed();
    show();
    using Step = std::function<void(HomeFiltersTest&)>;
    const auto nothing = [](HomeFiltersTest&) {};
    // Each row gives the section to open (0 is today, 1 the task list), the action to take there,
    // and the ids expected in list order. The order counts as much as the content, since the lists
    // are compared whole.
    const struct {
        const char* name;
        int section;
        Step step;
        QStringList expected;
    } cases[] = {
        {"today: due before tomorrow, overdue first", 0, nothing, {"d", "a"}},
        {"today and search", 0, [](HomeFiltersTest& t) { t.search(QStringLiteral("报告")); }, {"a"}},
        {"today and category", 0, [](HomeFiltersTest& t) { t.click("category-personal"); }, {"d"}},
        {"all: open tasks by due time, undated last", 1, nothing, {"d", "a", "b", "c", "e"}},
        {"category", 1, [](HomeFiltersTest& t) { t.click("category-study"); }, {"a", "e"}},
        {"category assignment", 1, [](HomeFiltersTest& t) { t.click("category-assignment"); }, {"b"}},
        {"status in progress", 1, [](HomeFiltersTest& t) { t.click("status-doing"); }, {"e"}},
        {"status to do", 1, [](HomeFiltersTest& t) { t.click("status-todo"); }, {"d", "a", "b", "c"}},
        {"status cancelled", 1, [](HomeFiltersTest& t) { t.click("status-cancelled"); }, {"f"}},
        {"due this week", 1, [](HomeFiltersTest& t) { t.click("due-week"); }, {"a", "b"}},
        {"due overdue", 1, [](HomeFiltersTest& t) { t.click("due-overdue"); }, {"d"}},
        {"no due time", 1, [](HomeFiltersTest& t) { t.click("due-noDue"); }, {"e"}},
        {"course", 1, [](HomeFiltersTest& t) { t.chooseCourse(QStringLiteral("c1")); }, {"a"}},
        {"course and back to all courses", 1,
         [](HomeFiltersTest& t) {
             // Picks a course first, so that the return to the empty id has a filter to remove;
             // all five open tasks must come back.
             t.chooseCourse(QStringLiteral("c2"));
             t.chooseCourse(QString());
         },
         {"d", "a", "b", "c", "e"}},
        {"search in the notes", 1, [](HomeFiltersTest& t) { t.search(QStringLiteral("物理实验")); }, {"a"}},
        {"search with surrounding and ideographic spaces", 1,
         [](HomeFiltersTest& t) { t.search(QStringLiteral(" \t报告\u3000\u3000")); }, {"a"}},
        {"search of ideographic spaces only finds everything", 1,
         [](HomeFiltersTest& t) { t.search(QStringLiteral("\u3000 \u3000")); }, {"d", "a", "b", "c", "e"}},
        {"filters combine", 1,
         [](HomeFiltersTest& t) {
             // Study alone leaves a and e; of these only e has no due time. f has none either, but
             // it is cancelled and belongs to another category.
             t.click("category-study");
             t.click("due-noDue");
         },
         {"e"}},
        {"completed: most recent first", 1, [](HomeFiltersTest& t) { t.click("view-completed"); }, {"g", "h"}},
        {"completed by course", 1,
         [](HomeFiltersTest& t) {
             // Of the two completed tasks only h is linked to c1; g has no course.
             t.click("view-completed");
             t.chooseCourse(QStringLiteral("c1"));
         },
         {"h"}},
        {"completed keeps category and search, drops the status", 1,
         [](HomeFiltersTest& t) {
             // The status is picked before the switch on purpose: had cancelled survived it, no
             // completed task could match. The category does survive and leaves g, as h is a study
             // task.
             t.click("status-cancelled");
             t.click("category-personal");
             t.click("view-completed");
         },
         {"g"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one window, so the table relies on navigate() to start without the
        // previous case's filters, even within the same section. The third case shows it: with the
        // search 报告 still set, d would not be listed.
        home->navigate(c.section);
        flushEvents();
        c.step(*this);
        EXPECT_EQ(listed(), c.expected);
        // The count label is checked against the same expectation, so it has to follow the
        // filtered list and not the total.
        EXPECT_EQ(text("home-list-count"), QString::number(c.expected.size()));
        EXPECT_TRUE(shown("home-task-list"));
        EXPECT_FALSE(shown("home-empty"));
    }
}

TEST_F(HomeFiltersTest, ChipsShowTheChosenFilterAndSwitchingViewsResetsStatusAndDue)
{
    seed();
    show();
    home->navigate(1);
    click("status-cancelled");
    click("due-overdue");
    click("category-club");
    search(QStringLiteral("社团"));
    click("view-completed");
    // The status is an optional, and unset means no status was picked; the chips show that as the
    // key "open", as checked further down.
    EXPECT_FALSE(page().filters().status);
    EXPECT_EQ(page().filters().due, TaskFilter::all);
    // Category and search stay across the switch.
    EXPECT_EQ(page().filters().category, TaskCategory::club);
    EXPECT_EQ(page().searchField()->text(), QStringLiteral("社团"));
    click("view-all");
    EXPECT_EQ(find<ChoiceChips>("home-status-filter")->currentKey(), QStringLiteral("open"));
    EXPECT_EQ(find<ChoiceChips>("home-due-filter")->currentKey(), QStringLiteral("all"));
    EXPECT_EQ(find<ChoiceChips>("home-category-filter")->currentKey(), QStringLiteral("club"));
    // Only c is a club task with 社团 in its title. It is due on the 21st, so it would be missing if
    // the overdue filter had outlived the switch.
    EXPECT_EQ(listed(), QStringList({"c"}));

    // Tapping the chosen chip keeps it; "全部分类" clears the category.
    click("category-club");
    EXPECT_EQ(page().filters().category, TaskCategory::club);
    click("category-all");
    // The chip for all categories is stored as no value, not as a category of its own.
    EXPECT_FALSE(page().filters().category);

    // The clear button shows only with text, and empties the search.
    auto* clear = page().searchField()->clearButton();
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(clear->toolTip(), QStringLiteral("清除搜索"));
    QTest::mouseClick(clear, Qt::LeftButton);
    flushEvents();
    EXPECT_TRUE(page().searchField()->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    // All five open tasks return, which shows that no filter from the earlier steps is left behind
    // once the search is empty.
    EXPECT_EQ(listed(), QStringList({"d", "a", "b", "c", "e"}));
}

TEST_F(HomeFiltersTest, CourseDropDownListsLiveCoursesWithTheirLabels)
{
    show();
    // No course: no drop-down.
    EXPECT_FALSE(shown("home-course-filter"));
    // Seeding after the window is shown makes the open page take up the courses from reload(); the
    // drop-down has to appear without the screen being built again.
    seed();
    auto* combo = find<ElidedComboBox>("home-course-filter");
    ASSERT_TRUE(shown("home-course-filter"));
    QStringList labels;
    for (int i = 0; i < combo->count(); ++i)
        labels.append(combo->itemText(i));
    // In the snapshot's order, archived courses included.
    EXPECT_EQ(labels, QStringList({QStringLiteral("全部课程与未关联任务"), QStringLiteral("大学英语 · ENG101 · 2026 秋"),
                                   QStringLiteral("高等数学 · MATH101 · 2026 秋"),
                                   QStringLiteral("大学物理 · PHY101 · 2026 秋（已归档）")}));
    // Index 0 is the entry for all courses: the arrival of courses must not select one.
    EXPECT_EQ(combo->currentIndex(), 0);
    // The caption is looked up among the children of the widget around the combo box, so this
    // check needs the two to stay in one common parent.
    auto* field = combo->parentWidget();
    auto* caption = field->findChild<QLabel*>();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), QStringLiteral("按课程筛选"));
}

TEST_F(HomeFiltersTest, ACourseFilterWhoseCourseWentAwayIsClearedOnceTheCoursesAreRead)
{
    seed();
    show();
    home->navigate(1);
    chooseCourse(QStringLiteral("c2"));
    EXPECT_EQ(listed(), QStringList({"b"}));

    // Writes straight to the database, past the controllers, so the page cannot know of the
    // deletion yet. The row stays and is only marked by deleted_at.
    db().execute(QStringLiteral("UPDATE courses SET deleted_at = ?, updated_at = ?, revision = revision + 1 "
                                "WHERE id = 'c2'"),
                 {kHomeNow, kHomeNow});
    // The filter holds until the academic data is read again.
    home->rebuild();
    // A rebuild alone must not drop the filter, because it still works on the courses read before
    // the deletion.
    EXPECT_EQ(page().filters().courseId, QStringLiteral("c2"));
    await(academic().load());
    flushEvents();
    EXPECT_FALSE(page().filters().courseId);
    auto* combo = find<ElidedComboBox>("home-course-filter");
    // The drop-down has to agree with the cleared filter: it falls back to the entry with the
    // empty key, and the deleted course can no longer be picked.
    EXPECT_EQ(combo->currentKey(), QString());
    EXPECT_EQ(combo->findData(QStringLiteral("c2")), -1);
    EXPECT_FALSE(listed().isEmpty());
}

TEST_F(HomeFiltersTest, EmptyStatesTellFilteredFromEmptyViews)
{
    // Nothing is seeded, so the list is empty in every case and only the wording and the add
    // button tell the reasons apart.
    show();
    using Step = std::function<void(HomeFiltersTest&)>;
    const auto nothing = [](HomeFiltersTest&) {};
    const struct {
        const char* name;
        int section;
        Step step;
        QString headline;
        QString explanation;
        // True where an unfiltered list of open tasks is empty. Under a search, category or due
        // filter, and in the completed view, the button must be absent.
        bool addButton;
    } cases[] = {
        {"today", 0, nothing, QStringLiteral("今天暂时没有待办截止事项"),
         QStringLiteral("普通任务可在「任务」查看；窗口外的复习行动在「复习」中保留。"), true},
        {"all", 1, nothing, QStringLiteral("从你的第一个小目标开始"),
         QStringLiteral("一份作业、一次报名，或者一件想做的小事。"), true},
        {"completed", 1, [](HomeFiltersTest& t) { t.click("view-completed"); },
         QStringLiteral("完成的事情，会收集在这里"), QStringLiteral("点击任务左侧的圆圈，就能记录一次完成。"), false},
        {"a status filter alone does not count as filtered", 1,
         [](HomeFiltersTest& t) { t.click("status-doing"); }, QStringLiteral("从你的第一个小目标开始"),
         QStringLiteral("一份作业、一次报名，或者一件想做的小事。"), true},
        // The field's text counts as it stands, so spaces alone make a search too.
        {"spaces only count as a search", 1, [](HomeFiltersTest& t) { t.search(QStringLiteral(" \u3000")); },
         QStringLiteral("没有找到符合条件的任务"), QStringLiteral("试试调整搜索词或筛选条件。"), false},
        {"search", 1, [](HomeFiltersTest& t) { t.search(QStringLiteral("不存在")); },
         QStringLiteral("没有找到符合条件的任务"), QStringLiteral("试试调整搜索词或筛选条件。"), false},
        {"search in today", 0, [](HomeFiltersTest& t) { t.search(QStringLiteral("不存在")); },
         QStringLiteral("没有找到符合条件的任务"), QStringLiteral("试试调整搜索词或筛选条件。"), false},
        {"due filter", 1, [](HomeFiltersTest& t) { t.click("due-overdue"); },
         QStringLiteral("没有找到符合条件的任务"), QStringLiteral("试试调整搜索词或筛选条件。"), false},
        {"category", 0, [](HomeFiltersTest& t) { t.click("category-club"); },
         QStringLiteral("没有找到符合条件的任务"), QStringLiteral("试试调整搜索词或筛选条件。"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // As in the filter table, the cases share a window and need navigate() to drop the
        // previous step; otherwise a leftover search would turn a plain empty view into a filtered
        // one.
        home->navigate(c.section);
        flushEvents();
        c.step(*this);
        EXPECT_TRUE(shown("home-empty"));
        EXPECT_FALSE(shown("home-task-list"));
        EXPECT_EQ(page().emptyState()->headline(), c.headline);
        EXPECT_EQ(page().emptyState()->explanation(), c.explanation);
        // Asks about visibility relative to the window, so the answer depends on the button and
        // the widgets around it and not on whether the window itself is on screen.
        EXPECT_EQ(page().emptyState()->actionButton()->isVisibleTo(window.get()), c.addButton);
        EXPECT_EQ(text("home-list-count"), QStringLiteral("0"));
    }
}

} // namespace
