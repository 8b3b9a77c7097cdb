// The personal schedule import page on a real space: pick, preview, removal choices, overlaps,
// paging, timetable, confirm and refusals.

#include "imports_fixture.h"
#include "domain/academic/school_time.h"
#include "support/screenshot.h"
#include "ui/personal/personal_schedule_import_screen.h"
#include "ui/widgets/day_columns_view.h"
#include "ui/widgets/selectable_label.h"

#include <QListWidget>

namespace velorin::test {
namespace {

// The order here must match the cells written by personalWorkbook(), which fills them by position.
QList<XCell> personalHeaderRow()
{
    return {"rule_key", "title", "weekday", "valid_from", "valid_until", "start_time", "end_time", "end_day_offset",
            "notes"};
}

// The default dates run from Monday 2026-09-07 to Sunday 2026-09-27, three full weeks, so a weekly
// rule with them gives three occurrences. Designated initializers have to name the members in this
// order.
struct RuleRow {
    QString key;
    QString title;
    QString weekday;
    QString from = QStringLiteral("2026-09-07");
    QString until = QStringLiteral("2026-09-27");
    QString start = QStringLiteral("19:00");
    QString end = QStringLiteral("20:00");
    QString offset = QStringLiteral("0");
    QString notes;
};

// Builds the two sheets of a valid template, so tests vary the rule rows and leave the rest alone.
// Row 1 is the header and the first rule stands in row 2.
QByteArray personalWorkbook(const QList<RuleRow>& rows)
{
    XlsxBuilder builder;
    builder.sheet(QStringLiteral("模板信息"))
        .row(1, {"key", "value"})
        .row(2, {"template_type", "schedule"})
        .row(3, {"template_version", "1"})
        .row(4, {"timezone", "Asia/Shanghai"});
    XSheet& sheet = builder.sheet(QStringLiteral("个人安排"));
    sheet.row(1, personalHeaderRow());
    int line = 2;
    // A rule without notes gets a default cell instead of a cell with an empty text.
    for (const RuleRow& r : rows)
        sheet.row(line++, {r.key, r.title, r.weekday, r.from, r.until, r.start, r.end, r.offset,
                           r.notes.isEmpty() ? XCell{} : XCell(r.notes)});
    return builder.build();
}

class PersonalImportScreenTest : public ImportScreensTest {
protected:
    PersonalScheduleImportScreen* open(QSize size = kWideWindow)
    {
        // The page shares the fixture's clock, ids and timers, which keeps "future" occurrences
        // and new ids under the test's control. The zone is the one written into the workbook.
        auto* screen = new PersonalScheduleImportScreen(*personal, *controller, *tasks, QStringLiteral("Asia/Shanghai"),
                                                        PersonalScheduleImportFiles(),
                                                        {.clock = &clock, .ids = &ids, .timers = &timers});
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(new QWidget());
        stack->push(screen);
        stack->show();
        flushEvents();
        return screen;
    }

    // A file has to be queued with queueFile() first; the button then takes it without a real file
    // dialog.
    void pick(PersonalScheduleImportScreen* screen)
    {
        ASSERT_TRUE(clickByName(screen, QStringLiteral("personal-import-pick")));
        ASSERT_TRUE(settle(screen));
    }

