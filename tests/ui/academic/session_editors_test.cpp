// The session override editor and the single-session editor, opened from the course timetable
// page on a real space: moving one session's room and time and seeing the override survive a
// later rule edit, cancelling and restoring a session, the overlap question, deleting a
// cancelled session from the editor, a single extra session and the deletion of a cancelled
// one, each editor's refusals with the input kept, and a stale preview or session writing
// nothing.

#include "academic_screens_fixture.h"

#include "domain/academic/school_time.h"
#include "ui/academic/course_schedule_screen.h"
#include "ui/academic/rule_editor.h"
#include "ui/academic/session_editor.h"
#include "ui/academic/single_session_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/snack_bar_host.h"

#include <QCheckBox>
#include <QComboBox>

using namespace velorin;
using namespace velorin::test;

namespace {

// Tests seed rows and rules, open the page, then reach an editor through openSession or
// openSingle, which remember the dialog in editor_. closed() waits on that dialog, so a test that
// gets its dialog in another way has to set editor_ itself first. Expected results are read from
// three places: the controller's sessions, the rows in the database and the texts on the page.
class SessionEditorsTest : public AcademicScreensTest {
protected:
    // 高等数学 (c1) on Monday periods 1–2 in odd weeks 1–15, room A101, written through the
    // controller; 大学物理 (c2) without rules.
    void seedMath(const QString& zone = QStringLiteral("Asia/Shanghai"))
    {
        // The term, periods and courses are put before startAll, so the controller starts with
        // them already there. addRule has to come last because it works through the started
        // controller. Rows put after the start need a controller->load(), as the overlap test
        // does.
        put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, zone));
        for (const SemesterPeriod& p : fourPeriods())
            put(p);
        put(course("c1", "MATH101", "高等数学"));
        put(course("c2", "PHY101", "大学物理"));
        startAll();
        // The eight odd weeks give eight Monday sessions, 2026-09-14, 2026-09-28 and so on to
        // 2026-12-21. The counts in the session headings rest on this number: 8 with all of them
        // held, 7 after one is cancelled.
        addRule("c1", 1, {1, 3, 5, 7, 9, 11, 13, 15});
    }

    // Prepares a plan and applies it directly on the controller, without the page's plan
    // confirmer, so seeded rules never show up in plans.shown. The room is A101 for each rule
    // added here. A failed ASSERT leaves this helper but not the calling test, which carries on
    // with the failure recorded.
    void addRule(const QString& courseId, qint64 weekday, QList<qint64> weeks, qint64 from = 1, qint64 to = 2)
    {
        const std::optional<SchedulePlan> plan = controller->prepareRule(
            {.courseId = courseId, .end = to, .location = "A101", .start = from, .weekday = weekday, .weeks = weeks});
        ASSERT_TRUE(plan.has_value()) << controller->message().value_or("").toStdString();
        ASSERT_TRUE(run(controller->applySchedule(*plan)));
    }

    CourseScheduleScreen* page(const QString& courseId = QStringLiteral("c1"), QSize size = kWideWindow)
    {
        // Tests that only put rows can call page() straight away; those that already started, such
        // as through seedMath, are not started twice.
        if (!tasks)
            startAll();
        auto* screen = new CourseScheduleScreen(*controller, courseId, *tasks);
        // Plan previews go to the recording confirmer instead of a dialog. It keeps the plans in
        // plans.shown and replies with plans.answer, so submitting a rule or a single session
        // needs no click on a preview.
        screen->setPlanConfirmer(plans.confirmer());
        screen->setTimerSource(timers);
        return inStack(screen, size);
    }

    // The live session of c1 from that origin date, as the snapshot holds it now.
    CourseSession sessionOf(const QString& origin, const QString& courseId = QStringLiteral("c1")) const
    {
        // Matches the origin date, not the date the session is now held on, so a session moved
        // from 2026-09-14 to 2026-09-15 is still found under 2026-09-14. The result is a copy: it
        // does not follow later saves, so call again to see the new state.
        for (const CourseSession& session : controller->sessions()) {
            if (session.courseId() == courseId && session.originDate() == origin)
                return session;
        }
        // A fatal ASSERT cannot be used in a function that returns a value. The exception ends the
        // test as a failure instead.
        throw std::runtime_error("no session");
    }

    // Clicks the session's card as a user would. It returns null when the page has no such card or
    // when no editor appears, so callers check the result with ASSERT_NE before using it. In the
    // first case editor_ keeps its former value.
    SessionEditor* openSession(const QString& sessionId)
    {
        auto* card = find<Card>(QStringLiteral("session-") + sessionId);
        if (!card)
            return nullptr;
        clickCentre(card);
        auto* editor = waitForDialog<SessionEditor>();
        EXPECT_NE(editor, nullptr);
        // editor_ is a QPointer and turns null once the dialog is destroyed, while the returned
        // raw pointer would dangle. Tests therefore ask editor_.isNull() whether the dialog is
        // still there.
        editor_ = editor;
        return editor;
    }

    SingleSessionEditor* openSingle()
    {
        EXPECT_TRUE(clickByName(stack.get(), QStringLiteral("add-single-session")));
        auto* editor = waitForDialog<SingleSessionEditor>();
        EXPECT_NE(editor, nullptr);
        editor_ = editor;
        return editor;
    }

    // Sets the box directly instead of clicking it, then flushes events so that the fields it
    // shows or hides are up to date before the next check. Setting the state it already has emits
    // no toggle.
    static void tick(const QDialog* editor, const QString& box, bool on)
    {
        auto* check = findByName<QCheckBox>(editor, box);
        ASSERT_NE(check, nullptr);
        check->setChecked(on);
        flushEvents();
    }

    static void chooseStatus(const QDialog* editor, const QString& value)
    {
        auto* box = findByName<QComboBox>(editor, QStringLiteral("session-status"));
        ASSERT_NE(box, nullptr);
        // The entry is chosen by its stored value ("follow", "active", "cancelled"), because the
        // visible label depends on the session. An unknown value gives index -1, which clears the
        // selection rather than failing here.
        box->setCurrentIndex(box->findData(value));
    }

    static QString fieldText(const QDialog* editor, const QString& name)
    {
        auto* edit = findByName<QLineEdit>(editor, name);
        // The marker keeps a field that was not found apart from one that is empty, which several
        // checks expect.
        return edit ? edit->text() : QStringLiteral("<missing>");
    }

    // Reads the column itself, not the controller's session, so the tests compare the exact JSON
    // text, including the order of its keys.
    QString storedPatch(const QString& sessionId)
    {
        return db.scalar(QStringLiteral("SELECT override_patch FROM course_sessions WHERE id=?"), {sessionId}).toString();
    }

    // Turns a wall-clock date and time in the school zone into the instant that sessions store, so
    // expectations can be written the way the user types them.
    static qint64 at(const QString& date, const QString& time, const QString& zone = QStringLiteral("Asia/Shanghai"))
    {
        return SchoolTime::resolve(date, time, zone);
    }

    QString cardText(const QString& sessionId, const QString& part) const
    {
        return textIn(find(QStringLiteral("session-") + sessionId), part);
    }

    // Waits for the dialog last remembered in editor_. After it succeeds the raw editor pointer
    // must not be used again. The errorOf(editor) streamed behind ASSERT_TRUE(closed()) is no
    // exception to this, since it is evaluated only when the assertion fails and the dialog is
    // still open.
    bool closed() { return waitUntilClosed(editor_); }

    QPointer<QWidget> editor_;
};

