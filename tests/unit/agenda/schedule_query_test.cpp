/*
 * Checks how ScheduleQuery turns a snapshot of sessions and exams, plus lists of tasks and
 * personal schedules, into days that hold entries, due tasks and conflicts. A test first loads
 * sessions and exams with show and fills tasks and schedules, and only then runs the query,
 * because the query reads that state. Results are compared as ordered lists of keys, so sorting is
 * checked together with selection. dayOf and weekOf build the usual requests. The daylight-saving
 * test and the two tests about an edited exam or personal schedule call ScheduleQuery directly
 * with the loaded snapshot.
 */
#include "agenda_builders.h"

#include <gtest/gtest.h>

namespace velorin::test::agenda {
namespace {

using Request = ScheduleQuery::DayRequest;

// Asks for one day in the school zone. Passing std::nullopt as the semester means that no term is
// chosen, which leaves only tasks and personal schedules to be listed.
Request dayOf(const QString& date, std::optional<QString> semesterId = QStringLiteral("sem-1"))
{
    return Request{
        .startDate = date, .dayCount = 1, .semesterId = std::move(semesterId), .zone = kZone};
}

// Moves the date back to its Monday before asking for seven days, so a test may pass any day of
// the week: 2026-09-16 gives the window 2026-09-14 to 2026-09-20.
Request weekOf(const QString& date)
{
    return Request{.startDate = ScheduleQuery::monday(date),
                   .dayCount = 7,
                   .semesterId = QStringLiteral("sem-1"),
                   .zone = kZone};
}

class ScheduleQueryTest : public AgendaTest { };

// Which sessions and exams may be listed: only live ones of unarchived courses in the chosen,
// unarchived and existing term; cancelled sessions only on request, and never as conflicts.
TEST_F(ScheduleQueryTest, SessionsAndExamsOfTheChosenTermOnly)
{
    // Each session after the first breaks one rule of selection. s-cancelled starts at 08:30,
    // inside s-math, so that a conflict would appear if cancelled sessions took part.
    // s-patched-away is stored like s-math, but its patch moves it to the next day, so it must be
    // missing here and present there.
    show({session("s-math"), session("s-cancelled", {.start = "08:30", .status = "cancelled"}),
          session("s-deleted", {.deletedAt = 9'000}), session("s-arch", {.course = "c-arch"}),
          session("s-old", {.course = "c-old"}), session("s-lost", {.course = "c-lost"}),
          session("s-next", {.course = "c-next"}),
          session("s-patched-away", {.patch = JsonObject{{"start_at", at("2026-09-15", "08:00")},
                                                         {"end_at", at("2026-09-15", "09:00")}}})},
         {exam("e-math"), exam("e-deleted", {.deletedAt = 9'000}),
          exam("e-arch", {.course = "c-arch"}), exam("e-old", {.course = "c-old"}),
          exam("e-next", {.course = "c-next"})});
    // The task and the personal schedule belong to no course, so they have to appear in every case
    // below, whatever term is chosen.
    tasks = {task("t-1", {.start = at("2026-09-14", "18:00")})};
    schedules = {personal("p-1", at("2026-09-14", "20:00"), at("2026-09-14", "21:00"))};

    // Asking for cancelled sessions does not weaken the rules about terms: sem-old is queried with
    // the flag set and still yields no session or exam. The same holds when no term is chosen.
    struct Case {
        std::optional<QString> semesterId;
        bool includeCancelled;
        QStringList expected;
    } cases[] = {
        {"sem-1", false, {"session:s-math", "exam:e-math", "task:t-1", "personal:p-1"}},
        {"sem-1",
         true,
         {"session:s-math", "session:s-cancelled", "exam:e-math", "task:t-1", "personal:p-1"}},
        {"sem-2", false, {"session:s-next", "exam:e-next", "task:t-1", "personal:p-1"}},
        {"sem-old", true, {"task:t-1", "personal:p-1"}},
        {std::nullopt, true, {"task:t-1", "personal:p-1"}},
    };
    for (const Case& c : cases) {
        Request request = dayOf("2026-09-14", c.semesterId);
        request.includeCancelledCourses = c.includeCancelled;
        const QList<ScheduleDay> result = days(request);
        // An assertion that stops the test, because the lines below index into the result.
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result[0].date, "2026-09-14");
        EXPECT_EQ(keys(result[0].entries), c.expected)
            << c.semesterId.value_or("none").toStdString();
        // The cancelled session overlaps the live one but is not active.
        EXPECT_TRUE(result[0].conflicts.isEmpty());
    }

    // The patched session is looked up by its effective start. It is alone on this day, since the
    // other items all lie on 2026-09-14.
    const QList<ScheduleDay> next = days(dayOf("2026-09-15"));
    EXPECT_EQ(keys(next[0].entries), QStringList{"session:s-patched-away"});
}

// Entries of all four kinds come back ordered by start, not grouped by kind, and the table of
// expected values relies on that order when it is matched by index.
TEST_F(ScheduleQueryTest, EntryValuesByKind)
{
    // The patch replaces only the start, so the entry must combine the patched 08:10 with the
    // stored end of 09:35.
    show({session("s-1", {.patch = JsonObject{{"start_at", at("2026-09-14", "08:10")}}})},
         {exam("e-1", {.title = "期中", .type = ExamType::midterm})});
    tasks = {
        task("t-1", {.title = "写报告", .start = at("2026-09-14", "10:00"), .course = "c-phys"}),
        task("t-point", {.title = "交表", .start = at("2026-09-14", "11:00")})};
    schedules = {personal("p-1", at("2026-09-14", "20:00"), at("2026-09-14", "21:00"),
                          {.title = "读书", .patch = JsonObject{{"title", "读书会"}}})};

    const QList<ScheduleEntry> entries = days(dayOf("2026-09-14"))[0].entries;
    // Stops on a wrong list, because the loop below uses the position of an entry to index the
    // expected values and would otherwise compare unrelated items or run past the array.
    ASSERT_EQ(keys(entries),
              (QStringList{"session:s-1", "task:t-1", "task:t-point", "exam:e-1", "personal:p-1"}));
    // The exam's title joins the course name and the exam's own title. Both tasks lack an end and
    // must report none, not a copy of the start. The personal schedule shows its patched title.
    struct Expected {
        QString title;
        std::optional<QString> courseId;
        qint64 start;
        std::optional<qint64> end;
    } expected[] = {
        {"高等数学", "c-math", at("2026-09-14", "08:10"), at("2026-09-14", "09:35")},
        {"写报告", "c-phys", at("2026-09-14", "10:00"), std::nullopt},
        {"交表", std::nullopt, at("2026-09-14", "11:00"), std::nullopt},
        {"高等数学 · 期中", "c-math", at("2026-09-14", "14:00"), at("2026-09-14", "16:00")},
        {"读书会", std::nullopt, at("2026-09-14", "20:00"), at("2026-09-14", "21:00")},
    };
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].title(), expected[i].title) << entries[i].key().toStdString();
        EXPECT_EQ(entries[i].courseId(), expected[i].courseId) << entries[i].key().toStdString();
        EXPECT_EQ(entries[i].start(), expected[i].start) << entries[i].key().toStdString();
        EXPECT_EQ(entries[i].end(), expected[i].end) << entries[i].key().toStdString();
        EXPECT_TRUE(entries[i].active()) << entries[i].key().toStdString();
    }
    // Index 3 is the exam and index 4 the personal schedule. An entry without a course returns a
    // null pointer here, so callers have to test it before use.
    EXPECT_NE(entries[3].course(), nullptr);
    EXPECT_EQ(entries[4].course(), nullptr);
}

// Done tasks never show, cancelled ones only on request and without conflicts; a task with a
// start and no end is a point on the day of its start; due lists hold tasks without a start
// too.
TEST_F(ScheduleQueryTest, TasksByStatusAndKind)
{
    // The session runs from 10:00 to 11:00 and the timed tasks from 10:30 to 11:30, so each of
    // those tasks would conflict with it if its status did not rule it out.
    show({session("s-math", {.start = "10:00", .end = "11:00"})});
    const qint64 due = at("2026-09-14", "20:00");
    // t-doing has a due time but no start, so it may appear only in the due list. t-point has a
    // start but no due time, so it may appear only among the entries.
    tasks = {
        task("t-open", {.title = "复习",
                        .due = due,
                        .start = at("2026-09-14", "10:30"),
                        .end = at("2026-09-14", "11:30")}),
        task("t-done", {.status = TaskStatus::done,
                        .due = due,
                        .start = at("2026-09-14", "10:30"),
                        .end = at("2026-09-14", "11:30")}),
        task("t-cancelled", {.status = TaskStatus::cancelled,
                             .due = due,
                             .start = at("2026-09-14", "10:30"),
                             .end = at("2026-09-14", "11:30")}),
        task("t-deleted", {.due = due, .start = at("2026-09-14", "10:30"), .deletedAt = 9'000}),
        task("t-doing", {.status = TaskStatus::doing, .due = at("2026-09-14", "09:00")}),
        task("t-point", {.title = "交表", .start = at("2026-09-15", "23:50")}),
    };

    // Both rounds expect the same conflicts. The flag changes what is listed, not what counts as a
    // clash.
    for (const bool includeCancelled : {false, true}) {
        Request request = weekOf("2026-09-14");
        request.includeCancelledTasks = includeCancelled;
        const QList<ScheduleDay> week = days(request);
        ASSERT_EQ(week.size(), 7);
        QStringList firstDay{"session:s-math", "task:t-open"};
        QStringList dueFirstDay{"t-doing", "t-open"};
        if (includeCancelled) {
            // Position 1 follows from the sort. Among entries, t-cancelled and t-open both start
            // at 10:30, and the smaller key comes first. In the due list t-doing leads with 09:00,
            // then the two tasks due at 20:00 follow by id.
            firstDay.insert(1, "task:t-cancelled");
            dueFirstDay.insert(1, "t-cancelled");
        }
        EXPECT_EQ(keys(week[0].entries), firstDay);
        EXPECT_EQ(taskIds(week[0].tasks), dueFirstDay);
        // Only the open task conflicts with the session.
        EXPECT_EQ(week[0].conflicts,
                  (ScheduleConflicts{{"session:s-math", {"复习"}}, {"task:t-open", {"高等数学"}}}));

        // The start at 23:50 lies ten minutes before midnight. With no end, the task must stay on
        // this day and not reach into the next one.
        EXPECT_EQ(keys(week[1].entries), QStringList{"task:t-point"});
        EXPECT_FALSE(week[1].entries[0].end().has_value());
        EXPECT_TRUE(week[1].tasks.isEmpty());
        // Tasks with one start or due time must not be repeated on the remaining days of the week.
        for (int d = 2; d < 7; ++d)
            EXPECT_TRUE(week[d].entries.isEmpty() && week[d].tasks.isEmpty()) << d;
    }
}

// Personal schedules by their effective status and times: cancelled ones (also through a single
// edit) only on request and never in conflicts; deleted ones never; moved ones on their new
// day.
TEST_F(ScheduleQueryTest, PersonalSchedulesByEffectiveValues)
{
    show({});
    const qint64 start = at("2026-09-14", "19:00");
    const qint64 end = at("2026-09-14", "20:00");
    // All five are stored with the same hour, so only status, deletion and patch can separate
    // them. p-edited-cancelled is stored as active and becomes cancelled through its patch alone,
    // which fails if the query reads the stored status.
    schedules = {
        personal("p-active", start, end),
        personal("p-cancelled", start, end, {.status = "cancelled"}),
        personal("p-edited-cancelled", start, end, {.patch = JsonObject{{"status", "cancelled"}}}),
        personal("p-deleted", start, end, {.deletedAt = 9'000}),
        personal("p-moved", start, end,
                 {.patch = JsonObject{{"start_at", at("2026-09-15", "19:00")},
                                      {"end_at", at("2026-09-15", "19:30")}}}),
    };

    Request request = weekOf("2026-09-14");
    QList<ScheduleDay> week = days(request);
    EXPECT_EQ(keys(week[0].entries), QStringList{"personal:p-active"});
    EXPECT_EQ(keys(week[1].entries), QStringList{"personal:p-moved"});

    // The same request is run again with one flag changed. The three schedules now listed for the
    // first day start together, so they are ordered by key.
    request.includeCancelledPersonalSchedules = true;
    week = days(request);
    EXPECT_EQ(keys(week[0].entries), (QStringList{"personal:p-active", "personal:p-cancelled",
                                                  "personal:p-edited-cancelled"}));
    // Three entries cover 19:00 to 20:00, yet only p-active is active, so there is no pair that
    // could conflict. Index 2 is the one cancelled through its patch.
    EXPECT_TRUE(week[0].conflicts.isEmpty());
    EXPECT_FALSE(week[0].entries[2].active());
}

// A course assignment whose course or term is archived or gone is neither an entry nor due; a
// plain task keeps its place whatever happened to its course.
TEST_F(ScheduleQueryTest, TasksWhoseSourcesAreGone)
{
    show({});
    const qint64 start = at("2026-09-14", "10:00");
    const qint64 due = at("2026-09-14", "20:00");
    // Gives every assignment the same category, start and due time, so the course is the only
    // thing that can decide whether it is listed.
    const auto assignment = [&](const char* id, const char* courseId) {
        return task(id, {.category = TaskCategory::assignment,
                         .due = due,
                         .start = start,
                         .course = QString(courseId)});
    };
    // t-arch and t-plain point to the same archived course and differ in category. The first must
    // vanish and the second must stay, which shows that the rule depends on the category and not
    // just on the course link.
    tasks = {
        assignment("t-math", "c-math"),
        assignment("t-arch", "c-arch"),
        assignment("t-old", "c-old"),
        assignment("t-lost", "c-lost"),
        assignment("t-gone", "c-gone"),
        task("t-plain",
             {.category = TaskCategory::study, .due = due, .start = start, .course = "c-arch"})};

    const ScheduleDay day = days(dayOf("2026-09-14"))[0];
    EXPECT_EQ(keys(day.entries), (QStringList{"task:t-math", "task:t-plain"}));
    EXPECT_EQ(taskIds(day.tasks), (QStringList{"t-math", "t-plain"}));
}

// Intervals are half-open: the end of one entry does not belong to it. s-math ends at 09:35, so a
// session starting at 09:35 is free of conflict, while one starting at 09:34 overlaps by a single
// minute.
TEST_F(ScheduleQueryTest, TouchingEntriesDoNotConflictOverlappingOnesDo)
{
    struct Case {
        QString secondStart;
        bool conflict;
    } cases[] = {{"09:35", false}, {"09:30", true}, {"09:34", true}, {"09:36", false}};
    // The second session is loaded anew in each round, with its end kept at 10:20, so only its
    // start decides the outcome. A conflict is recorded on both sides, each naming the title of
    // the other.
    for (const Case& c : cases) {
        show({session("s-math"),
              session("s-phys", {.course = "c-phys", .start = c.secondStart, .end = "10:20"})});
        const ScheduleConflicts conflicts = days(dayOf("2026-09-14"))[0].conflicts;
        if (c.conflict)
            EXPECT_EQ(conflicts, (ScheduleConflicts{{"session:s-math", {"大学物理"}},
                                                    {"session:s-phys", {"高等数学"}}}))
                << c.secondStart.toStdString();
        else
            EXPECT_TRUE(conflicts.isEmpty()) << c.secondStart.toStdString();
    }
}

// Conflicts are found before the view's filters: hidden kinds still take part, a title
// overlapped twice is listed once, and a point task never conflicts.
TEST_F(ScheduleQueryTest, ConflictsIgnoreTheViewFilters)
{
    // t-span, from 09:15 to 09:45, overlaps both sessions, and both carry the title of the same
    // course. It must therefore list that title once. The two sessions also overlap each other
    // from 09:00 to 09:30, so each lists the shared title as well.
    show({session("s-math", {.start = "08:00", .end = "10:00"}),
          session("s-math-2", {.start = "09:00", .end = "09:30", .lesson = 2})});
    tasks = {task("t-span", {.title = "小组讨论",
                             .start = at("2026-09-14", "09:15"),
                             .end = at("2026-09-14", "09:45")}),
             task("t-point", {.title = "交表", .start = at("2026-09-14", "08:30")})};

    // Tasks are switched off and the search text matches nothing, so no entry is left to show. The
    // map of conflicts must still hold all three overlapping items, including the hidden task.
    Request request = dayOf("2026-09-14");
    request.showTasks = false;
    request.query = QStringLiteral("不存在的词");
    const ScheduleDay day = days(request)[0];
    EXPECT_TRUE(day.entries.isEmpty());
    EXPECT_EQ(day.conflicts, (ScheduleConflicts{{"session:s-math", {"高等数学", "小组讨论"}},
                                                {"session:s-math-2", {"高等数学", "小组讨论"}},
                                                {"task:t-span", {"高等数学"}}}));
}

// An event across midnight is on both days; each of its conflicts is on the day of the overlap.
TEST_F(ScheduleQueryTest, EventAcrossMidnightOnBothDays)
{
    show({});
    // p-night overlaps p-evening from 23:00 to 23:30 and t-early from 00:30 to 01:00. The first
    // overlap lies wholly before midnight and the second wholly after it, so each conflict can be
    // pinned to one day.
    schedules = {personal("p-night", at("2026-09-14", "23:00"), at("2026-09-15", "01:00"),
                          {.title = "夜跑"}),
                 personal("p-evening", at("2026-09-14", "22:30"), at("2026-09-14", "23:30"),
                          {.title = "晚自习"})};
    tasks = {task("t-early", {.title = "早起背词",
                              .start = at("2026-09-15", "00:30"),
                              .end = at("2026-09-15", "01:30")})};

    const QList<ScheduleDay> week = days(weekOf("2026-09-14"));
    EXPECT_EQ(keys(week[0].entries), (QStringList{"personal:p-evening", "personal:p-night"}));
    EXPECT_EQ(keys(week[1].entries), (QStringList{"personal:p-night", "task:t-early"}));
    // Although p-night is listed on both days, its conflict with p-evening must not be repeated on
    // the second day, nor the one with t-early on the first.
    EXPECT_EQ(week[0].conflicts, (ScheduleConflicts{{"personal:p-evening", {"夜跑"}},
                                                    {"personal:p-night", {"晚自习"}}}));
    EXPECT_EQ(week[1].conflicts,
              (ScheduleConflicts{{"personal:p-night", {"早起背词"}}, {"task:t-early", {"夜跑"}}}));
    EXPECT_TRUE(week[2].entries.isEmpty() && week[2].conflicts.isEmpty());
}

TEST_F(ScheduleQueryTest, FiltersAndSearch)
{
    // Each search text below is meant to hit one particular field, so the words in titles, notes
    // and locations are chosen not to occur in the wrong items. Changing one may make another case
    // match too.
    show({session("s-math", {.location = "A101", .week = 3, .lesson = 2})},
         {exam("e-phys", {.course = "c-phys",
                          .title = "期中",
                          .type = ExamType::midterm,
                          .location = "体育馆",
                          .notes = "带计算器"})});
    schedules = {personal("p-read", at("2026-09-14", "19:00"), at("2026-09-14", "20:00"),
                          {.title = "读书会", .notes = "图书馆三楼"})};
    const qint64 due = at("2026-09-14", "23:00");
    tasks = {
        task("t-math", {.title = "作业一",
                        .category = TaskCategory::assignment,
                        .due = due,
                        .start = at("2026-09-14", "10:00"),
                        .course = "c-math"}),
        task("t-free", {.title = "预习 abc 章节",
                        .notes = "第二章",
                        .category = TaskCategory::study,
                        .due = due,
                        .start = at("2026-09-14", "11:00")}),
        task("t-due", {.title = "缴费", .category = TaskCategory::administrative, .due = due}),
    };

    struct Case {
        const char* name;
        Request request;
        QStringList entries;
        QStringList due;
    };
    const Request all = dayOf("2026-09-14");
    // Changes a copy of the full request, so each case differs from it by one filter and no case
    // affects the next.
    const auto with = [&](auto change) {
        Request request = all;
        change(request);
        return request;
    };
    // Search ignores case and trims outer blanks, the ideographic space included; a search of
    // blanks only counts as no search. A course's name also finds its tasks: t-math is found by it
    // although its own title differs. unlinkedOnly leaves only tasks without a course, so even the
    // personal schedule drops out. Hiding sessions, exams and personal schedules leaves the due
    // list alone, but hiding tasks empties it.
    const Case cases[] = {
        {"everything",
         all,
         {"session:s-math", "task:t-math", "task:t-free", "exam:e-phys", "personal:p-read"},
         {"t-due", "t-free", "t-math"}},
        {"course filter",
         with([](Request& r) { r.courseId = "c-math"; }),
         {"session:s-math", "task:t-math"},
         {"t-math"}},
        {"unlinked only",
         with([](Request& r) { r.unlinkedOnly = true; }),
         {"task:t-free"},
         {"t-due", "t-free"}},
        {"search with spaces",
         with([](Request& r) { r.query = " ABC "; }),
         {"task:t-free"},
         {"t-free"}},
        {"ideographic spaces",
         with([](Request& r) { r.query = "\u3000第二章\u3000"; }),
         {"task:t-free"},
         {"t-free"}},
        {"room", with([](Request& r) { r.query = "a101"; }), {"session:s-math"}, {}},
        {"session reference", with([](Request& r) { r.query = "w3l2"; }), {"session:s-math"}, {}},
        {"course code", with([](Request& r) { r.query = "phys"; }), {"exam:e-phys"}, {}},
        {"exam type", with([](Request& r) { r.query = "期中考试"; }), {"exam:e-phys"}, {}},
        {"exam notes", with([](Request& r) { r.query = "计算器"; }), {"exam:e-phys"}, {}},
        {"personal notes", with([](Request& r) { r.query = "三楼"; }), {"personal:p-read"}, {}},
        {"course name",
         with([](Request& r) { r.query = "高等数学"; }),
         {"session:s-math", "task:t-math"},
         {"t-math"}},
        {"blank search",
         with([](Request& r) { r.query = "   "; }),
         {"session:s-math", "task:t-math", "task:t-free", "exam:e-phys", "personal:p-read"},
         {"t-due", "t-free", "t-math"}},
        {"categories",
         with([](Request& r) {
             // Categories apply to tasks only: the assignment disappears from both lists, while
             // the session, exam and personal schedule stay.
             r.categories = {TaskCategory::study, TaskCategory::administrative};
         }),
         {"session:s-math", "task:t-free", "exam:e-phys", "personal:p-read"},
         {"t-due", "t-free"}},
        {"kinds hidden",
         with([](Request& r) { r.showSessions = r.showExams = r.showPersonal = false; }),
         {"task:t-math", "task:t-free"},
         {"t-due", "t-free", "t-math"}},
        {"tasks hidden",
         with([](Request& r) { r.showTasks = false; }),
         {"session:s-math", "exam:e-phys", "personal:p-read"},
         {}},
    };
    for (const Case& c : cases) {
        const ScheduleDay day = days(c.request)[0];
        EXPECT_EQ(keys(day.entries), c.entries) << c.name;
        EXPECT_EQ(taskIds(day.tasks), c.due) << c.name;
    }
}

// Due lists: by due time, then id; a due time at the next midnight belongs to the next day.
TEST_F(ScheduleQueryTest, DueTasksByDayAndTime)
{
    show({});
    // t-b is given before t-a with the same due time, so the expected order can only come from
    // sorting by id. t-before and t-after sit just outside the two edges of the week: one minute
    // before its first midnight, and exactly on the midnight that ends it.
    tasks = {task("t-b", {.due = at("2026-09-14", "09:00")}),
             task("t-a", {.due = at("2026-09-14", "09:00")}),
             task("t-early", {.due = at("2026-09-14", "00:00")}),
             task("t-midnight", {.due = at("2026-09-15", "00:00")}),
             task("t-before", {.due = at("2026-09-13", "23:59")}),
             task("t-after", {.due = at("2026-09-21", "00:00")})};
    const QList<ScheduleDay> week = days(weekOf("2026-09-16"));
    EXPECT_EQ(week[0].date, "2026-09-14");
    EXPECT_EQ(week[6].date, "2026-09-20");
    EXPECT_EQ(taskIds(week[0].tasks), (QStringList{"t-early", "t-a", "t-b"}));
    EXPECT_EQ(taskIds(week[1].tasks), QStringList{"t-midnight"});
    for (int d = 2; d < 7; ++d)
        EXPECT_TRUE(week[d].tasks.isEmpty()) << d;
}

// Day boundaries follow the zone's own midnights, 23 and 25 hours long across a daylight-saving
// change; the school zone wins over the device zone when the agenda has one.
TEST_F(ScheduleQueryTest, DaysAcrossDaylightSavingChanges)
{
    show({});
    const FixedDeviceZone berlin{"Europe/Berlin"};
    const QString zone = QStringLiteral("Europe/Berlin");
    // Adding 24 hours to midnight would fail here. From 2026-03-29 00:00 it reaches 01:00 on the
    // 30th, so 00:30 on the 30th would fall on the first day. From 2026-10-25 00:00 it reaches
    // only 23:00 on the 25th, so 23:30 would slip to the second day.
    struct Case {
        QString start;
        std::optional<QString> zone;
        QString date;
        QString time;
        QStringList dates;
        int expectedDay; // -1: outside the window
    } cases[] = {
        {"2026-03-29", std::nullopt, "2026-03-29", "23:30", {"2026-03-29", "2026-03-30"}, 0},
        {"2026-03-29", std::nullopt, "2026-03-30", "00:30", {"2026-03-29", "2026-03-30"}, 1},
        {"2026-03-29", std::nullopt, "2026-03-29", "00:30", {"2026-03-29", "2026-03-30"}, 0},
        {"2026-03-29", std::nullopt, "2026-03-28", "23:30", {"2026-03-29", "2026-03-30"}, -1},
        {"2026-10-25", std::nullopt, "2026-10-25", "23:30", {"2026-10-25", "2026-10-26"}, 0},
        {"2026-10-25", std::nullopt, "2026-10-26", "00:00", {"2026-10-25", "2026-10-26"}, 1},
        {"2026-10-25", zone, "2026-10-25", "23:30", {"2026-10-25", "2026-10-26"}, 0},
    };
    for (const Case& c : cases) {
        // The instant is always read in Berlin time, also where the request names no zone. It
        // serves as both start and due time, so entries and due lists are checked against the same
        // boundaries.
        const qint64 instant = at(c.date, c.time, zone);
        tasks = {task("t-1", {.due = instant, .start = instant})};
        Request request{.startDate = c.start, .dayCount = 2, .zone = c.zone};
        const QList<ScheduleDay> result =
            ScheduleQuery::days(controller->loadedSnapshot(), tasks, schedules, request, berlin);
        ASSERT_EQ(result.size(), 2);
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(result[d].date, c.dates[d]);
            // The loop counts 0 and 1, so an expected day of -1 matches neither and both days must
            // be empty.
            const bool here = d == c.expectedDay;
            EXPECT_EQ(result[d].entries.size(), here ? 1 : 0)
                << c.date.toStdString() << " " << c.time.toStdString() << " day " << d;
            EXPECT_EQ(result[d].tasks.size(), here ? 1 : 0)
                << c.date.toStdString() << " " << c.time.toStdString() << " day " << d;
        }
    }

    // A Shanghai term seen from a Berlin device: 00:30 in Shanghai is still 09-13 in Berlin.
    tasks = {task("t-1", {.start = at("2026-09-14", "00:30")})};
    Request request{.startDate = "2026-09-14", .dayCount = 1, .zone = kZone};
    EXPECT_EQ(ScheduleQuery::days(controller->loadedSnapshot(), tasks, schedules, request, berlin)[0].entries.size(),
              1);
    // Without a zone in the request the device zone decides. The same instant reads 18:30 on
    // 2026-09-13 in Berlin, so the day that held the task a moment ago is now empty.
    request.zone = std::nullopt;
    EXPECT_TRUE(
        ScheduleQuery::days(controller->loadedSnapshot(), tasks, schedules, request, berlin)[0].entries.isEmpty());
}

TEST_F(ScheduleQueryTest, ExamConflicts)
{
    // The exam being edited is in the snapshot at its old time; its new time is 09:00-11:00.
    const Exam edited = exam("e-edit", {.start = "09:00", .end = "11:00"});
    show({session("s-overlap"), session("s-touch", {.start = "11:00", .end = "12:00", .lesson = 2}),
          session("s-next", {.course = "c-next", .start = "09:00", .end = "10:00"}),
          session("s-cancelled", {.start = "10:00", .end = "10:30", .status = "cancelled"})},
         {exam("e-edit", {.start = "08:00", .end = "10:00"}),
          exam("e-phys", {.course = "c-phys", .start = "10:00", .end = "12:00"}),
          exam("e-next", {.course = "c-next", .start = "09:00", .end = "10:00"})});
    // t-point lies inside the exam but has no length, and t-done is finished, so neither may be
    // reported. t-span overlaps for the last half hour.
    tasks = {task("t-span", {.start = at("2026-09-14", "10:30"), .end = at("2026-09-14", "11:30")}),
             task("t-point", {.start = at("2026-09-14", "10:00")}),
             task("t-done", {.status = TaskStatus::done,
                             .start = at("2026-09-14", "10:00"),
                             .end = at("2026-09-14", "10:30")})};
    schedules = {personal("p-active", at("2026-09-14", "08:30"), at("2026-09-14", "09:30")),
                 personal("p-cancelled", at("2026-09-14", "09:00"), at("2026-09-14", "10:00"),
                          {.status = "cancelled"})};

    // The result is sorted by start across all kinds: 08:00, 08:30, 10:00, 10:30. s-touch begins
    // exactly when the exam ends, and s-next and e-next belong to another term than the exam's
    // course.
    EXPECT_EQ(
        keys(ScheduleQuery::examConflicts(controller->loadedSnapshot(), tasks, edited, schedules)),
        (QStringList{"session:s-overlap", "personal:p-active", "exam:e-phys", "task:t-span"}));

    // With its course gone the exam has no term: only tasks and personal schedules remain.
    const Exam orphan = exam("e-orphan", {.course = "c-gone", .start = "09:00", .end = "11:00"});
    EXPECT_EQ(keys(ScheduleQuery::examConflicts(controller->loadedSnapshot(), tasks, orphan, schedules)),
              (QStringList{"personal:p-active", "task:t-span"}));
}

// A personal schedule has no term of its own, so sessions and exams of sem-1 and sem-2 are both
// checked, while those of archived courses or terms stay out.
TEST_F(ScheduleQueryTest, PersonalConflictsSpanEveryLiveTerm)
{
    show({session("s-math"),
          session("s-next", {.course = "c-next", .start = "09:00", .end = "10:00"}),
          session("s-old", {.course = "c-old"}), session("s-arch", {.course = "c-arch"})},
         {exam("e-next", {.course = "c-next", .start = "08:30", .end = "09:00"})});
    // t-span ends at 08:01, one minute after the edited schedule begins, which is enough for a
    // conflict. t-point has no length and is left out.
    tasks = {
        task("t-point", {.start = at("2026-09-14", "09:00")}),
        task("t-span", {.start = at("2026-09-14", "07:00"), .end = at("2026-09-14", "08:01")})};
    const PersonalSchedule edited =
        personal("p-edit", at("2026-09-14", "08:00"), at("2026-09-14", "10:00"));
    // The stored p-edit must be ignored in favour of the edited one, as both share an id. p-other
    // begins one minute before the edited end of 10:00 and conflicts; p-touch begins exactly at
    // that end and does not.
    schedules = {personal("p-edit", at("2026-09-14", "09:00"), at("2026-09-14", "11:00")),
                 personal("p-other", at("2026-09-14", "09:59"), at("2026-09-14", "11:00")),
                 personal("p-touch", at("2026-09-14", "10:00"), at("2026-09-14", "11:00"))};

    EXPECT_EQ(keys(ScheduleQuery::personalConflicts(controller->loadedSnapshot(), tasks, edited, schedules)),
              (QStringList{"task:t-span", "session:s-math", "exam:e-next", "session:s-next",
                           "personal:p-other"}));
}

} // namespace
} // namespace velorin::test::agenda