    // Looks for push buttons only. A missing or hidden one counts as not enabled.
    bool enabled(const QString& name) const
    {
        auto* button = findByName<QPushButton>(stack.get(), name);
        return button && button->isVisibleTo(stack.get()) && button->isEnabled();
    }
};

} // namespace

TEST_F(PersonalImportScreenTest, PreviewTimetableAndConfirm)
{
    startImports();
    PersonalScheduleImportScreen* screen = open();
    EXPECT_FALSE(enabled("confirm-personal-import"));
    EXPECT_TRUE(findByName<QWidget>(screen, "personal-import-intro")->isVisibleTo(screen));
    saveScreenshots(*stack, "imports", "personal-import-empty");

    // Fitness falls on Mondays 7, 14 and 21 September, the night shift on Fridays 11, 18 and 25,
    // together the six new schedules in the summary. The offset "1" puts the end at 06:00 on the
    // following day.
    queueFile(personalWorkbook({{.key = "gym", .title = "健身", .weekday = "1", .notes = "带毛巾"},
                                {.key = "night", .title = "夜班", .weekday = "5", .start = "22:00", .end = "06:00",
                                 .offset = "1"}}),
              QStringLiteral("个人安排.xlsx"));
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    EXPECT_EQ(textOf("personal-import-summary"),
              "规则：新增 2，更新 0，不变 0，已删除跳过 0\n安排：新增 6，更新 0，取消 0，已删除保留 0");
    EXPECT_EQ(textOf("personal-import-file"), "个人安排.xlsx");
    EXPECT_EQ(screen->findChildren<QWidget*>("personal-import-rule-change").size(), 2);
    EXPECT_EQ(screen->findChildren<QWidget*>("personal-import-change").size(), 6);
    EXPECT_TRUE(enabled("confirm-personal-import"));
    saveScreenshots(*stack, "imports", "personal-import-preview");

    ASSERT_TRUE(clickByName(screen, "personal-import-view-timetable"));
    flushEvents();
    EXPECT_TRUE(screen->timetableView());
    // The timetable opens on the week of the first imported day.
    EXPECT_EQ(textOf("timetable-range"), "2026-09-07 至 2026-09-13");
    // The night shift crosses midnight: Friday and Saturday both list it.
    EXPECT_EQ(findByName<QWidget>(screen, "timetable-column-2026-09-11")->findChildren<QFrame*>("timetable-card").size(), 1);
    EXPECT_EQ(findByName<QWidget>(screen, "timetable-column-2026-09-12")->findChildren<QFrame*>("timetable-card").size(), 1);
    // 10 September is a Thursday, which neither rule touches. The last label of the column is its
    // empty text.
    EXPECT_EQ(findByName<QWidget>(screen, "timetable-column-2026-09-10")->findChildren<QLabel*>().last()->text(), "无安排");
    saveScreenshots(*stack, "imports", "personal-import-timetable");
    ASSERT_TRUE(clickByName(screen, "personal-import-view-details"));

    ASSERT_TRUE(clickByName(screen, "confirm-personal-import"));
    ASSERT_TRUE(settle(screen));
    EXPECT_EQ(textOf("personal-import-done-summary"),
              "规则：新增 2，更新 0，不变 0，已删除跳过 0\n安排：新增 6，更新 0，取消 0，已删除保留 0");
    // After the commit the same button closes the page, and the confirm button is gone, so the
    // import cannot be confirmed twice from here.
    EXPECT_EQ(findByName<QPushButton>(screen, "personal-import-cancel")->text(), "完成");
    EXPECT_FALSE(findByName<QPushButton>(screen, "confirm-personal-import")->isVisibleTo(screen));
    EXPECT_EQ(count("SELECT count(*) FROM schedules"), 6);
    EXPECT_EQ(count("SELECT count(*) FROM personal_import_batches"), 1);
    saveScreenshots(*stack, "imports", "personal-import-done");
}

TEST_F(PersonalImportScreenTest, DamagedFileAndTheIssueCap)
{
    startImports();
    PersonalScheduleImportScreen* screen = open();
    // A refused pick shows the reader's sentence and leaves the page usable.
    queueFile("a;b", QStringLiteral("安排.csv"));
    pick(screen);
    // A file refused for its name gives a message. The next one has the right ending but
    // unreadable content, and that becomes a plan with an issue instead.
    EXPECT_EQ(textOf("personal-import-message"), "请选择 .xlsx 文件。");
    EXPECT_TRUE(enabled("personal-import-pick"));

    queueFile("broken", QStringLiteral("坏文件.xlsx"));
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    EXPECT_TRUE(findByName<SelectableLabel>(screen, "personal-import-issues")
                    ->text()
                    .startsWith("文件 · 第 1 行 · xlsx：文件损坏或不是有效的 .xlsx"));
    // A plan with issues has nothing to preview, so the view is hidden and confirming is closed.
    EXPECT_FALSE(findByName<QWidget>(screen, "personal-import-view")->isVisibleTo(screen));
    EXPECT_FALSE(enabled("confirm-personal-import"));

    // 150 rows with a bad weekday: the plan keeps 100 issues.
    QList<RuleRow> rows;
    for (int i = 0; i < 150; ++i)
        rows.append({.key = QStringLiteral("k%1").arg(i), .title = QStringLiteral("安排"), .weekday = "9"});
    queueFile(personalWorkbook(rows), QStringLiteral("很多错误.xlsx"));
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    EXPECT_EQ(screen->plan()->issues.size(), 100);
    // One line for each of the 100 kept issues, joined by 99 line breaks.
    EXPECT_EQ(findByName<SelectableLabel>(screen, "personal-import-issues")->text().count('\n'), 99);
    EXPECT_FALSE(enabled("confirm-personal-import"));
    saveScreenshots(*stack, "imports", "personal-import-issues");
    EXPECT_EQ(count("SELECT count(*) FROM schedules"), 0);
}

TEST_F(PersonalImportScreenTest, RemovalChoicesOverlapsPagingAndStaleCommit)
{
    // A course on Mondays 08:00-09:40 in weeks 1-4 overlaps the imported morning rule.
    scheduleMath();
    // The old controller is dropped after the course is stored. open() needs one again, so
    // startImports() has to come before it.
    controller.reset();
    startImports();
    PersonalScheduleImportScreen* screen = open();
    // Monday mornings for 50 weeks: 50 occurrences, the first pages 40 of them.
    queueFile(personalWorkbook({{.key = "run", .title = "晨跑", .weekday = "1", .from = "2026-09-07",
                                 .until = "2027-08-16", .start = "08:00", .end = "09:00"}}),
              QStringLiteral("晨跑.xlsx"));
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    // 2027-08-16 is 49 weeks after 2026-09-07, which makes 50 Mondays: 40 on the first page and 10
    // after the click.
    EXPECT_EQ(screen->findChildren<QWidget*>("personal-import-change").size(), 40);
    ASSERT_TRUE(clickByName(screen, "personal-import-more"));
    flushEvents();
    EXPECT_EQ(screen->findChildren<QWidget*>("personal-import-change").size(), 50);
    // With all 50 rows listed there is nothing more to load, so the button is removed and not just
    // disabled.
    EXPECT_EQ(findByName<QPushButton>(screen, "personal-import-more"), nullptr);
    EXPECT_FALSE(screen->findChildren<QLabel*>("personal-import-overlap").isEmpty());
    ASSERT_TRUE(clickByName(screen, "confirm-personal-import"));
    ASSERT_TRUE(settle(screen));
    EXPECT_EQ(count("SELECT count(*) FROM schedules"), 50);

    // Moving the rule to Tuesdays leaves the future Monday runs pending.
    queueFile(personalWorkbook({{.key = "run", .title = "晨跑", .weekday = "2", .from = "2026-09-07",
                                 .until = "2026-10-04", .start = "08:00", .end = "09:00"}}),
              QStringLiteral("晨跑-周二.xlsx"));
    // The key "run" is the same as before, so the file changes the stored rule. It now gives the
    // four Tuesdays from 8 to 29 September, and the old Mondays need a decision.
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    // A copy, because the page's plan changes with the choices made in the loop below.
    const QList<PersonalSchedule> pending = screen->plan()->pendingRemovals;
    ASSERT_FALSE(pending.isEmpty());
    EXPECT_FALSE(enabled("confirm-personal-import"));
    saveScreenshots(*stack, "imports", "personal-import-removals");
    // Rows after the first 40 have no buttons until they are loaded, and the loop needs the
    // buttons of all pending removals.
    ASSERT_TRUE(clickByName(screen, "personal-import-more"));
    flushEvents();
    // Keeps the first run and cancels the others, so both answers occur in one plan. Buttons are
    // looked up by id on each turn, as a choice may rebuild the rows.
    for (qsizetype i = 0; i < pending.size(); ++i) {
        const QString key = (i == 0 ? QStringLiteral("import-removal-keep-") : QStringLiteral("import-removal-cancel-"))
                            + pending.at(i).id();
        ASSERT_TRUE(clickByName(screen, key)) << key.toStdString();
        flushEvents();
    }
    ASSERT_TRUE(screen->plan()->valid());
    EXPECT_TRUE(findByName<QPushButton>(screen, "import-removal-keep-" + pending.first().id())->isChecked());
    EXPECT_TRUE(enabled("confirm-personal-import"));

    // Data changes before confirmation: the commit is refused and nothing is written.
    const std::optional<PersonalScheduleRule> other = personal->prepareRule(
        std::nullopt, QStringLiteral("读书"), QString(), 3, QStringLiteral("2026-09-01"), QStringLiteral("2026-09-10"),
        QStringLiteral("20:00"), QStringLiteral("21:00"), 0, QStringLiteral("Asia/Shanghai"), true);
    const std::optional<PersonalSchedulePlan> otherPlan = personal->previewRule(*other);
    // Writes through the same service but past the page, so the page's plan is now based on old
    // data.
    ASSERT_TRUE(otherPlan && personal->applyRulePlan(*otherPlan));
    // Counted after that write: an equal number later means that the refused import added and
    // removed nothing.
    const qint64 schedules = count("SELECT count(*) FROM schedules");
    ASSERT_TRUE(clickByName(screen, "confirm-personal-import"));
    ASSERT_TRUE(settle(screen));
    EXPECT_EQ(textOf("personal-import-message"), "导入预览已过期，请重新读取个人安排并预览。");
    // The outdated plan is dropped, so it cannot be confirmed again; reloading is the way on.
    EXPECT_FALSE(screen->plan().has_value());
    EXPECT_EQ(count("SELECT count(*) FROM schedules"), schedules);
    EXPECT_TRUE(enabled("personal-import-reload"));
    ASSERT_TRUE(clickByName(screen, "personal-import-reload"));
    ASSERT_TRUE(settle(screen));
    ASSERT_TRUE(screen->plan().has_value());
    // No file was queued for the reload, so the page works from the one already picked. The
    // removals are pending again, so the earlier answers do not carry over.
    EXPECT_FALSE(screen->plan()->pendingRemovals.isEmpty());
}

TEST_F(PersonalImportScreenTest, MoreThanEightOverlapsOpenTheFullList)
{
    // Nine one-off schedules on 2026-09-07 08:00-09:00 overlap the imported occurrence.
    for (int i = 0; i < 9; ++i)
        insertRow("schedules", PersonalSchedule(header(QStringLiteral("p%1").arg(i)), QStringLiteral("会议 %1").arg(i),
                                                QString(), "Asia/Shanghai", "active",
                                                SchoolTime::resolve("2026-09-07", "08:00", "Asia/Shanghai"),
                                                SchoolTime::resolve("2026-09-07", "09:00", "Asia/Shanghai"))
                                   .toMap());
    startImports();
    PersonalScheduleImportScreen* screen = open();
    // The range begins and ends on 2026-09-07, so the rule gives exactly one occurrence, and all
    // nine stored schedules cover the same hour.
    queueFile(personalWorkbook({{.key = "run", .title = "晨跑", .weekday = "1", .until = "2026-09-07",
                                 .start = "08:00", .end = "09:00"}}),
              QStringLiteral("晨跑.xlsx"));
    pick(screen);
    ASSERT_TRUE(screen->plan().has_value());
    // The page lists eight overlaps and leaves the full list to the button, whose text counts all
    // nine.
    EXPECT_EQ(screen->findChildren<QLabel*>("personal-import-overlap").size(), 8);
    auto* all = findByName<QPushButton>(screen, "personal-import-overlaps-all");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->text(), "查看全部 9 项重叠");
    all->click();
    // click() has already returned here, so the dialog has to open without a blocking loop of its
    // own; otherwise the test would hang on the line above.
    auto* dialog = waitForDialog<QDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "共 9 项时间重叠");
    EXPECT_EQ(findByName<QListWidget>(dialog, "personal-import-overlaps-list")->count(), 9);
    clickByName(dialog, "personal-import-overlaps-close");
    flushEvents();
}

} // namespace velorin::test
