// The course import page on a real space: pick, preview on a worker, tabs, confirm, refusals.

#include "imports_fixture.h"
#include "application/imports/course_import_files.h"
#include "application/imports/import_file_picking.h"
#include "support/desktop_font.h"
#include "support/drawn_texts.h"
#include "support/screenshot.h"
#include "ui/academic/course_import_screen.h"
#include "ui/widgets/change_list.h"
#include "ui/widgets/day_columns_view.h"
#include "ui/widgets/selectable_label.h"

#include <QCheckBox>

namespace velorin::test {
namespace {

// Two courses with three rules over weeks 1-4 (MATH101 twice a week, PHY102 on Wednesday).
QByteArray goodWorkbook(const QString& room = QStringLiteral("教一 101"))
{
    XlsxBuilder builder;
    builder.add(courseMeta());
    // PHY102 leaves its colour cell empty, and the preview still counts no error for it.
    builder.sheet(QStringLiteral("课程"))
        .row(1, courseHeader())
        .row(2, {"MATH101", "高等数学", "王老师", "#3366CC"})
        .row(3, {"PHY102", "大学物理", "李老师", XCell{}});
    // R1 alone takes the room argument. Three rules with one weekday over weeks 1-4 make 3 x 4 =
    // 12 sessions; with the two courses they make 5 entries in the change list. The tests below
    // count on both numbers.
    builder.sheet(QStringLiteral("上课规则"))
        .row(1, ruleHeader())
        .row(2, {"R1", "MATH101", "1", "1", "2", "1-4", "lecture", room})
        .row(3, {"R2", "MATH101", "3", "3", "4", "1-4", "tutorial", "教一 102"})
        .row(4, {"R3", "PHY102", "3", "1", "2", "1-4", "lab", "实验楼 201"});
    return builder.build();
}

// Puts the import page on a page stack and drives it by its widget names. The order matters: put
// the rows, startImports(), open(), then queueFile() before each pick(), because the open dialog
// hands out one queued answer per call and no file once the queue is empty.
class CourseImportScreenTest : public ImportScreensTest {
protected:
    // Needs startImports() first, since the screen is built on the controller. The size is set
    // before the stack is shown, so the first layout already has the width under test.
    CourseImportScreen* open(QSize size = kWideWindow)
    {
        auto* screen = new CourseImportScreen(*controller, QStringLiteral("sem-1"));
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(new QWidget()); // the course list below it
        stack->push(screen);
        stack->show();
        flushEvents();
        return screen;
    }

    // Clicks the pick button and waits until the screen is no longer busy with reading and
    // planning. A failed ASSERT here leaves only this helper, not the calling test, so callers
    // check the plan or a message themselves before they go on.
    void pick(CourseImportScreen* screen)
    {
        ASSERT_TRUE(clickByName(screen, QStringLiteral("course-import-pick")));
        ASSERT_TRUE(settle(screen));
    }