TEST_F(SessionEditorsTest, AMovedRoomAndTimeSurviveALaterRuleEditWithItsWarning)
{
    seedMath();
    CourseScheduleScreen* screen = page();
    const CourseSession first = sessionOf("2026-09-14");

    SessionEditor* editor = openSession(first.id());
    ASSERT_NE(editor, nullptr);
    // A session without overrides: both boxes unticked, the base summaries, status "follow".
    EXPECT_EQ(editor->title(), QStringLiteral("仅修改 W1L1"));
    EXPECT_EQ(textIn(editor, "session-course"), QStringLiteral("高等数学"));
    EXPECT_EQ(textIn(editor, "session-origin"), QStringLiteral("来源教学日：2026-09-14 · Asia/Shanghai"));
    EXPECT_EQ(textIn(editor, "session-hint"), QStringLiteral("单次修改保留课次编号。取消勾选可恢复跟随当前排课规则。"));
    EXPECT_FALSE(findByName<QCheckBox>(editor, "session-time-override")->isChecked());
    EXPECT_FALSE(findByName<QCheckBox>(editor, "session-place-override")->isChecked());
    EXPECT_EQ(textIn(editor, "session-time-base"), QStringLiteral("跟随规则：2026-09-14 08:00–09:40"));
    EXPECT_EQ(textIn(editor, "session-place-base"), QStringLiteral("跟随规则：A101"));
    // The field exists from the start and is merely hidden until the box is ticked. The deletion
    // button checked below differs: for a session that is not cancelled it cannot be found at all.
    EXPECT_FALSE(findByName<QLineEdit>(editor, "session-date")->isVisibleTo(editor));
    EXPECT_EQ(findByName<QComboBox>(editor, "session-status")->currentText(), QStringLiteral("跟随规则与校历（上课）"));
    EXPECT_EQ(findByName<QWidget>(editor, "delete-cancelled-session"), nullptr);
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("保存单次修改"));
    EXPECT_EQ(editor->cancelButton()->text(), QStringLiteral("返回"));
    // Saving at once sends an empty patch.
    EXPECT_TRUE(editor->patch().isEmpty());

    // Ticking the time box shows the effective time to change.
    tick(editor, "session-time-override", true);
    EXPECT_EQ(fieldText(editor, "session-date"), QStringLiteral("2026-09-14"));
    EXPECT_EQ(fieldText(editor, "session-start"), QStringLiteral("08:00"));
    EXPECT_EQ(fieldText(editor, "session-end"), QStringLiteral("09:40"));
    // textIn reports a label that is present but hidden with this marker, so the base summary
    // gives way to the input fields while the box is ticked.
    EXPECT_EQ(textIn(editor, "session-time-base"), QStringLiteral("<hidden>"));
    setText(editor, "session-date", QStringLiteral("2026-09-15"));
    // The stray spaces here, in the end time and in the room are deliberate. The save must succeed
    // and the stored patch must hold the plain values.
    setText(editor, "session-start", QStringLiteral(" 14:00"));
    setText(editor, "session-end", QStringLiteral("15:30 "));
    tick(editor, "session-place-override", true);
    EXPECT_EQ(fieldText(editor, "session-location"), QStringLiteral("A101"));
    setText(editor, "session-location", QStringLiteral("  B305 "));
    submit(editor);
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    flushEvents();

    // The times are stored as unquoted numbers, the instants of 14:00 and 15:30 on the new day. No
    // status key appears because the status was left at "follow".
    EXPECT_EQ(storedPatch(first.id()), QStringLiteral("{\"start_at\":%1,\"end_at\":%2,\"location\":\"B305\"}")
                                           .arg(at("2026-09-15", "14:00"))
                                           .arg(at("2026-09-15", "15:30")));
    // The title shows the day the session is now held, while the subtitle goes on naming the day
    // it came from. The number W1L1 stays the same after the move.
    EXPECT_EQ(cardText(first.id(), "session-title"), QStringLiteral("W1L1 · 2026-09-15 14:00–15:30"));
    EXPECT_EQ(cardText(first.id(), "session-subtitle"), QStringLiteral("B305 · 上课 · 含单次修改\n来源：2026-09-14"));

    // A later edit of the rule's room keeps the override and warns about it in the preview.
    const std::optional<CourseRule> rule = controller->rule(*first.ruleId());
    ASSERT_TRUE(clickByName(stack.get(), QStringLiteral("edit-rule-") + rule->id()));
    auto* rules = waitForDialog<RuleEditor>();
    ASSERT_NE(rules, nullptr);
    // From here closed() has to wait for the rule editor. Without this line it would look at the
    // session editor, which is already gone, and succeed at once.
    editor_ = rules;
    setText(rules, "rule-location", QStringLiteral("A102"));
    submit(rules);
    ASSERT_TRUE(closed()) << errorOf(rules).toStdString();
    flushEvents();
    ASSERT_FALSE(plans.shown.isEmpty());
    EXPECT_TRUE(plans.shown.last().warnings().contains(QStringLiteral("高等数学 W1L1：保留单次修改。")))
        << plans.shown.last().warnings().join(" | ").toStdString();
    const CourseSession kept = sessionOf("2026-09-14");
    // The rule edit reaches the base value of the overridden session, but its effective room and
    // time still come from the patch. The session of 2026-09-28 has no override, so its effective
    // room moves to A102 with the rule.
    EXPECT_EQ(kept.baseLocation(), QStringLiteral("A102"));
    EXPECT_EQ(kept.location(), QStringLiteral("B305"));
    EXPECT_EQ(kept.start(), at("2026-09-15", "14:00"));
    EXPECT_EQ(sessionOf("2026-09-28").location(), QStringLiteral("A102"));
    EXPECT_EQ(cardText(first.id(), "session-subtitle"), QStringLiteral("B305 · 上课 · 含单次修改\n来源：2026-09-14"));

    // Unticking both boxes returns the session to its base.
    SessionEditor* again = openSession(first.id());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(findByName<QCheckBox>(again, "session-time-override")->isChecked());
    EXPECT_TRUE(findByName<QCheckBox>(again, "session-place-override")->isChecked());
    EXPECT_EQ(fieldText(again, "session-location"), QStringLiteral("B305"));
    // An unticked box leaves its keys out of the patch. With both unticked and the status at
    // "follow" nothing remains, so the stored text becomes {} and the card shows the rule's own
    // time again.
    tick(again, "session-time-override", false);
    tick(again, "session-place-override", false);
    submit(again);
    ASSERT_TRUE(closed()) << errorOf(again).toStdString();
    flushEvents();
    EXPECT_EQ(storedPatch(first.id()), QStringLiteral("{}"));
    EXPECT_EQ(cardText(first.id(), "session-title"), QStringLiteral("W1L1 · 2026-09-14 08:00–09:40"));
    EXPECT_EQ(screen->shownSessionIds().first(), first.id());
}

