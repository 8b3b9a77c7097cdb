// The sizes, weights and colours the screens' texts and parts are meant to have, read from what
// the real widgets draw: each screen is built from a real space, painted onto a device that keeps
// every text drawn with the font and pen it was drawn in, and compared with a table of the looks
// asked for (sizes in px at the reference desktop font). The same table holds at a larger desktop
// font, the sizes grown by the same factor. Fills and lines are read from the screen's pixels.

#include "ui/agenda/day_schedule_fixture.h"

#include "support/desktop_font.h"
#include "support/drawn_texts.h"
#include "ui/academic/delete_course.h"
#include "ui/academic/delete_semester.h"
#include "ui/academic/courses_screen.h"
#include "ui/academic/schedule_plan_confirmation.h"
#include "ui/agenda/agenda_entry_dialog.h"
#include "ui/attachments/course_page_editor.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/personal/personal_schedules_screen.h"
#include "ui/tasks/task_card.h"
#include "models/personal/personal_schedule_rule.h"
#include "ui/look/theme.h"

#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>

#include <map>
#include <optional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Builds real screens from a seeded week and compares what they draw with tables of stated looks.
// For a text, expectDrawn finds the widget, collects the texts drawn over it and checks font and
// pen of each matching piece; for a fill, expectFilled renders the widget into an image and reads
// its colour. The fixture supplies the stored data, the controllers and the window, and each test
// opens its screen and flushes events before it walks a table. Sizes are stated at the reference
// font and multiplied by a scale, so the agenda's table serves two desktop fonts.
enum class Weight { Any, Regular, SemiBold, Bold };

// One stated look of a text: where it is (the widget of that name under the screen, or the screen
// itself), the text or a part of it as drawn, its size in px at the reference
// font (0: none stated), weight and colour (none: none stated).
struct StatedText {
    const char* where;
    QString key;
    QString text;
    int pixels;
    Weight weight;
    std::optional<QColor> colour;
};

// A stated fill or line: the colour of the widget's pixel at a point (none: the colour most of
// the widget is painted in).
struct StatedFill {
    const char* where;
    QString key;
    std::optional<QPoint> at;
    QColor colour;
};

// The widget of that name, or the first whose name begins with a key ending in "*"; without a
// key, the first label showing the text.
QWidget* widgetIn(QWidget* screen, const QString& key, const QString& text = QString())
{
    // A row with a text but no key, like the course name on the courses page, is found by content:
    // the first label containing the words wins, so the words must be particular enough for that
    // screen.
    if (key.isEmpty() && !text.isEmpty()) {
        for (QLabel* label : screen->findChildren<QLabel*>()) {
            if (label->text().contains(text))
                return label;
        }
        return nullptr;
    }
    // The screen's own name is compared here because findChild looks only at descendants and would
    // never answer the screen itself.
    if (key.isEmpty() || screen->objectName() == key)
        return screen;
    if (!key.endsWith(QLatin1Char('*')))
        return screen->findChild<QWidget*>(key);
    // The star is cut off and the rest is a prefix: "session-2026-09-16-*" finds a tile whose name
    // goes on with the session's id, which the table cannot know.
    const QString prefix = key.chopped(1);
    for (QWidget* child : screen->findChildren<QWidget*>()) {
        if (child->objectName().startsWith(prefix))
            return child;
    }
    return nullptr;
}

// What is drawn over the widget: by itself, or else by the widgets it sits on (a timeline's tiles
// are painted by their day column).
QList<DrawnTexts::Text> drawnOver(QWidget* widget)
{
    // The area stays the widget's own rectangle all the way up, so texts drawn elsewhere on an
    // ancestor are not asked for.
    QRect area = widget->rect();
    // Looks at the widget and at most three ancestors, and stops at the first that draws any text
    // there. An ancestor is asked only when everything below it drew nothing.
    for (int up = 0; widget && up < 4; ++up) {
        const QList<DrawnTexts::Text> texts = drawnTexts(widget, QRegion(area));
        if (!texts.isEmpty())
            return texts;
        // Turns the area into the parent's coordinates before climbing: for a tile at (40, 700) a
        // rectangle starting at (0, 0) becomes one starting at (40, 700).
        area.translate(widget->pos());
        widget = widget->parentWidget();
    }
    return {};
}

