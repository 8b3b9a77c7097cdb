/*
 * Sets up a window, three loaded controllers and a frozen clock, so that tests can drive the
 * personal pages and dialogs over a real database. A test seeds rows with the put helpers, calls
 * startSpace to build and load the controllers, then opens a page or an editor. The pages and the
 * editor work on those same controllers, so a commit made in a dialog can be read back through
 * `personal` or straight from the tables. Rows put in after startSpace need another load before
 * the controllers know them.
 */
#pragma once

#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/tasks/sqlite_task_repository.h"
#include "domain/academic/school_time.h"
#include "support/academic/academic_controller_fixture.h"
#include "support/fixed_device_zone.h"
#include "support/manual_timer_source.h"
#include "support/table_rows.h"
#include "support/widget_driver.h"
#include "ui/personal/personal_display.h"
#include "ui/personal/personal_rule_editor.h"
#include "ui/personal/personal_rule_preview.h"
#include "ui/personal/personal_rules_screen.h"
#include "ui/personal/personal_schedule_editor.h"
#include "ui/personal/personal_schedules_screen.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

namespace velorin::test {

inline const QString kShanghai = QStringLiteral("Asia/Shanghai");
inline const QString kNewYork = QStringLiteral("America/New_York");

// The instant of a wall time in a zone.
inline qint64 wall(const QString& date, const QString& time, const QString& zone = kShanghai)
{
    // Throws FormatError for a wall time that the zone skips, such as 02:30 in New York on
    // 2027-03-14.
    return SchoolTime::resolve(date, time, zone);
}

// A real space of kUser with loaded academic, task and personal-schedule controllers, a clock
// standing at kNow (2026-09-01 08:00 in Shanghai, a Tuesday), timers in virtual time, and a
// shown window whose page stack holds the pages under test.
class PersonalScreensTest : public AcademicControllerTest {
protected:
    static void SetUpTestSuite()
    {
        // The cast yields null without a QApplication, and then no theme is applied.
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            theme::apply(*application);
    }

    void SetUp() override
    {
        AcademicControllerTest::SetUp();
        stack = std::make_unique<PageStack>();
        stack->setObjectName(QStringLiteral("test-window"));
        stack->resize(1120, 780);
        // The window is really shown because tests ask widgets for isVisible(), which is false
        // under a hidden ancestor.
        stack->show();
        flushEvents();
    }

    void TearDown() override
    {
        // Pages are handed references to the controllers. The stack is declared ahead of them and
        // would otherwise be destroyed after them, so it is released by hand while they still
        // exist.
        stack.reset();
        flushEvents();
        flushEvents();
    }

    // The three put helpers write rows directly, past the controllers and their validation.
    void putSchedule(const PersonalSchedule& schedule) { insertRow(QStringLiteral("schedules"), schedule.toMap()); }
    void putRule(const PersonalScheduleRule& rule) { insertRow(QStringLiteral("schedule_rules"), rule.toMap()); }
    void putTask(const VeloTask& task) { insertRow(QStringLiteral("tasks"), task.toMap()); }

    // Loads the three controllers over the database as seeded.
    void startSpace()
    {
        // Must come first: it provides the academic controller that the next line dereferences.
        start();
        tasks = std::make_unique<TaskController>(taskRepository, *controller, kUser, clock, ids, zone);
        // The task load is a coroutine and has to be awaited, while the personal load below is
        // finished when the call returns.
        await(tasks->load());
        ASSERT_TRUE(tasks->loaded());
        personal = std::make_unique<PersonalScheduleController>(personalRepository, kUser, clock, ids);
        personal->load();
        ASSERT_TRUE(personal->loaded());
    }

    // Hands out pointers to fixture members, which outlive the pages because TearDown destroys the
    // stack first.
    PersonalEnvironment environment() { return {.clock = &clock, .ids = &ids, .timers = &timers}; }

    // The zone given here is the page's own and is independent of the fixed device zone the task
    // controller gets.
    PersonalSchedulesScreen* openSchedules(const QString& timeZone = kShanghai)
    {
        auto* page = new PersonalSchedulesScreen(*personal, *controller, *tasks, timeZone, environment());
        stack->push(page);
        flushEvents();
        return page;
    }

    PersonalRulesScreen* openRules(const QString& timeZone = kShanghai)
    {
        auto* page = new PersonalRulesScreen(*personal, *controller, *tasks, timeZone, environment());
        stack->push(page);
        flushEvents();
        return page;
    }

    // Opens the schedule editor over the window; its answer waits in editorResult.
    PersonalScheduleEditor* openEditor(std::optional<PersonalSchedule> schedule, const QString& timeZone = kShanghai)
    {
        // edit() returns a task that completes only when the dialog is answered, so it is stored
        // instead of awaited; awaiting it here would block the test before it could fill any
        // field. A second call replaces the stored task.
        editorResult.emplace(PersonalScheduleEditor::edit(stack.get(), *personal, *controller, *tasks,
                                                          std::move(schedule), timeZone, environment()));
        flushEvents();
        return waitForNamed<PersonalScheduleEditor>(QStringLiteral("personal-schedule-editor"));
    }