TEST_F(SessionEditorsTest, ASessionIsCancelledRestoredAndAnEmptyRoomClearsIt)
{
    seedMath();
    page();
    const CourseSession third = sessionOf("2026-09-28");

    SessionEditor* editor = openSession(third.id());
    ASSERT_NE(editor, nullptr);
    chooseStatus(editor, "cancelled");
    // A cancelled session clashes with nothing, so no question is asked.
    submit(editor);
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    flushEvents();
    EXPECT_EQ(storedPatch(third.id()), QStringLiteral("{\"status\":\"cancelled\"}"));
    // One of the eight sessions is cancelled, so the heading counts 7 and the cancelled one is
    // reported on its own line.
    EXPECT_EQ(textOf("sessions-heading"), QStringLiteral("上课课次 · 7"));
    EXPECT_EQ(textOf("sessions-cancelled"), QStringLiteral("已取消 1 次（不计入上课数量，可单独删除）。"));
    EXPECT_EQ(cardText(third.id(), "session-subtitle"), QStringLiteral("A101 · 已取消 · 含单次修改\n来源：2026-09-28"));
    EXPECT_TRUE(find(QStringLiteral("delete-session-") + third.id())->isVisibleTo(stack.get()));

    // Reopened: the stored status, the deletion offered; set back to follow the rule.
    editor = openSession(third.id());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(findByName<QComboBox>(editor, "session-status")->currentText(), QStringLiteral("仅取消这次课"));
    EXPECT_NE(findByName<QWidget>(editor, "delete-cancelled-session"), nullptr);
    chooseStatus(editor, "follow");
    // A ticked room box with an empty field clears the room for this session only.
    tick(editor, "session-place-override", true);
    // An empty string is a value of its own, different from a missing key: with the box ticked the
    // patch holds "location":"" and the card shows no room, while with the box unticked the
    // session would follow the rule's A101. Choosing "follow" has also dropped the status key.
    setText(editor, "session-location", QString());
    submit(editor);
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    flushEvents();
    EXPECT_EQ(storedPatch(third.id()), QStringLiteral("{\"location\":\"\"}"));
    EXPECT_EQ(textOf("sessions-heading"), QStringLiteral("上课课次 · 8"));
    EXPECT_EQ(cardText(third.id(), "session-subtitle"), QStringLiteral("未设地点 · 上课 · 含单次修改\n来源：2026-09-28"));
    EXPECT_FALSE(find(QStringLiteral("delete-session-") + third.id())->isVisibleTo(stack.get()));

    // Choosing "仅取消这次课" in an open dialog does not offer the deletion before it is saved.
    editor = openSession(third.id());
    ASSERT_NE(editor, nullptr);
    chooseStatus(editor, "cancelled");
    // The offer depends on the stored status, not on the current choice in the box. The session
    // was saved as active again above, so nothing can be deleted yet.
    EXPECT_EQ(findByName<QWidget>(editor, "delete-cancelled-session"), nullptr);
    // "明确保留这次课" is stored as such.
    chooseStatus(editor, "active");
    EXPECT_EQ(editor->patch().value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    // Rejecting discards the choice without saving, so "active" is checked in the editor's patch
    // and never written.
    editor->reject();
    ASSERT_TRUE(closed());
}

TEST_F(SessionEditorsTest, AClashIsAskedAboutAndOnlyAYesSaves)
{
    seedMath();
    // Puts 大学物理 on Tuesdays, periods 1–2. Its first session is W1L1 on 2026-09-15, 08:00–09:40,
    // the slot the Monday session is moved into below.
    addRule("c2", 2, weeks(1, 16));
    // An archived course's session at the same time does not count.
    put(course("c3", "ART101", "美术鉴赏", "sem-1", 1, kNow - 1000));
    const CourseSession hidden(header("s-art"), "c3", std::nullopt, "2026-09-15", std::nullopt, 1,
                               at("2026-09-15", "08:00"), at("2026-09-15", "09:00"), "C1", SessionType::lecture,
                               "active", 0, "standalone");
    put(hidden);
    // The course and session were put behind the running controller's back. Without loading again
    // it would not know them, and the archived course would be left out of the question for the
    // wrong reason.
    await(controller->load());
    page();
    const CourseSession first = sessionOf("2026-09-14");
    const QString before = academicRows();

    SessionEditor* editor = openSession(first.id());
    ASSERT_NE(editor, nullptr);
    tick(editor, "session-time-override", true);
    // Only the date changes; start and end keep the prefilled 08:00 and 09:40. The move therefore
    // overlaps both 大学物理 W1L1 and the archived course's 08:00–09:00 session, and the question must
    // name just the first.
    setText(editor, "session-date", QStringLiteral("2026-09-15"));
    submit(editor);
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textIn(question, "confirm-title"), QStringLiteral("与其他课次时间重叠"));
    EXPECT_EQ(textIn(question, "confirm-text"), QStringLiteral("大学物理 W1L1"));
    EXPECT_EQ(question->noButton()->text(), QStringLiteral("返回修改"));
    EXPECT_EQ(question->yesButton()->text(), QStringLiteral("仍然保存"));
    // The editor is not busy while it asks.
    EXPECT_FALSE(editor->isWorking());
    // The question needs a pointer of its own, because editor_ has to go on tracking the editor
    // underneath, which must stay open after a no.
    QPointer<QWidget> asked(question);
    clickCentre(question->noButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_FALSE(editor_.isNull());
    EXPECT_FALSE(editor->isWorking());
    EXPECT_EQ(errorOf(editor), QString());
    EXPECT_EQ(fieldText(editor, "session-date"), QStringLiteral("2026-09-15"));
    EXPECT_EQ(academicRows(), before);

    // A click outside answers no as well.
    submit(editor);
    question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    asked = question;
    clickOutside(question);
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(academicRows(), before);

    submit(editor);
    question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    asked = question;
    clickCentre(question->yesButton());
    // Wait for the question first, then for the editor: the save, and with it the closing of the
    // editor, follows the yes.
    ASSERT_TRUE(waitUntilClosed(asked));
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    EXPECT_EQ(sessionOf("2026-09-14").start(), at("2026-09-15", "08:00"));
}

TEST_F(SessionEditorsTest, BadOverridesAreRefusedWithTheirSentencesAndTheInputKept)
{
    seedMath();
    page();
    const CourseSession first = sessionOf("2026-09-14");
    const QString before = academicRows();
    const QString malformed = QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。");
    const QString merged = QStringLiteral("合并单次修改后，结束时间必须晚于开始时间。请先调整单次时间覆盖。");

    SessionEditor* editor = openSession(first.id());
    ASSERT_NE(editor, nullptr);
    tick(editor, "session-time-override", true);
    // The cases share one open dialog, so each row overwrites all three fields left by the row
    // before. 2026-02-30 has the right shape but is no calendar day. 23:00 to 00:30 fails because
    // both times are taken on the one entered date, which puts the end before the start.
    const struct {
        const char* date;
        const char* start;
        const char* end;
        QString error;
    } cases[] = {
        {"2026-9-15", "08:00", "09:00", malformed},
        {"2026-09-15", "8:00", "09:00", malformed},
        {"2026-09-15", "08:00", "24:00", malformed},
        {"2026-02-30", "08:00", "09:00", malformed},
        // An end not after the start, and one meant for the next day.
        {"2026-09-15", "09:00", "09:00", merged},
        {"2026-09-15", "23:00", "00:30", merged},
        // Outside the term passes the dialog and is refused by the controller.
        {"2027-02-01", "08:00", "09:00", QStringLiteral("单次课需在学期范围内、同一天结束。")},
    };
    for (const auto& c : cases) {
        setText(editor, "session-date", QString::fromUtf8(c.date));
        setText(editor, "session-start", QString::fromUtf8(c.start));
        setText(editor, "session-end", QString::fromUtf8(c.end));
        submit(editor);
        EXPECT_EQ(errorOf(editor), c.error) << c.date << " " << c.start << "–" << c.end;
        EXPECT_FALSE(editor_.isNull());
        EXPECT_FALSE(editor->isWorking());
        EXPECT_EQ(fieldText(editor, "session-date"), QString::fromUtf8(c.date));
        EXPECT_EQ(fieldText(editor, "session-end"), QString::fromUtf8(c.end));
    }
    // The room takes at most 120 characters.
    tick(editor, "session-place-override", true);
    // Setting 121 characters leaves 120 in the field: the input is cut at the limit instead of
    // being refused on submit.
    setText(editor, "session-location", QString(121, QChar(u'室')));
    EXPECT_EQ(fieldText(editor, "session-location").size(), 120);
    EXPECT_EQ(academicRows(), before);

    // The session changed elsewhere after the dialog opened.
    ASSERT_TRUE(run(controller->saveSessionPatch(first, JsonObject{{QStringLiteral("location"), QStringLiteral("C9")}})));
    const QString changed = academicRows();
    // The last table row left a date outside the term in the dialog. Valid values are needed here,
    // or the save would be refused for that reason and the stale session would go untested.
    setText(editor, "session-date", QStringLiteral("2026-09-14"));
    setText(editor, "session-start", QStringLiteral("10:00"));
    setText(editor, "session-end", QStringLiteral("11:00"));
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("课次已变化，请重新打开后重试。"));
    EXPECT_EQ(academicRows(), changed);
}