// HexRgb leaves out the alpha, so colours are compared by red, green and blue alone; kMuted reads
// "#62776D". As text, a mismatch is also easy to read in the failure message.
QString nameOf(const QColor& colour) { return colour.name(QColor::HexRgb).toUpper(); }

// Checks every drawn piece that is part of the stated text, so a text broken over several lines is
// checked line by line. Properties the row leaves unstated are skipped, but at least one piece
// must be found.
void expectDrawn(QWidget* screen, const StatedText& stated, double scale)
{
    SCOPED_TRACE(std::string(stated.where) + " \"" + stated.text.toStdString() + "\"");
    QWidget* widget = widgetIn(screen, stated.key, stated.text);
    // A fatal assertion leaves only this function, so the caller goes on with the table's next
    // row.
    ASSERT_NE(widget, nullptr) << "no widget " << stated.key.toStdString();
    widget->ensurePolished();
    // Spaces are removed on both sides because a line break may swallow one, and the piece drawn
    // would then not be found in the stated text.
    const QString wanted = QString(stated.text).remove(QLatin1Char(' '));
    int found = 0;
    for (const DrawnTexts::Text& drawn : drawnOver(widget)) {
        const QString text = QString(drawn.text).remove(QLatin1Char(' '));
        // The stated text must contain the drawn one, not the other way round: a line of a long
        // note counts, a longer text that merely includes the stated words does not. Empty pieces
        // are dropped first, since every string contains the empty one.
        if (text.isEmpty() || !wanted.contains(text))
            continue;
        ++found;
        SCOPED_TRACE("drawn \"" + drawn.text.toStdString() + "\"");
        // The drawn font holds what was asked for, while QFontInfo tells which face and size the
        // system really matched. Both are needed to tell a wrong request from a missing face.
        const QFontInfo info(drawn.font);
        // Rounded after scaling, as a pixel size is whole: at 1.5 a stated 10 becomes 15, and 9
        // becomes 13.5 and so 14.
        if (stated.pixels > 0)
            EXPECT_EQ(info.pixelSize(), qRound(stated.pixels * scale)) << "size";
        switch (stated.weight) {
        case Weight::Any: break;
        case Weight::Regular:
            EXPECT_EQ(drawn.font.weight(), theme::drawnWeight(QFont::Normal)) << "weight asked for";
            EXPECT_LT(info.weight(), int(QFont::DemiBold)) << "face drawn";
            break;
        case Weight::SemiBold:
            EXPECT_EQ(drawn.font.weight(), theme::drawnWeight(QFont::DemiBold)) << "weight asked for";
            EXPECT_GE(info.weight(), int(QFont::DemiBold)) << "face drawn";
            break;
        case Weight::Bold:
            // Bold and SemiBold differ only in the weight asked for. The face check is the same
            // for both, so a family whose heaviest face is DemiBold still passes.
            EXPECT_EQ(drawn.font.weight(), theme::drawnWeight(QFont::Bold)) << "weight asked for";
            EXPECT_GE(info.weight(), int(QFont::DemiBold)) << "face drawn";
            break;
        }
        if (stated.colour)
            EXPECT_EQ(nameOf(drawn.colour), nameOf(*stated.colour)) << "colour";
    }
    // Without this a text that is drawn nowhere would pass, as the loop would have run no check at
    // all. The texts that are there are listed to show what replaced it.
    if (found == 0) {
        QStringList there;
        for (const DrawnTexts::Text& drawn : drawnOver(widget))
            there.append(drawn.text);
        ADD_FAILURE() << "the text is not drawn there; drawn: " << there.join(QStringLiteral(" | ")).toStdString();
    }
}