    // True for a button that exists, is not hidden inside the stack and can be pressed. A missing
    // or hidden button gives false as well, so EXPECT_FALSE(enabled(...)) holds whether the page
    // disables the button or takes it away.
    bool enabled(const QString& name) const
    {
        auto* button = findByName<QPushButton>(stack.get(), name);
        return button && button->isVisibleTo(stack.get()) && button->isEnabled();
    }
};

} // namespace

// Walks the whole good path in one space: the untouched page, the preview in its three tabs, the
// commit, and the same file once more. The last step depends on the rows the commit has written.
TEST_F(CourseImportScreenTest, PreviewTabsAndConfirm)
{
    putTerm();
    startImports();
    CourseImportScreen* screen = open();
    EXPECT_EQ(textOf("course-import-semester"), "目标学期：2026 秋");
    EXPECT_EQ(textOf("course-import-week1"), "第 1 周周一 2026-09-14 · 16 周 · Asia/Shanghai");
    EXPECT_TRUE(findByName<QWidget>(screen, "course-import-intro")->isVisibleTo(screen));
    EXPECT_EQ(findByName<QPushButton>(screen, "course-import-pick")->text(), "选择 xlsx 文件");
    EXPECT_FALSE(findByName<QPushButton>(screen, "course-import-reload")->isVisibleTo(screen));

    // The answer has to be queued before the click, as the dialog takes it from the queue when it
    // opens.
    queueFile(goodWorkbook());
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    EXPECT_EQ(textOf("course-import-file"), "课表.xlsx");
    EXPECT_EQ(findByName<QPushButton>(screen, "course-import-pick")->text(), "重新选择文件");
    EXPECT_EQ(textOf("course-import-status"), "预览完成，确认后才会保存");
    EXPECT_EQ(textOf("course-import-summary"),
              "课程：新增 2，更新 0，不变 0\n规则：新增 3，更新/恢复 0，不变 0\n课次：新增 12，更新 0，恢复 0，基准取消 0");
    EXPECT_EQ(textOf("course-import-counts"), "合并后规则课次 12 条（含取消，不含删除）。单次修改保留 0 条。");
    auto* changes = findByName<ChangeList>(screen, "course-import-changes");
    ASSERT_NE(changes, nullptr);
    // Courses come first, then rules: entries 0 and 1 are MATH101 and PHY102, entries 2 to 4 are
    // R1 to R3. That is why entry 2 below is R1.
    EXPECT_EQ(changes->count(), 5);
    EXPECT_EQ(changes->entryText(0), "MATH101 · 高等数学\n新增：高等数学 / 王老师 / #3366CC");
    EXPECT_EQ(changes->entryText(2), "规则 R1\n新增：周1 · 第 1–2 节 · 周次 1,2,3,4 · 讲课 · 教一 101 · 启用");
    EXPECT_TRUE(enabled("course-import-confirm"));

    ASSERT_TRUE(clickByName(screen, "course-import-tab-sessions"));
    flushEvents();
    auto* sessions = findByName<ChangeList>(screen, "course-import-session-changes");
    ASSERT_NE(sessions, nullptr);
    EXPECT_EQ(sessions->count(), 12);
    // R1 in week 1: Monday 2026-09-14, from the start of period 1 (08:00) to the end of period 2
    // (09:40).
    EXPECT_EQ(sessions->entryText(0),
              "高等数学 · MATH101 · W1L1\n新增：2026-09-14 08:00–09:40 · 教一 101 · 上课\n来源教学日 2026-09-14");

    ASSERT_TRUE(clickByName(screen, "course-import-tab-timetable"));
    flushEvents();
    auto* days = findByName<DayColumnsView>(screen, QString());
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->shownDates().first(), QDate(2026, 9, 14));
    EXPECT_EQ(textOf("timetable-range"), "2026-09-14 至 2026-09-20");
    // Wednesday of week 1 holds two cards, R3 in periods 1-2 and R2 in periods 3-4.
    EXPECT_EQ(findByName<QWidget>(screen, "timetable-column-2026-09-16")->findChildren<QFrame*>("timetable-card").size(), 2);
    // One step moves the range by seven days, from 14-20 to 21-27 September.
    ASSERT_TRUE(clickByName(screen, "timetable-next"));
    EXPECT_EQ(textOf("timetable-range"), "2026-09-21 至 2026-09-27");
    saveScreenshots(*stack, "imports", "course-import-timetable");

    ASSERT_TRUE(clickByName(screen, "course-import-tab-details"));
    flushEvents();
    saveScreenshots(*stack, "imports", "course-import-preview");

