#pragma once

#include "agenda_fixture.h"

#include "domain/academic/school_time.h"
#include "models/personal/personal_schedule.h"
#include "ui/agenda/day_schedule.h"
#include "ui/agenda/schedule_timeline.h"

#include <QAbstractButton>

namespace velorin::test {

// A generated week 1 of sem-1 (2026-09-14 to 09-20, Shanghai), seen on Wednesday 2026-09-16 at
// 10:00: 高等数学 (c1) on Monday periods 1-2 and Wednesday 3-4, 大学物理 (c2) on Monday periods
// 2-3 (overlapping c1), the exam e1 of c1 on Thursday 14:00-16:00, the tasks t-timed (Wednesday
// 14:00-15:30, c1), t-point (Thursday 09:00, start only), t-due (due Friday 23:59, no start),
// t-club (club, due Wednesday 18:00) and the personal run p-run from Saturday 23:00 to Sunday
// 01:00.
class DayScheduleTest : public AgendaTest {
protected:
    static qint64 at(const QString& date, const QString& time, const QString& zone = QStringLiteral("Asia/Shanghai"))
    {
        return SchoolTime::resolve(date, time, zone);
    }

    static VeloTask task(const QString& id, const QString& title, TaskCategory category, std::optional<qint64> due,
                         std::optional<qint64> start = std::nullopt, std::optional<qint64> end = std::nullopt,
                         std::optional<QString> course = std::nullopt, TaskStatus status = TaskStatus::todo)
    {
        return VeloTask(id, title, QString(), category, status, due, start, end, 1'000, 1'000, std::nullopt, kUser,
                        std::move(course), 1);
    }

    static PersonalSchedule personalEvent(const QString& id, const QString& title, qint64 start, qint64 end,
                                          const QString& zone = QStringLiteral("Asia/Shanghai"))
    {
        return PersonalSchedule(header(id), title, QString(), zone, QStringLiteral("active"), start, end);
    }

    void addRule(const QString& courseId, qint64 weekday, qint64 from, qint64 to)
    {
        const std::optional<SchedulePlan> plan = controller->prepareRule(
            {.courseId = courseId, .end = to, .location = "A101", .start = from, .weekday = weekday, .weeks = weeks(1, 16)});
        ASSERT_TRUE(plan.has_value()) << controller->message().value_or("").toStdString();
        ASSERT_TRUE(run(controller->applySchedule(*plan)));
    }

    void seedWeek()
    {
        clock.set(at("2026-09-16", "10:00"));
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        Course physics(header("c2"), "sem-1", "PHYS102", "大学物理", "李老师", "#3B6EA5");
        put(physics);
        insertRow(QStringLiteral("exams"), Exam(header("e1"), "c1", "第一次测验", "B201", QString(), ExamType::quiz,
                                               at("2026-09-17", "14:00"), at("2026-09-17", "16:00"))
                                              .toMap());
        putTask(task("t-timed", "小组讨论", TaskCategory::study, std::nullopt, at("2026-09-16", "14:00"),
                     at("2026-09-16", "15:30"), QStringLiteral("c1")));
        putTask(task("t-point", "交体检表", TaskCategory::administrative, std::nullopt, at("2026-09-17", "09:00")));
        putTask(task("t-due", "微积分作业一", TaskCategory::assignment, at("2026-09-18", "23:59"), std::nullopt,
                     std::nullopt, QStringLiteral("c1")));
        putTask(task("t-club", "社团例会材料", TaskCategory::club, at("2026-09-16", "18:00")));
        personalRepository.save(personalEvent("p-run", "夜跑", at("2026-09-19", "23:00"), at("2026-09-20", "01:00")));
        start();
        addRule("c1", 1, 1, 2);
        addRule("c2", 1, 2, 3);
        addRule("c1", 3, 3, 4);
        startSpace();
    }

    // The panel as its own window, tall enough to show everything.
    DaySchedule& openPanel(QSize size = {1120, 1500})
    {
        panel = std::make_unique<DaySchedule>(*controller, *tasks, *personal);
        panel->resize(size);
        panel->show();
        flushEvents();
        return *panel;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return findByName<T>(panel.get(), name);
    }

    // The entry keys of the tiles of a day (built or waiting out of view), in reading order.
    QStringList placements(const QString& date) const
    {
        QStringList keys;
        for (const ScheduleTimeline::Place& place : panel->timeline()->places()) {
            if (place.date == date)
                keys.append(place.entryKey);
        }
        return keys;
    }

    // The tile of the entry on that day, built when it waits out of view, under its documented
    // placement key.
    TimelineTile* tileOf(const QString& date, const QString& entryKey) const
    {
        if (!panel->timeline()->tile(date, entryKey))
            return nullptr;
        QWidget* holder = find(QStringLiteral("timeline-placement-") + date + QLatin1Char('-') + entryKey);
        return holder ? holder->findChild<TimelineTile*>() : nullptr;
    }

    // Opens the folded filter section, where the chips and tick boxes are.
    void openFilters()
    {
        QWidget* section = find(QStringLiteral("day-filters"));
        ASSERT_NE(section, nullptr);
        ASSERT_TRUE(clickByName(section, QStringLiteral("section-header")));
        flushEvents();
    }

    void click(const QString& name)
    {
        ASSERT_TRUE(clickByName(panel.get(), name)) << name.toStdString();
        flushEvents();
    }

    std::unique_ptr<DaySchedule> panel;
};

} // namespace velorin::test