// Reads a fill from the widget's own rendering. The image has the widget's size and a pixel ratio
// of 1, so a stated point is in the widget's coordinates and must lie inside it.
void expectFilled(QWidget* screen, const StatedFill& stated)
{
    SCOPED_TRACE(std::string(stated.where) + " " + stated.key.toStdString());
    QWidget* widget = widgetIn(screen, stated.key);
    ASSERT_NE(widget, nullptr) << "no widget " << stated.key.toStdString();
    QImage image(widget->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Children are rendered too, so labels on a card count among its pixels. The fill must cover
    // more pixels than any single other colour to be taken for it.
    widget->render(&image);
    QColor colour;
    if (stated.at) {
        colour = image.pixelColor(*stated.at);
    } else {
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        }
        int most = 0;
        // The map runs in ascending order of colour value and only a larger count replaces the
        // choice, so a tie always goes to the lower value and the result does not vary between
        // runs.
        for (const auto& [rgb, count] : counts) {
            if (count > most) {
                most = count;
                colour = QColor::fromRgba(rgb);
            }
        }
    }
    EXPECT_EQ(nameOf(colour), nameOf(stated.colour));
}

const QColor kMuted{0x62, 0x77, 0x6D};
const QColor kTaskColour{0x31, 0x7D, 0x68};
const QColor kCourseColour{0x5C, 0x92, 0x73};
// Shared by the overdue deadline of the agenda and the overlap line of the entry dialog. The plan
// confirmation states a different brown in its own table.
const QColor kOverlapBrown{0xAA, 0x55, 0x33};

// The day view of Wednesday 2026-09-16, today, with its timeline and deadlines.
QList<StatedText> agendaTexts()
{
    // Walked at scale 1.0 and again at 1.5, so sizes stay in reference pixels. A row with size 0
    // checks only weight or colour at both. The dates and ids in the keys are those of the seeded
    // week and of the task t-late added by openAgenda.
    return {
        {"agenda title", "day-schedule-title", "日课表", 0, Weight::SemiBold, std::nullopt},
        {"today's header", "schedule-day-2026-09-16", "周三 · 09-16 · 今天", 0, Weight::SemiBold, std::nullopt},
        {"deadline due line", "deadline-due-2026-09-16-t-club", "18:00 截止", 0, Weight::SemiBold, std::nullopt},
        {"overdue deadline", "deadline-overdue-2026-09-16-t-late", "已逾期", 0, Weight::Any, kOverlapBrown},
        {"timeline title", "timeline-title", "全天时间轴", 0, Weight::SemiBold, std::nullopt},
        {"timeline note", "timeline-note", "上下滚动查看 00:00–24:00；点击日程查看详情。空白处表示当前筛选下没有安排。", 0,
         Weight::Any, kMuted},
        {"timeline legend", "timeline-legend", "线标记表示短安排或开始时刻；仅有截止时间的任务列在下方，不占用时间格。", 0,
         Weight::Any, kMuted},
        {"ruler hour", "timeline-ruler", "07:00", 10, Weight::Regular, kMuted},
        {"ruler hour", "timeline-ruler", "00:00", 10, Weight::Regular, kMuted},
        {"ruler hour", "timeline-ruler", "24:00", 10, Weight::Regular, kMuted},
        {"period block name", "timeline-ruler", "第1节", 10, Weight::Any, std::nullopt},
        {"period block end", "timeline-ruler", "08:45", 9, Weight::Any, std::nullopt},
        {"period block start", "timeline-ruler", "08:55", 9, Weight::Any, std::nullopt},
        {"task tile time", "timed-2026-09-16-t-timed", "14:00–15:30", 10, Weight::Any, kTaskColour},
        {"task tile title", "timed-2026-09-16-t-timed", "小组讨论", 12, Weight::SemiBold, std::nullopt},
        {"task tile kind", "timed-2026-09-16-t-timed", "任务", 10, Weight::Any, kTaskColour},
        {"session tile time", "session-2026-09-16-*", "10:00–11:40", 10, Weight::Any, kCourseColour},
        {"session tile title", "session-2026-09-16-*", "高等数学 · MATH101", 12, Weight::SemiBold, std::nullopt},
        {"session tile kind", "session-2026-09-16-*", "课程 · A101", 10, Weight::Any, kCourseColour},
    };
}

