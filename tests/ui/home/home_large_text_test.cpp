// Every page and editor a student meets first, at the theme's reference desktop font (9 pt), at
// 1.6 and 2 times it (14.4 pt and 18 pt) and at 1.6 and 2 times a desktop's usual 10 pt (16 and 20 pt),
// in a narrow window of 390 × 560, a middle one of 760 × 700 and the start size of 1120 × 780:
// no shown control lies past its window or is cut by what holds it, no text is cut, no dialog is
// larger than its window. The pictures go to <build>/screenshots/home/large-text-*.png.

#include "home_fixture.h"

#include "models/academic/exam.h"
#include "models/academic/semester_period.h"
#include "models/personal/personal_schedule.h"
#include "support/desktop_font.h"
#include "support/layout_check.h"
#include "support/screenshot.h"
#include "ui/academic/course_detail.h"
#include "ui/academic/exam_editor.h"
#include "ui/academic/semester_editor.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/sync/account_screen.h"
#include "ui/tasks/task_editor.h"

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

const QStringList kTimelineColumns{QStringLiteral("timeline-horizontal-scroll"),
                                   QStringLiteral("timeline-header-scroll")};

const QStringList kOneLineHeadings{QStringLiteral("course-page-heading")};

struct LargeFont {
    const char* name;
    double points;
};
const LargeFont kLargeFonts[] = {{"9pt", theme::kReferencePointSize},
                                 {"14_4pt", theme::kReferencePointSize * 1.6},
                                 {"16pt", 16.0},
                                 {"18pt", theme::kReferencePointSize * 2},
                                 {"20pt", 20.0}};
void PrintTo(const LargeFont& font, std::ostream* out) { *out << font.name; }

const QSize kLargeTextWindows[] = {QSize(390, 560), QSize(760, 700), QSize(1120, 780)};

class HomeLargeTextTest : public HomeTest, public ::testing::WithParamInterface<LargeFont> {
protected:
    void TearDown() override
    {
        HomeTest::TearDown();
        restoreDesktopFont();
    }

    RecordMeta meta(const QString& id) const { return RecordMeta(id, 1'000, 1'000, 1, std::nullopt); }

    // A student's first week: a term with its periods and two courses, one of them with classes
    // on Monday and an exam, tasks due today and overdue, one done, and an evening run.
    void seedWeek()
    {
        putSemester();
        const QStringList times{"08:00", "08:45", "08:55", "09:40", "10:00", "10:45", "10:55", "11:40"};
        for (int number = 1; number <= 4; ++number)
            insertRow(db(), QStringLiteral("semester_periods"),
                      SemesterPeriod(meta(QStringLiteral("sem-1-p%1").arg(number)), QStringLiteral("sem-1"),
                                     times[2 * (number - 1)], times[2 * number - 1], number)
                          .toMap());
        putCourse(QStringLiteral("c1"), QStringLiteral("MATH102"), QStringLiteral("线性代数"));
        putCourse(QStringLiteral("c2"), QStringLiteral("PHYS101"), QStringLiteral("大学物理"));
        insertRow(db(), QStringLiteral("exams"),
                  Exam(meta(QStringLiteral("e1")), QStringLiteral("c1"), QStringLiteral("期中考试"),
                       QStringLiteral("教学楼 B201"), QString(), ExamType::midterm, shanghai(2026, 9, 16, 14, 0),
                       shanghai(2026, 9, 16, 16, 0))
                      .toMap());
        putTask(task(QStringLiteral("t-today"), QStringLiteral("交线代作业"), shanghai(2026, 9, 14, 21, 0),
                     TaskStatus::todo, TaskCategory::assignment, QStringLiteral("c1")));
        putTask(task(QStringLiteral("t-overdue"), QStringLiteral("社团报名表"), shanghai(2026, 9, 13, 18, 0),
                     TaskStatus::todo, TaskCategory::club));
        putTask(task(QStringLiteral("t-done"), QStringLiteral("预习第一章"), shanghai(2026, 9, 14, 9, 0),
                     TaskStatus::done, TaskCategory::study, QStringLiteral("c2")));
        putTask(task(QStringLiteral("t-long"), longLatinTitle(), shanghai(2026, 9, 15, 12, 0)));
        ASSERT_TRUE(personal().save(PersonalSchedule(meta(QStringLiteral("p-run")), QStringLiteral("夜跑"), QString(),
                                                     QStringLiteral("Asia/Shanghai"), QStringLiteral("active"),
                                                     shanghai(2026, 9, 14, 20, 0), shanghai(2026, 9, 14, 21, 0))));
        reload();
        const std::optional<SchedulePlan> plan = academic().prepareRule({.courseId = QStringLiteral("c1"),
                                                                         .end = 2,
                                                                         .location = QStringLiteral("教学楼 A101"),
                                                                         .start = 1,
                                                                         .weekday = 1,
                                                                         .weeks = {1, 2, 3, 4}});
        ASSERT_TRUE(plan.has_value()) << academic().message().value_or(QString()).toStdString();
        ASSERT_TRUE(await(academic().applySchedule(*plan)));
        flushEvents();
    }

    std::optional<Semester> semester() const
    {
        for (const Semester& candidate : academic().semesters())
            if (candidate.id() == QLatin1String("sem-1"))
                return candidate;
        return std::nullopt;
    }

    struct Page {
        const char* name;
        std::function<void()> open;
    };

