#pragma once

// A real space of kUser with loaded academic, task and personal-schedule controllers for the
// semester, calendar and course screens; the clock stands at kNow (2026-09-01 08:00 in
// Shanghai), timers run in virtual time, and timetable previews are answered by the test.

#include "application/personal/personal_schedule_controller.h"
#include "data/personal/personal_schedule_repository.h"
#include "domain/academic/schedule_plan.h"
#include "support/screenshot.h"
#include "support/ui_space.h"
#include "ui/academic/plan_confirmer.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/editor_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace velorin::test {

// Answers every timetable preview with the answer set, remembering the plans it was shown.
struct PlanAnswers {
    bool answer = true;
    QList<SchedulePlan> shown;
    // Runs while the preview is open (another change made meanwhile), once.
    std::function<void()> meanwhile;

    PlanConfirmer confirmer()
    {
        return [this](QWidget*, SchedulePlan plan) {
            shown.append(plan);
            if (meanwhile)
                std::exchange(meanwhile, nullptr)();
            return answerWith(answer);
        };
    }

private:
    static QCoro::Task<bool> answerWith(bool answer) { co_return answer; }
};

class AcademicScreensTest : public UiSpaceTest {
protected:
    void TearDown() override
    {
        stack.reset();
        UiSpaceTest::TearDown();
    }

    // Loads the three controllers over the database as seeded.
    void startAll()
    {
        startSpace();
        personal = std::make_unique<PersonalScheduleController>(personalRepository, kUser, clock, ids);
        personal->load();
    }

    // A shown page stack of that size with the page as its first page.
    template <typename Page>
    Page* inStack(Page* page, QSize size = kWideWindow)
    {
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(page);
        stack->show();
        flushEvents();
        return page;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* widget = findByName<T>(stack.get(), name);
        EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
        return widget;
    }

    // The text of a shown label, or "<hidden>".
    static QString textIn(const QWidget* root, const QString& name)
    {
        auto* label = findByName<QLabel>(root, name);
        if (!label)
            return QStringLiteral("<missing>");
        return label->isVisibleTo(root->window()) ? label->text() : QStringLiteral("<hidden>");
    }
    QString textOf(const QString& name) const { return textIn(stack.get(), name); }

    // The shown error line of an editor, or empty.
    static QString errorOf(const QDialog* dialog)
    {
        auto* line = findByName<QLabel>(dialog, QStringLiteral("editor-error"));
        return line && line->isVisible() ? line->text() : QString();
    }

    static void setText(const QWidget* root, const QString& name, const QString& text)
    {
        auto* edit = findByName<QLineEdit>(root, name);
        ASSERT_NE(edit, nullptr) << "no field named " << name.toStdString();
        edit->setText(text);
    }

    static void submit(QDialog* dialog)
    {
        clickCentre(findByName<QPushButton>(dialog, QStringLiteral("editor-submit")));
        flushEvents();
    }

    // Semester sem-1 (2026 秋, 16 weeks from 2026-09-14, four periods) as seeded rows.
    void seedTerm() { putTerm(); }

    // Every row of the academic tables, to show that a refused write changed nothing.
    QString academicRows() { return dump(); }

    PlanAnswers plans;
    SqlitePersonalScheduleRepository personalRepository{db, kUser, clock};
    std::unique_ptr<PersonalScheduleController> personal;
    std::unique_ptr<PageStack> stack;
};

} // namespace velorin::test