// The timeline points follow a scale of 72 px an hour below a 12 px top: 03:00 is at 12 + 72 * 3 =
// 228 and 03:30 at 264. On that scale y 595, 600 and 610 are about 08:06, 08:10 and 08:18, ahead
// of the 08:45 at which the text table has a period end. The points hold for the reference font
// only.
QList<StatedFill> agendaFills()
{
    return {
        {"today's header", "schedule-day-2026-09-16", std::nullopt, QColor(0xE5, 0xF2, 0xEA)},
        {"open deadline card", "deadline-2026-09-16-t-club", std::nullopt, QColor(0xF1, 0xF6, 0xED)},
        {"timeline box edge", "timeline-box", QPoint(0, 300), QColor(0xD6, 0xE4, 0xDC)},
        {"period block edge", "timeline-ruler", QPoint(48, 610), QColor(0x8F, 0xB6, 0xA3)},
        {"period block", "timeline-ruler", QPoint(52, 595), QColor(0xEA, 0xF3, 0xEE)},
        {"whole hour line", "timeline-day-2026-09-16", QPoint(40, 12 + 72 * 3), QColor(0xDB, 0xE4, 0xDF)},
        {"half hour line", "timeline-day-2026-09-16", QPoint(40, 12 + 72 * 3 + 36), QColor(0xED, 0xF1, 0xEE)},
        {"period band", "timeline-day-2026-09-16", QPoint(40, 600), QColor(0xF3, 0xF8, 0xF5)},
    };
}

class StatedLooksTest : public DayScheduleTest {
protected:
    // The desktop font outlives a single test, so it is put back after each one; otherwise the
    // tests following the larger font would measure grown sizes against a scale of 1.0.
    void TearDown() override
    {
        DayScheduleTest::TearDown();
        restoreDesktopFont();
    }

    // The agenda of today, with an overdue deadline beside the week's.
    void openAgenda()
    {
        // The late task is stored before the panel opens, so that its deadline is among what the
        // panel first shows.
        putTask(task("t-late", "实验报告", TaskCategory::study, at("2026-09-16", "08:00")));
        seedWeek();
        openPanel();
        // The tiles are built as they come into view: the ones in the table, now.
        for (const QString& key : placements(QStringLiteral("2026-09-16")))
            ASSERT_NE(tileOf(QStringLiteral("2026-09-16"), key), nullptr) << key.toStdString();
        flushEvents();
    }

    // A plan that warns: 大学物理 on Wednesdays at the periods 高等数学 already has.
    SchedulePlan warningPlan()
    {
        // Only prepares the plan. Its range is periods 3 to 4 on weekday 3, and the checks below
        // make sure that there is a plan and that it carries a warning, which the confirmation
        // test reads by index.
        const std::optional<SchedulePlan> plan = controller->prepareRule(
            {.courseId = "c2", .end = 4, .location = "B201", .start = 3, .weekday = 3, .weeks = weeks(1, 2)});
        EXPECT_TRUE(plan.has_value());
        EXPECT_FALSE(plan->warnings().isEmpty());
        return *plan;
    }

    void expectTexts(QWidget* screen, const QList<StatedText>& table, double scale = 1.0)
    {
        for (const StatedText& stated : table)
            expectDrawn(screen, stated, scale);
    }
};

TEST_F(StatedLooksTest, TheAgendaDrawsItsTextsAndPartsAsStated)
{
    openAgenda();
    for (const StatedText& stated : agendaTexts())
        expectDrawn(panel.get(), stated, 1.0);
    for (const StatedFill& stated : agendaFills())
        expectFilled(panel.get(), stated);
}

TEST_F(StatedLooksTest, TheAgendaFollowsALargerDesktopFontByTheSameFactor)
{
    // Set before the agenda is built, so its widgets are made and laid out under the larger font.
    // Only texts are compared here, since the fills are stated at fixed pixel positions.
    useDesktopFont(theme::kReferencePointSize * 1.5);
    openAgenda();
    for (const StatedText& stated : agendaTexts())
        expectDrawn(panel.get(), stated, 1.5);
}