    // The newest shown dialog of that type and object name.
    template <typename T = QDialog>
    T* waitForNamed(const QString& name, int timeoutMs = 2000)
    {
        // Stays null when the time runs out, so callers check the pointer before using it.
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                const auto windows = QApplication::topLevelWidgets();
                for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
                    auto* dialog = qobject_cast<T*>(*it);
                    // The visibility test matters because a closed dialog can remain among the
                    // top-level widgets until its deferred deletion has run.
                    if (dialog && dialog->isVisible() && dialog->objectName() == name) {
                        found = dialog;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    EditorDialog* confirmation(int timeoutMs = 2000)
    {
        return waitForNamed<EditorDialog>(QStringLiteral("personal-confirmation"), timeoutMs);
    }

    // The text of the named label inside the widget; empty when it is missing or hidden.
    static QString shown(const QWidget* root, const QString& name)
    {
        // isVisibleTo(root) ignores whether root itself is on screen. An empty result can also
        // mean a visible label without text.
        auto* label = findByName<QLabel>(root, name);
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
    // The texts of the shown labels inside the widget, top to bottom.
    static QStringList visibleTexts(const QWidget* root)
    {
        QStringList texts;
        // findChildren walks the object tree, so the order follows how the labels were added and
        // not their measured positions.
        for (QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(root) && !label->text().isEmpty())
                texts.append(label->text());
        }
        return texts;
    }
    static QPushButton* button(const QWidget* root, const QString& name) { return findByName<QPushButton>(root, name); }

    // Fills the schedule editor's seven fields.
    static void fill(PersonalScheduleEditor* editor, const QString& title, const QString& startDate,
                     const QString& startTime, const QString& endDate, const QString& endTime,
                     const QString& zone = kShanghai, const QString& notes = QString())
    {
        // Replaces all seven texts, so no default of the editor survives; nothing is submitted.
        editor->titleField()->setText(title);
        editor->startDateField()->setText(startDate);
        editor->startTimeField()->setText(startTime);
        editor->endDateField()->setText(endDate);
        editor->endTimeField()->setText(endTime);
        editor->zoneField()->setText(zone);
        editor->notesField()->setPlainText(notes);
    }

    // The live schedule with that title.
    std::optional<PersonalSchedule> scheduleTitled(const QString& title) const
    {
        // With equal titles the first one in the controller's order wins.
        for (const PersonalSchedule& schedule : personal->schedules()) {
            if (schedule.title() == title)
                return schedule;
        }
        return std::nullopt;
    }
    QList<PersonalSchedule> occurrencesOf(const QString& ruleId) const
    {
        QList<PersonalSchedule> found;
        for (const PersonalSchedule& schedule : personal->schedules()) {
            if (schedule.ruleId() == ruleId)
                found.append(schedule);
        }
        // Origin dates are yyyy-MM-dd texts, so text order is date order. Tests depend on it:
        // at(1) is the second date of a rule.
        std::sort(found.begin(), found.end(), [](const PersonalSchedule& a, const PersonalSchedule& b) {
            return a.originDate() < b.originDate();
        });
        return found;
    }
    // Dump of both tables; equal dumps before and after an action show that it stored nothing.
    QString personalRows() { return tableRows(db, {"schedules", "schedule_rules"}); }

    // The page on top of the stack, as that type.
    template <typename T>
    T* top() const
    {
        // Null when the top page has another type, which tests use to tell that no preview was
        // opened.
        return qobject_cast<T*>(stack->top());
    }

    std::unique_ptr<PageStack> stack;
    FixedDeviceZone zone{"Asia/Shanghai"};
    ManualTimerSource timers;
    // The repositories stand before the controllers so that they are destroyed after them.
    SqliteTaskRepository taskRepository{db, clock, ids};
    SqlitePersonalScheduleRepository personalRepository{db, kUser, clock};
    std::unique_ptr<TaskController> tasks;
    std::unique_ptr<PersonalScheduleController> personal;
    // Empty until openEditor is called; the bool is the dialog's answer.
    std::optional<QCoro::Task<bool>> editorResult;
};

// A one-off of kUser.
inline PersonalSchedule oneOff(const QString& id, qint64 start, qint64 end, const QString& title = QStringLiteral("游泳"),
                               const QString& status = QStringLiteral("active"), const QString& zone = kShanghai,
                               const QString& notes = QString())
{
    // Both stamps lie one hour (3'600'000 ms) before kNow, at 07:00 in Shanghai.
    return PersonalSchedule(RecordMeta(id, kNow - 3'600'000, kNow - 3'600'000, 1, kUser), title, notes, zone, status,
                            start, end);
}

// Weekdays count from 1 for Monday to 7 for Sunday, so 4 is Thursday. Together with putRule this
// stores the rule alone, without any occurrences.
inline PersonalScheduleRule weeklyRule(const QString& id, const QString& from, const QString& until, qint64 weekday,
                                       const QString& startTime, const QString& endTime,
                                       const QString& zone = kShanghai, bool enabled = true,
                                       const QString& title = QStringLiteral("社团例会"))
{
    return PersonalScheduleRule(RecordMeta(id, kNow - 3'600'000, kNow - 3'600'000, 1, kUser), id, title, QString(),
                                from, until, startTime, endTime, zone, weekday, 0, enabled);
}

} // namespace velorin::test