TEST_F(SessionEditorsTest, ARepeatedWallTimeOfTheSchoolZoneIsRefused)
{
    // 2026-10-25 02:30 happens twice in Berlin.
    seedMath(QStringLiteral("Europe/Berlin"));
    page();
    const QString before = academicRows();
    SessionEditor* editor = openSession(sessionOf("2026-09-14").id());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(textIn(editor, "session-time-base"), QStringLiteral("跟随规则：2026-09-14 08:00–09:40"));
    tick(editor, "session-time-override", true);
    // The clocks go back from 03:00 to 02:00 that night, so 02:30 occurs once in summer time and
    // once in winter time. The end, 03:30, occurs once, and the date lies inside the term, so the
    // start is the sole reason for the refusal.
    setText(editor, "session-date", QStringLiteral("2026-10-25"));
    setText(editor, "session-start", QStringLiteral("02:30"));
    setText(editor, "session-end", QStringLiteral("03:30"));
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("2026-10-25 02:30 在 Europe/Berlin 有两个可能时刻，请调整为明确的时间。"));
    EXPECT_EQ(fieldText(editor, "session-start"), QStringLiteral("02:30"));
    EXPECT_EQ(academicRows(), before);
}

TEST_F(SessionEditorsTest, ACancelledSessionIsDeletedFromItsEditor)
{
    seedMath();
    CourseScheduleScreen* screen = page();
    const CourseSession first = sessionOf("2026-09-14");
    // Cancels the session through the controller before the dialog opens, because the deletion is
    // offered for a stored cancellation. The flush lets the page catch up before its card is
    // clicked.
    ASSERT_TRUE(run(controller->saveSessionPatch(first, JsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")}})));
    flushEvents();

    SessionEditor* editor = openSession(first.id());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(clickByName(editor, QStringLiteral("delete-cancelled-session")));
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(textIn(question, "confirm-title"), QStringLiteral("删除已取消课次？"));
    // Keeping it leaves the editor open without an error line.
    QPointer<QWidget> asked(question);
    clickCentre(question->noButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_FALSE(editor_.isNull());
    EXPECT_FALSE(editor->isWorking());
    EXPECT_EQ(errorOf(editor), QString());

    ASSERT_TRUE(clickByName(editor, QStringLiteral("delete-cancelled-session")));
    question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    asked = question;
    clickCentre(question->yesButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    ASSERT_TRUE(closed());
    flushEvents();
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("课次已删除。"));
    EXPECT_FALSE(screen->shownSessionIds().contains(first.id()));
    // Deleting marks the row with deleted_at and keeps it in the table, though the page no longer
    // lists the session.
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE deleted_at IS NOT NULL"), 1);
}

TEST_F(SessionEditorsTest, ASingleExtraSessionIsAddedAndACancelledOneDeleted)
{
    seedMath();
    CourseScheduleScreen* screen = page();

    SingleSessionEditor* editor = openSingle();
    ASSERT_NE(editor, nullptr);
    // Before the term begins it proposes the term's first day, at the first period.
    EXPECT_EQ(editor->title(), QStringLiteral("新增单次课次"));
    EXPECT_EQ(textIn(editor, "single-heading"), QStringLiteral("高等数学 · Asia/Shanghai"));
    EXPECT_EQ(textIn(editor, "single-intro"), QStringLiteral("只添加这一次，不创建每周规则，也不随规则或校历自动调整。"));
    EXPECT_EQ(fieldText(editor, "single-date"), QStringLiteral("2026-09-14"));
    EXPECT_EQ(textIn(editor, "single-range"), QStringLiteral("2026-09-14 至 2027-01-10"));
    EXPECT_EQ(fieldText(editor, "single-start"), QStringLiteral("08:00"));
    EXPECT_EQ(fieldText(editor, "single-end"), QStringLiteral("08:45"));
    EXPECT_EQ(findByName<QComboBox>(editor, "single-type")->currentText(), QStringLiteral("讲课"));
    EXPECT_EQ(editor->submitButton()->text(), QStringLiteral("预览单次课次"));

    setText(editor, "single-date", QStringLiteral("2026-09-16"));
    setText(editor, "single-start", QStringLiteral("14:00"));
    setText(editor, "single-end", QStringLiteral("15:00"));
    setText(editor, "single-location", QStringLiteral(" B201 "));
    auto* type = findByName<QComboBox>(editor, "single-type");
    type->setCurrentIndex(type->findText(QStringLiteral("实验")));
    submit(editor);
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    flushEvents();
    // The preview of this session is the one recorded plan, since seedMath applied its rule
    // without the confirmer.
    ASSERT_EQ(plans.shown.size(), 1);
    EXPECT_EQ(plans.shown.last().added(), 1);
    // A manual session has no rule to take its origin from; its origin date is the date it was
    // first given, so it can be looked up by 2026-09-16.
    const CourseSession extra = sessionOf("2026-09-16");
    EXPECT_FALSE(extra.ruleId().has_value());
    EXPECT_EQ(extra.baseType(), SessionType::lab);
    EXPECT_EQ(cardText(extra.id(), "session-title"), QStringLiteral("S1 · 2026-09-16 14:00–15:00"));
    EXPECT_EQ(cardText(extra.id(), "session-subtitle"), QStringLiteral("B201 · 上课\n手动单次课 · 首次日期：2026-09-16"));

    // Its override editor names the first setting instead of the rule.
    SessionEditor* session = openSession(extra.id());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->title(), QStringLiteral("仅修改 S1"));
    EXPECT_EQ(textIn(session, "session-origin"), QStringLiteral("手动单次课，首次日期：2026-09-16 · Asia/Shanghai"));
    EXPECT_EQ(textIn(session, "session-time-base"), QStringLiteral("首次设置：2026-09-16 14:00–15:00"));
    EXPECT_EQ(findByName<QComboBox>(session, "session-status")->currentText(), QStringLiteral("使用首次设置（上课）"));
    // The card offers the deletion only for a cancelled session, so this step has to come before
    // the click on its delete button.
    chooseStatus(session, "cancelled");
    submit(session);
    ASSERT_TRUE(closed()) << errorOf(session).toStdString();
    flushEvents();

    // Deleting the cancelled manual session, then adding another: S2, the number is not reused.
    ASSERT_TRUE(clickByName(stack.get(), QStringLiteral("delete-session-") + extra.id()));
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(textIn(question, "confirm-text").endsWith(QStringLiteral("手动单次课目前没有恢复入口。")));
    QPointer<QWidget> asked(question);
    clickCentre(question->yesButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    flushEvents();
    EXPECT_EQ(screen->snackBar()->message(), QStringLiteral("课次已删除。"));
    EXPECT_FALSE(screen->shownSessionIds().contains(extra.id()));

    editor = openSingle();
    ASSERT_NE(editor, nullptr);
    // The proposed times are left as they are, so this also saves a session with the editor's
    // default input.
    setText(editor, "single-date", QStringLiteral("2026-09-17"));
    submit(editor);
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    flushEvents();
    EXPECT_EQ(sessionOf("2026-09-17").reference(), QStringLiteral("S2"));
}

TEST_F(SessionEditorsTest, TheSingleSessionEditorRefusesBadInputAndAStalePreviewWritesNothing)
{
    seedMath();
    page();
    const QString before = academicRows();
    SingleSessionEditor* editor = openSingle();
    ASSERT_NE(editor, nullptr);
    const QString malformed = QStringLiteral("日期或时间无效，请使用 YYYY-MM-DD 和 HH:mm。");
    const QString outside = QStringLiteral("单次课日期须在学期范围内，格式为 YYYY-MM-DD。");
    // The first two rows lie one day outside the term on either side, 2026-09-14 to 2027-01-10. A
    // date with slashes gets the same sentence about the range, while a badly written time gets
    // the general one about formats.
    const struct {
        const char* date;
        const char* start;
        const char* end;
        QString location;
        QString error;
    } cases[] = {
        {"2026-09-13", "08:00", "08:45", QString(), outside},
        {"2027-01-11", "08:00", "08:45", QString(), outside},
        {"2026/09/16", "08:00", "08:45", QString(), outside},
        {"2026-09-16", "8:00", "08:45", QString(), malformed},
        {"2026-09-16", "08:00", "08:00", QString(), QStringLiteral("结束时间必须晚于开始时间，且在同一天。")},
        {"2026-09-16", "23:00", "00:30", QString(), QStringLiteral("结束时间必须晚于开始时间，且在同一天。")},
    };
    for (const auto& c : cases) {
        setText(editor, "single-date", QString::fromUtf8(c.date));
        setText(editor, "single-start", QString::fromUtf8(c.start));
        setText(editor, "single-end", QString::fromUtf8(c.end));
        setText(editor, "single-location", c.location);
        submit(editor);
        EXPECT_EQ(errorOf(editor), c.error) << c.date << " " << c.start << "–" << c.end;
        EXPECT_FALSE(editor_.isNull());
        EXPECT_EQ(fieldText(editor, "single-date"), QString::fromUtf8(c.date));
        EXPECT_EQ(fieldText(editor, "single-location"), c.location);
    }
    // Bad input is stopped before a plan is previewed, so the confirmer was not asked for any of
    // the rows.
    EXPECT_TRUE(plans.shown.isEmpty());
    EXPECT_EQ(academicRows(), before);

    // A declined preview keeps the dialog open with its values and writes nothing.
    setText(editor, "single-date", QStringLiteral("2026-09-16"));
    setText(editor, "single-start", QStringLiteral("14:00"));
    setText(editor, "single-end", QStringLiteral("15:00"));
    setText(editor, "single-location", QString());
    plans.answer = false;
    submit(editor);
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(errorOf(editor), QString());
    EXPECT_TRUE(editor->submitButton()->isEnabled());
    EXPECT_EQ(academicRows(), before);

    // A preview gone stale while it was shown is refused when applied.
    plans.answer = true;
    // Runs while the preview is shown, after the plan was made and before it is applied. The new
    // rule puts 大学物理 on Wednesdays, 08:00–09:40, well clear of the 14:00–15:00 session, so the
    // refusal comes from the changed data and not from an overlap.
    plans.meanwhile = [this] { addRule("c2", 3, weeks(1, 2)); };
    submit(editor);
    EXPECT_FALSE(editor_.isNull());
    EXPECT_EQ(errorOf(editor), QStringLiteral("预览已过期，请重新预览后再确认。"));
    // The added rule has changed the rows, so they can no longer be compared with the earlier
    // copy. Sessions without a rule are counted instead, as the refused one would have been one of
    // them.
    EXPECT_EQ(count("SELECT count(*) FROM course_sessions WHERE rule_id IS NULL"), 0);
}

TEST_F(SessionEditorsTest, ASingleSessionOnADayWithoutClassesWarnsAndTheTermBoundsTheProposal)
{
    // No test here sets the clock; the term is what differs from seedMath's. This one ends on
    // 2026-08-20 and has no periods, which leads to the other date proposal and to the fixed
    // default times.
    put(term("sem-1", 1, "2026-06-01", "2026-08-20"));
    put(course("c1", "MATH101", "高等数学"));
    put(day("x1", "2026-07-01", CalendarEffect::noClass));
    startAll();
    page();
    SingleSessionEditor* editor = openSingle();
    ASSERT_NE(editor, nullptr);
    // After the term has ended it proposes its last day; without periods 09:00–09:45.
    EXPECT_EQ(fieldText(editor, "single-date"), QStringLiteral("2026-08-20"));
    EXPECT_EQ(fieldText(editor, "single-start"), QStringLiteral("09:00"));
    EXPECT_EQ(fieldText(editor, "single-end"), QStringLiteral("09:45"));
    setText(editor, "single-date", QStringLiteral("2026-07-01"));
    submit(editor);
    ASSERT_TRUE(closed()) << errorOf(editor).toStdString();
    ASSERT_EQ(plans.shown.size(), 1);
    EXPECT_EQ(plans.shown[0].warnings(),
              QStringList{QStringLiteral("当天有停课或调休安排；手动添加的单次课仍按指定时间上课，请核对。")});
    // The day without classes produces a warning but does not cancel the session: a manual one is
    // held as entered.
    EXPECT_TRUE(sessionOf("2026-07-01").active());
}

TEST_F(SessionEditorsTest, AnArchivedCoursesSessionsOpenNoEditor)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学", "sem-1", 1, kNow - 1000));
    put(manualSession("s1", "c1", 1));
    page();
    EXPECT_FALSE(find("add-single-session")->isEnabled());
    clickCentre(find<Card>("session-s1"));
    // Nothing can be waited for when no dialog is expected, so pending events are flushed before
    // checking that no modal window has opened.
    flushEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The learning button stays; only the edits are locked.
    EXPECT_FALSE(find<Card>("session-s1")->isClickable());
}

TEST_F(SessionEditorsTest, Screenshots)
{
    seedMath();
    addRule("c2", 2, weeks(1, 16));
    const CourseSession first = sessionOf("2026-09-14");
    // Both keys go into one patch, so the picture shows a cancelled session with its deletion
    // button and a ticked room box holding its own text.
    ASSERT_TRUE(run(controller->saveSessionPatch(
        first, JsonObject{{QStringLiteral("status"), QStringLiteral("cancelled")},
                          {QStringLiteral("location"), QStringLiteral("实验楼 305")}})));
    CourseScheduleScreen* screen = page();

    SessionEditor* editor = openSession(first.id());
    ASSERT_NE(editor, nullptr);
    tick(editor, "session-time-override", true);
    EXPECT_EQ(saveDialogScreenshots(*stack, *editor, QStringLiteral("academic"), QStringLiteral("session-editor")).size(),
              2);
    // The end now lies before the 08:00 start, so the submit is refused and the dialog stays open
    // with its error line for the second pair of pictures.
    setText(editor, "session-end", QStringLiteral("07:00"));
    submit(editor);
    EXPECT_EQ(saveDialogScreenshots(*stack, *editor, QStringLiteral("academic"), QStringLiteral("session-editor-error"))
                  .size(),
              2);
    editor->reject();
    ASSERT_TRUE(closed());

    // The overlap question over the editor (its card is out of sight on the narrow page).
    flushEvents();
    // Calls the page directly instead of clicking a card. This bypasses openSession, so editor_
    // has to be set by hand below.
    screen->editSession(sessionOf("2026-09-28"));
    editor = waitForDialog<SessionEditor>();
    editor_ = editor;
    ASSERT_NE(editor, nullptr);
    tick(editor, "session-time-override", true);
    // This is the Tuesday of week 3, when 大学物理 meets at 08:00–09:40. The moved session keeps those
    // same times, which brings up the overlap question.
    setText(editor, "session-date", QStringLiteral("2026-09-29"));
    submit(editor);
    auto* question = waitForDialog<ConfirmDialog>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(saveDialogScreenshots(*stack, *question, QStringLiteral("academic"), QStringLiteral("session-overlap"))
                  .size(),
              2);
    QPointer<QWidget> asked(question);
    clickCentre(question->noButton());
    ASSERT_TRUE(waitUntilClosed(asked));
    editor->reject();
    ASSERT_TRUE(closed());

    flushEvents();
    screen->addSingleSession();
    auto* single = waitForDialog<SingleSessionEditor>();
    ASSERT_NE(single, nullptr);
    editor_ = single;
    setText(single, "single-location", QStringLiteral("图书馆 4 楼研讨室"));
    EXPECT_EQ(saveDialogScreenshots(*stack, *single, QStringLiteral("academic"), QStringLiteral("single-session-editor"))
                  .size(),
              2);
    single->reject();
    ASSERT_TRUE(closed());
}

} // namespace