    QList<Page> pages()
    {
        const auto pushed = [this](std::function<QWidget*()> make) {
            return [this, make] {
                stack->push(make());
                flushEvents();
            };
        };
        return {
            {"today", [this] { home->navigate(0); }},
            {"week",
             [this] {
                 home->navigate(0);
                 flushEvents();
                 ASSERT_TRUE(clickByName(window.get(), QStringLiteral("week-view")));
             }},
            {"tasks", [this] { home->navigate(1); }},
            {"courses", [this] { home->navigate(2); }},
            {"review", [this] { home->navigate(3); }},
            {"course-page",
             pushed([this] { return new CourseDetail(QStringLiteral("c1"), academic(), tasks(), personal()); })},
            {"account", pushed([this] { return new AccountScreen(*workspace, false); })},
        };
    }

    struct Editor {
        const char* name;
        std::function<QDialog*(QWidget* owner)> make;
    };

    QList<Editor> editors()
    {
        return {
            {"task-editor",
             [this](QWidget* owner) {
                 TaskEditor::Options options;
                 options.academic = &academic();
                 return new TaskEditor(tasks(), std::move(options), owner);
             }},
            {"exam-editor",
             [this](QWidget* owner) {
                 return new ExamEditor(academic(), tasks(), personal(), QStringLiteral("c1"), std::nullopt, owner);
             }},
            {"semester-editor",
             [this](QWidget* owner) { return new SemesterEditor(academic(), semester(), tasks(), owner); }},
            {"personal-editor",
             [this](QWidget* owner) {
                 return new PersonalScheduleEditor(personal(), academic(), tasks(), std::nullopt,
                                                   QStringLiteral("Asia/Shanghai"), {}, owner);
             }},
        };
    }

    static QString screen(const char* name, const LargeFont& font)
    {
        return QStringLiteral("large-text-%1-%2").arg(QLatin1String(name), QLatin1String(font.name));
    }

    // What a person cannot see or read whole in the window, one line each.
    static QStringList faults(const QWidget& shown, QSize size)
    {
        QStringList found;
        if (shown.width() > size.width() || shown.height() > size.height())
            found << QStringLiteral("the window is %1×%2").arg(shown.width()).arg(shown.height());
        found << controlsOutOfSight(shown, kTimelineColumns) << clippedTexts(shown);
        // The sidebar's product name is painted beside its leaf, 44 px from the left.
        if (auto* product = findByName(&shown, QStringLiteral("home-product")); product && product->isVisible()) {
            QFont name = product->font();
            name.setPixelSize(theme::scaled(theme::kTitleLarge));
            name.setWeight(QFont::Bold);
            const int needed = 44 + QFontMetrics(name).horizontalAdvance(QStringLiteral("Velorin"));
            if (product->width() < needed)
                found << QStringLiteral("the product name needs %1 of %2").arg(needed).arg(product->width());
        }
        // A heading beside its actions is read on one line: they go below it instead.
        for (const QString& name : kOneLineHeadings) {
            auto* heading = findByName<QLabel>(&shown, name);
            const int needed = heading ? heading->fontMetrics().horizontalAdvance(heading->text()) : 0;
            if (heading && heading->isVisible() && heading->width() < needed)
                found << QStringLiteral("%1 is %2 px wide, not the %3 of one line").arg(name).arg(heading->width()).arg(needed);
        }
        return found;
    }
};

TEST_P(HomeLargeTextTest, EveryPageFitsItsWindow)
{
    seedWeek();
    const LargeFont& font = GetParam();
    useDesktopFont(font.points);
    for (const Page& page : pages()) {
        for (const QSize size : kLargeTextWindows) {
            SCOPED_TRACE(std::string(page.name) + " at " + font.name + ", " + std::to_string(size.width()) +
                         " × " + std::to_string(size.height()));
            show(size);
            page.open();
            for (int round = 0; round < 3; ++round)
                flushEvents();
            const QStringList found = faults(*window, size);
            EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
            saveScreenshot(renderWidget(*window, size, ScreenshotHeight::Content), QStringLiteral("home"),
                           screen(page.name, font), size.width());
            // At the default font, made narrow again from the start size, where the page was laid
            // out wide beside the sidebar: the window goes down to the size again, as it always did.
            // (A larger font widens the sidebar past what this bare window, which takes its layout's
            // least size, lets go of; the main window's own least size is host's to test.)
            if (font.points == theme::kReferencePointSize) {
                window->resize(1120, 780);
                flushEvents();
                window->resize(size);
                for (int round = 0; round < 3; ++round)
                    flushEvents();
                EXPECT_EQ(window->size(), size) << "after the start size";
            }
            window.reset();
            flushEvents();
        }
    }
}

TEST_P(HomeLargeTextTest, EveryEditorFitsItsWindow)
{
    seedWeek();
    const LargeFont& font = GetParam();
    useDesktopFont(font.points);
    for (const Editor& editor : editors()) {
        for (const QSize size : kLargeTextWindows) {
            SCOPED_TRACE(std::string(editor.name) + " at " + font.name + ", " + std::to_string(size.width()) +
                         " × " + std::to_string(size.height()));
            show(size);
            QDialog* dialog = editor.make(window.get());
            dialog->open();
            for (int round = 0; round < 3; ++round)
                flushEvents();
            const QStringList found = faults(*dialog, size);
            EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
            saveScreenshot(renderDialogs(*window, {dialog}), QStringLiteral("home"), screen(editor.name, font),
                           size.width());
            // The whole scrolling column of fields, for a person to read every row.
            if (auto* body = findByName(dialog, QStringLiteral("editor-body")))
                saveScreenshot(body->grab().toImage(), QStringLiteral("home"),
                               screen(editor.name, font) + QStringLiteral("-fields"), size.width());
            dialog->reject();
            delete dialog;
            window.reset();
            flushEvents();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, HomeLargeTextTest, ::testing::ValuesIn(kLargeFonts),
                         [](const ::testing::TestParamInfo<LargeFont>& info) { return std::string(info.param.name); });

} // namespace