TEST_F(StatedLooksTest, TheWeekDrawsEachKindInItsColour)
{
    seedWeek();
    openPanel();
    click("week-view");
    // The switch for personal schedules is among the filters, so these are opened first. It is
    // clicked before any tile is asked for, because the tile of 2026-09-19 in the table is a
    // personal one.
    openFilters();
    click("show-personal-schedules");
    // The exam is on the 17th and the personal schedule on the 19th; their tiles are asked for
    // here so that they exist when the table looks them up by name.
    for (const QString& date : {QStringLiteral("2026-09-17"), QStringLiteral("2026-09-19")}) {
        for (const QString& key : placements(date))
            ASSERT_NE(tileOf(date, key), nullptr) << key.toStdString();
    }
    flushEvents();
    expectTexts(panel.get(), {
        {"exam tile kind", "exam-2026-09-17-e1", "考试 · B201", 10, Weight::Any, QColor(0xAA, 0x76, 0x25)},
        {"personal tile time", "personal-2026-09-19-p-run", "23:00–2026-09-20 01:00", 10, Weight::Any, QColor(0x6B, 0x63, 0xA0)},
    });
    expectFilled(panel.get(), {"other day's header", "schedule-day-2026-09-15", std::nullopt, QColor(0xF8, 0xFA, 0xF8)});
    // The column's width comes from the layout, so the edge is looked for at the last pixel, width
    // - 1, rather than at a number in the table.
    QWidget* column = find(QStringLiteral("timeline-day-2026-09-15"));
    ASSERT_NE(column, nullptr);
    expectFilled(panel.get(), {"day column's edge", "timeline-day-2026-09-15", QPoint(column->width() - 1, 100),
                               QColor(0xD6, 0xE4, 0xDC)});
}

TEST_F(StatedLooksTest, TheDeletionDialogsDrawTheirNameAndWarningAsStated)
{
    seedWeek();
    // A preview only: the dialogs are shown and closed without confirming, so the course is still
    // there when the semester's deletion is previewed below.
    const std::optional<CourseDeletionPlan> coursePlan = controller->previewCourseDeletion(*controller->course("c1"));
    ASSERT_TRUE(coursePlan.has_value());
    DeleteCourseDialog course(*coursePlan, *controller, *tasks, window.get());
    course.show();
    flushEvents();
    // Both dialogs use the names deletion-name and deletion-warning. Each table is searched under
    // its own dialog, so the two cannot be mixed up.
    expectTexts(&course, {
        {"course deletion name", "deletion-name", "高等数学 · MATH101", 0, Weight::Bold, std::nullopt},
        {"course deletion warning", "deletion-warning", "同学期的课程编号将保留；重新建课请使用其他编号。", 0,
         Weight::Bold, theme::kError},
    });
    course.close();

    const std::optional<SemesterDeletionPlan> semesterPlan = controller->previewSemesterDeletion(*controller->semester("sem-1"));
    ASSERT_TRUE(semesterPlan.has_value());
    DeleteSemesterDialog semester(*semesterPlan, *controller, *tasks, window.get());
    semester.show();
    flushEvents();
    expectTexts(&semester, {
        {"semester deletion name", "deletion-name", controller->semester("sem-1")->name(), 0, Weight::Bold,
         std::nullopt},
        {"semester deletion warning", "deletion-warning",
         "删除后不进入归档列表，没有一键恢复入口。需要以后继续使用的学期，请选择归档。", 0, Weight::Bold, theme::kError},
    });
}