    ASSERT_TRUE(clickByName(screen, "course-import-confirm"));
    // The commit runs while the screen is busy, so the result and the row counts can be read only
    // after this wait.
    ASSERT_TRUE(settle(screen));
    EXPECT_EQ(textOf("course-import-done-summary"),
              "课程：新增 2，更新 0，不变 0\n规则：新增 3，更新/恢复 0，不变 0\n课次：新增 12，更新 0，恢复 0，基准取消 0");
    // After the commit the page gives up the file it had read, and with it the offer to read
    // again.
    EXPECT_FALSE(screen->draft().has_value());
    EXPECT_FALSE(findByName<QPushButton>(screen, "course-import-reload")->isVisibleTo(screen));
    EXPECT_EQ(count("SELECT count(*) FROM courses"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM import_batches WHERE file_name = '课表.xlsx'"), 1);
    saveScreenshots(*stack, "imports", "course-import-done");

    // The same file again: nothing to import.
    queueFile(goodWorkbook());
    // The rows written above now equal the file, so the plan has no change left and there is
    // nothing to confirm.
    pick(screen);
    EXPECT_EQ(textOf("course-import-status"), "内容一致，无需导入");
    EXPECT_FALSE(enabled("course-import-confirm"));
}

// The shipped template saved for the semester and picked unchanged: its example courses are
// named as such before anything is imported.
TEST_F(CourseImportScreenTest, TheUnchangedTemplateWarnsOfItsExampleCourses)
{
    putTerm();
    startImports();
    CourseImportScreen* screen = open();
    // The template is filled with the semester's own data and periods, which the controller has
    // only after startImports().
    const std::optional<Semester> semester = controller->semester(QStringLiteral("sem-1"));
    ASSERT_TRUE(semester.has_value());
    queueFile(CourseImportFiles::personalize(loadTemplateAsset(CourseImportFiles::assetPath()), *semester,
                                             controller->periods(QStringLiteral("sem-1"))));
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    EXPECT_EQ(screen->plan()->addedCourses(), 2);
    EXPECT_TRUE(findByName<QWidget>(screen, "course-import-example")->isVisibleTo(screen));
    EXPECT_EQ(textOf("course-import-example"), "文件仍含 EXAMPLE 示例课程。如不是为了试用，请先替换示例。");
    saveScreenshots(*stack, "imports", "course-import-example");

    // A file without example rows says nothing of them.
    queueFile(goodWorkbook());
    pick(screen);
    // The notice of the first file may be gone or merely hidden; both are accepted.
    QWidget* stale = findByName<QWidget>(screen, "course-import-example");
    EXPECT_TRUE(!stale || !stale->isVisibleTo(screen));
}

// Three bad files go through the same screen one after another, so each pick also has to replace
// what the one before left on the page. None of them may write a row.
TEST_F(CourseImportScreenTest, DamagedFilesAndIssuesBlockTheImport)
{
    putTerm();
    startImports();
    CourseImportScreen* screen = open();
    saveScreenshots(*stack, "imports", "course-import-empty");

    // A refused pick shows the reader's sentence and leaves the page usable.
    queueFile("a;b", QStringLiteral("课表.csv"));
    pick(screen);
    EXPECT_EQ(textOf("course-import-message"), "请选择 .xlsx 文件。");
    EXPECT_TRUE(enabled("course-import-pick"));

    // Here the default name ends in .xlsx, so the bytes do get read and the damage shows up as
    // issues in a preview.
    queueFile("not a workbook at all");
    pick(screen);
    // The reader's finding first, then the planner's about the missing template information.
    EXPECT_EQ(textOf("course-import-status"), "发现 7 项错误，暂不能导入");
    // In the error colour and bold, also once the style has polished it again at another desktop font.
    for (const double points : {theme::kReferencePointSize, theme::kReferencePointSize * 1.5}) {
        // A new desktop font makes the style polish the widgets again. The colour and weight are
        // taken from what is drawn, so a label that lost them in that step would be caught.
        useDesktopFont(points);
        flushEvents();
        const QList<DrawnTexts::Text> drawn = drawnTexts(findByName<QWidget>(screen, "course-import-status"));
        ASSERT_FALSE(drawn.isEmpty());
        for (const DrawnTexts::Text& text : drawn) {
            EXPECT_EQ(text.colour, theme::kError) << points;
            EXPECT_EQ(text.font.weight(), theme::drawnWeight(QFont::Bold)) << points;
        }
    }
    // The rest of the test, with its screenshots, goes on at the normal font.
    restoreDesktopFont();
    EXPECT_TRUE(findByName<SelectableLabel>(screen, "course-import-issues")
                    ->text()
                    .startsWith("文件 · 第 1 行 · xlsx：文件损坏或不是有效的 .xlsx，请用 Excel 重新另存为 .xlsx。\n"
                                "模板信息 · 第 1 行 · key：缺少 template_type。"));
    EXPECT_FALSE(enabled("course-import-confirm"));
    // The tabs stay usable with errors in the file, but show a sentence in place of sessions that
    // could not be worked out.
    ASSERT_TRUE(clickByName(screen, "course-import-tab-sessions"));
    EXPECT_EQ(textOf("course-import-sessions-blocked"), "请先修正校验错误。");
    ASSERT_TRUE(clickByName(screen, "course-import-tab-timetable"));
    EXPECT_EQ(textOf("course-import-timetable-blocked"), "请先修正校验错误，再查看实际课次。");

    // 150 names typed as numbers: the reader keeps the first 100 of its findings.
    XlsxBuilder many;
    many.add(courseMeta());
    XSheet& courses = many.sheet(QStringLiteral("课程"));
    courses.row(1, courseHeader());
    // Data starts in row 2 below the header, so the rows run from 2 to 151 with codes C0 to C149.
    for (int i = 0; i < 150; ++i)
        courses.row(2 + i, {XCell(QStringLiteral("C%1").arg(i)), XCell::number(QString::number(i)), XCell{}, XCell{}});
    queueFile(many.build(), QStringLiteral("很多错误.xlsx"));
    pick(screen);
    // The timetable tab was open before this pick; a new file brings the page back to the details,
    // where the issues are listed.
    EXPECT_EQ(screen->segment(), 0);
    EXPECT_EQ(textOf("course-import-status"), "发现 100 项错误，暂不能导入");
    // One issue per line: 100 lines have 99 line breaks between them.
    EXPECT_EQ(findByName<SelectableLabel>(screen, "course-import-issues")->text().count('\n'), 99);
    EXPECT_FALSE(enabled("course-import-confirm"));
    saveScreenshots(*stack, "imports", "course-import-issues");
    EXPECT_EQ(count("SELECT count(*) FROM courses"), 0);
}

// Starts with a live rule R9 that the workbook does not name and a deleted R1 that it does. The
// preview is made out of date by a later write, refused, and then made again.
TEST_F(CourseImportScreenTest, AStaleCommitIsRefusedAndCanBePreviewedAgain)
{
    putTerm();
    put(course("c1", "MATH101", "高等数学"));
    put(rule("R9", "c1", 5, weeks(1, 2)));
    put(rule("R1", "c1", 1, weeks(1, 2), 1, 2, 2, true, kNow - 1));
    startImports();
    CourseImportScreen* screen = open();
    queueFile(goodWorkbook());
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    auto* restore = findByName<QCheckBox>(screen, "course-import-restore-rules");
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->text(), "恢复已删除规则（1 条）");
    // The tick changes what the plan contains, so the screen plans again and must be waited for as
    // after a pick.
    restore->click();
    ASSERT_TRUE(settle(screen));
    ASSERT_TRUE(screen->plan().has_value());
    // R1 restored, R2 and R3 added. R9 is not in the file and does not count as a change.
    EXPECT_EQ(screen->plan()->ruleChanges.size(), 3);
    // Looked up again instead of using the earlier pointer, since the new preview may have rebuilt
    // the page.
    EXPECT_TRUE(findByName<QCheckBox>(screen, "course-import-restore-rules")->isChecked());

    // Another change lands between preview and confirmation.
    put(course("c2", "CHEM", "化学"));
    put(rule("R7", "c2", 2, weeks(1, 2)));
    // Taken after the competing write, so the comparison below shows that the refused commit
    // itself changed nothing.
    const QString before = dump();
    ASSERT_TRUE(clickByName(screen, "course-import-confirm"));
    ASSERT_TRUE(settle(screen));
    EXPECT_EQ(textOf("course-import-message"), "预览已过期，请重新读取数据并预览后再确认。");
    EXPECT_FALSE(screen->plan().has_value());
    EXPECT_EQ(dump(), before);
    EXPECT_TRUE(enabled("course-import-reload"));

    // No new file is queued: the page plans again from the one it has already read, against the
    // present rows.
    ASSERT_TRUE(clickByName(screen, "course-import-reload"));
    ASSERT_TRUE(settle(screen));
    ASSERT_TRUE(screen->plan().has_value());
    ASSERT_TRUE(clickByName(screen, "course-import-confirm"));
    ASSERT_TRUE(settle(screen));
    EXPECT_TRUE(findByName<QWidget>(screen, "course-import-done")->isVisibleTo(screen));
    // R9 and R7 from the test, R2 and R3 from the file, and R1. Without the restored R1 it would
    // be 4, so the tick has also survived the reload.
    EXPECT_EQ(count("SELECT count(*) FROM course_rules WHERE deleted_at IS NULL"), 5);
}

} // namespace velorin::test
