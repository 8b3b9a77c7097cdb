#pragma once

#include "domain/academic/schedule_plan.h"

#include <QCoroTask>
#include <QDialog>

class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velorin {

// The shared modal preview of a timetable plan: what the plan changes, the totals after it, and
// one card per session change. A click outside never closes it; only its buttons answer.
//
// Keys: "schedule-preview" (the dialog), "schedule-preview-title", "schedule-preview-body",
// "schedule-preview-counters", "schedule-preview-scope", "schedule-preview-totals",
// "schedule-preview-warning-<i>", "schedule-preview-change-<i>", "schedule-preview-back" (the
// button that answers false: "取消", "返回修改" or "知道了"), "confirm-schedule".
class SchedulePreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit SchedulePreviewDialog(SchedulePlan plan, QWidget* parent = nullptr);

    // None for a plan that has nothing to save.
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* backButton() const { return back_; }
    QScrollArea* bodyBox() const { return scroll_; }
    // Every text of the body in its order, for tests and screen readers.
    QStringList bodyTexts() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildBody(QVBoxLayout* body);
    // Sizes the dialog so that its body box holds the whole plan, up to 680 × 500 (less in a
    // smaller window), where longer plans scroll.
    void fitToContent();
    void addText(QVBoxLayout* body, const QString& text, const QString& key = QString(),
                 const char* role = nullptr);
    QWidget* changeCard(const SessionChange& change, int index);
    QString describe(const CourseSession& session) const;

    SchedulePlan plan_;
    std::optional<QString> zone_;
    QPushButton* confirm_ = nullptr;
    QPushButton* back_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* bodyWidget_ = nullptr;
};

// Shows the plan modally over context's window and answers true only when the user pressed the
// confirm button; every other close answers false. Writes nothing and never changes the plan.
QCoro::Task<bool> confirmSchedulePlan(QWidget* context, SchedulePlan plan);

} // namespace velorin