TEST_F(StatedLooksTest, ThePlanConfirmationDrawsItsWarningsInItsOwnBrown)
{
    seedWeek();
    SchedulePreviewDialog dialog(warningPlan(), window.get());
    dialog.show();
    flushEvents();
    // The dialog was given a plan of its own, and this second one, prepared from the same request,
    // supplies the expected words. The test relies on both calls giving the same warnings and
    // changes.
    const SchedulePlan plan = warningPlan();
    const QString warning = QStringLiteral("⚠ ") + plan.warnings().first();
    const QString added = QStringLiteral("大学物理 · PHYS102 · ") + plan.changes().first().after().reference();
    expectTexts(&dialog, {
        {"plan warning", "schedule-preview-warning-0", warning, 0, Weight::Regular, QColor(0x9C, 0x57, 0x2C)},
        {"plan change's course", "", added, 0, Weight::SemiBold, std::nullopt},
    });
}

TEST_F(StatedLooksTest, TheEntryDialogDrawsItsOverlapInTheWarningColour)
{
    seedWeek();
    openPanel();
    // Two days back from today, 2026-09-16, is 2026-09-14, the date of the tile looked for below.
    click("day-previous");
    click("day-previous");
    QString tile;
    // A tile's name ends in its session's id, so the id is looked up by course and original date.
    // If no session matched, the name would stay empty and no tile could be clicked.
    for (const CourseSession& session : controller->snapshot().sessions()) {
        if (session.courseId() == QLatin1String("c1") && session.originDate() == QLatin1String("2026-09-14"))
            tile = QStringLiteral("session-2026-09-14-") + session.id();
    }
    click(tile);
    auto* dialog = waitForDialog<AgendaEntryDialog>();
    ASSERT_NE(dialog, nullptr);
    flushEvents();
    auto* overlap = findByName<QLabel>(dialog, QStringLiteral("agenda-entry-overlap"));
    ASSERT_NE(overlap, nullptr);
    // The expected text is the label's own, so this checks that it is drawn and in which colour,
    // not how it is worded.
    expectTexts(dialog, {{"entry overlap", "agenda-entry-overlap", overlap->text(), 0, Weight::Any, kOverlapBrown}});
    dialog->close();
}

TEST_F(StatedLooksTest, TheCoursesPageDrawsItsDatesAndNamesSemiBold)
{
    seedWeek();
    CoursesScreen screen(*controller, *tasks, *personal, window.get());
    screen.resize(1120, 780);
    screen.show();
    flushEvents();
    const Semester term = *controller->semester("sem-1");
    expectTexts(&screen, {
        {"semester dates", "semester-dates", term.startDate() + " 至 " + term.endDate(), 0, Weight::SemiBold,
         std::nullopt},
        {"course name", "", "高等数学", 0, Weight::SemiBold, std::nullopt},
    });
}

TEST_F(StatedLooksTest, TheTaskCardDrawsItsKindsInTheirColours)
{
    putTask(task("t-late", "实验报告", TaskCategory::study, at("2026-09-16", "08:00")));
    seedWeek();
    // A fixed time handed to each card, so the result does not depend on the clock: at 10:00 the
    // task due at 08:00 the same day is two hours overdue.
    const qint64 now = at("2026-09-16", "10:00");
    // Makes a card for a stored task and lays it out at 600 px. The window is its parent and
    // deletes it, so the pointer is good for the rest of the test. The lambda returns a value,
    // which rules out a fatal assertion, hence the EXPECT.
    const auto card = [&](const QString& id) {
        std::optional<VeloTask> shown;
        for (const VeloTask& listed : tasks->tasks()) {
            if (listed.id() == id)
                shown = listed;
        }
        EXPECT_TRUE(shown.has_value()) << id.toStdString();
        auto* made = new TaskCard(*shown, now, *tasks, *controller, *personal, window.get());
        made->resize(600, made->sizeHint().height());
        made->show();
        flushEvents();
        return made;
    };
    const auto textOf = [](QWidget* card, const char* key) { return findByName<QLabel>(card, key)->text(); };
    TaskCard* timed = card(QStringLiteral("t-timed"));
    expectTexts(timed, {
        {"task category badge", "task-card-category", "学习", 0, Weight::Any, QColor(0x65, 0x7D, 0x63)},
        {"task time line", "task-card-time", textOf(timed, "task-card-time"), 0, Weight::Any, QColor(0x65, 0x7D, 0x63)},
    });
    expectFilled(timed, {"task category badge", "task-card-category", std::nullopt, QColor(0xEE, 0xF3, 0xED)});
    TaskCard* due = card(QStringLiteral("t-due"));
    expectTexts(due, {{"task due line", "task-card-due", textOf(due, "task-card-due"), 0, Weight::Any,
                       QColor(0x87, 0x92, 0x89)}});
    TaskCard* late = card(QStringLiteral("t-late"));
    expectTexts(late, {{"overdue task due line", "task-card-due", textOf(late, "task-card-due"), 0, Weight::Any,
                        QColor(0xB4, 0x68, 0x42)}});
}

TEST_F(StatedLooksTest, TheEditorsDrawTheirSmallPrintAtItsSize)
{
    seedWeek();
    PersonalScheduleEditor personalEditor(*personal, *controller, *tasks, std::nullopt, QStringLiteral("Asia/Shanghai"),
                                          {}, window.get());
    personalEditor.show();
    flushEvents();
    // The notes have no key, so each is found as the first label containing its sentence; a
    // reworded note fails as a missing widget, not as a wrong size.
    expectTexts(&personalEditor, {
        {"personal editor zone note", "", "下方日期与时间按此时区解释；修改时区会改变实际发生时刻，请在保存前核对。", 12,
         Weight::Any, std::nullopt},
        {"personal editor end note", "", "跨日安排请同时修改结束日期；结束时间必须晚于开始时间。", 12, Weight::Any,
         std::nullopt},
    });
    personalEditor.close();

    CoursePageEditor pageEditor(*controller, page(QStringLiteral("p1"), QStringLiteral("c1")), window.get());
    pageEditor.show();
    flushEvents();
    expectTexts(&pageEditor, {
        {"course page hint", "", "支持 Markdown 标题、列表、勾选清单和链接。网址仍可点击打开。", 13, Weight::Any, theme::kHint},
        {"course page example", "", "勾选清单通过编辑 [ ] / [x] 修改，不会自动创建任务。", 12, Weight::Any, theme::kHint},
    });
}

TEST_F(StatedLooksTest, ThePersonalSchedulesListDrawsAnOccurrenceLineAt12Px)
{
    // An occurrence of a weekly rule deleted since.
    const PersonalScheduleRule rule(header("r-gone"), QStringLiteral("r-gone"), QStringLiteral("社团例会"), QString(),
                                    QStringLiteral("2026-09-01"), QStringLiteral("2026-09-30"), QStringLiteral("19:00"),
                                    QStringLiteral("21:00"), QStringLiteral("Asia/Shanghai"), 4, 0, true);
    // The rule's row stays in storage with a deletion time of 2026-09-10, while the occurrence
    // inserted next, dated 2026-09-17, still names it as its source.
    insertRow(QStringLiteral("schedule_rules"), rule.withMeta(rule.meta().withDeletedAt(at("2026-09-10", "12:00"))).toMap());
    insertRow(QStringLiteral("schedules"),
              PersonalSchedule(header("o1"), QStringLiteral("社团例会"), QString(), QStringLiteral("Asia/Shanghai"),
                               QStringLiteral("active"), at("2026-09-17", "19:00"), at("2026-09-17", "21:00"),
                               QStringLiteral("r-gone"), QStringLiteral("2026-09-17"), 1)
                  .toMap());
    seedWeek();
    PersonalSchedulesScreen screen(*personal, *controller, *tasks, QStringLiteral("Asia/Shanghai"), {}, window.get());
    screen.resize(1120, 780);
    screen.show();
    flushEvents();
    auto* origin = findByName<QLabel>(&screen, QStringLiteral("personal-origin-o1"));
    ASSERT_NE(origin, nullptr);
    // The row below takes the label's own text, so this line alone ties the label to its wording
    // and its original date.
    ASSERT_TRUE(origin->text().startsWith(QStringLiteral("周期安排 · 来源日期 2026-09-17")));
    expectTexts(&screen, {{"occurrence line", "personal-origin-o1", origin->text(), 12, Weight::Any, std::nullopt}});
}

} // namespace
