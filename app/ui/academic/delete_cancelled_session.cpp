/*
 * Removes one cancelled class session after a question. The controller prepares the plan first,
 * the question is put together from the session, its course and its semester, and a yes applies
 * that same plan. Refusals and the outcome go to the snack bar of the enclosing page, while a no,
 * or a page that has closed or been hidden, ends with false and no message. Widget and controller
 * are checked again after the waits, since either may be destroyed meanwhile.
 */
#include "ui/academic/delete_cancelled_session.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/schedule_plan.h"
#include "platform/device_zone.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/page_scaffold.h"

#include <QPointer>

namespace velorin {

namespace {

// The page whose snack bar reports the outcome: context or the nearest page above it.
PageScaffold* pageOf(QWidget* context)
{
    for (QWidget* widget = context; widget; widget = widget->parentWidget()) {
        if (auto* page = qobject_cast<PageScaffold*>(widget))
            return page;
    }
    return nullptr;
}

// Stays silent when the widget is gone or hidden or sits in no PageScaffold, so callers need no
// checks of their own.
void tell(const QPointer<QWidget>& context, const QString& sentence)
{
    if (!context || !context->isVisible())
        return;
    if (PageScaffold* page = pageOf(context))
        page->showSnack(sentence);
}

} // namespace

QCoro::Task<bool> deleteCancelledSession(QWidget* context, AcademicController& academic, CourseSession session)
{
    // A raw pointer or reference does not notice destruction during a co_await; these guards turn
    // null instead.
    QPointer<QWidget> guard(context);
    QPointer<AcademicController> controller(&academic);
    std::optional<SchedulePlan> plan = academic.prepareDeleteSession(session);
    if (!plan) {
        const QString reason = academic.message().value_or(QString());
        tell(guard, reason.isEmpty() ? QStringLiteral("暂时无法删除，请稍后重试。") : reason);
        co_return false;
    }
    const std::optional<Course> course = academic.sessionCourse(session);
    const std::optional<Semester> semester = academic.sessionSemester(session);
    // A session whose semester is not found has no zone of its own, so the readings get nullopt
    // along with the device zone.
    const std::optional<QString> zone = semester ? std::optional<QString>(semester->timezone()) : std::nullopt;
    const ZonedReading start = agendaclock::reading(session.start(), zone, SystemDeviceZone::instance());
    const ZonedReading end = agendaclock::reading(session.end(), zone, SystemDeviceZone::instance());
    QString text = (course ? course->name() : QString()) + QStringLiteral(" · ") + session.reference()
                   + QLatin1Char('\n') + agendaclock::date(start) + QLatin1Char(' ') + agendaclock::clock(start)
                   + QStringLiteral("–") + agendaclock::clock(end)
                   + QStringLiteral("\n\n删除后，这次课将从列表和统计中移除，普通重新生成不会恢复。其他课次与排课规则不受影响。");
    if (!academic.learningContents(std::nullopt, session.id()).isEmpty())
        text += QStringLiteral("本次课的知识点和复习状态会保留存储，但从学习/复习列表隐藏。");
    // Regenerating from a rule is offered only to a session that carries a rule id.
    text += session.ruleId() ? QStringLiteral("如需恢复，可在有效规则下选择“从此规则重新生成课次”。")
                             : QStringLiteral("手动单次课目前没有恢复入口。");
    ConfirmDialog::Request request;
    request.title = QStringLiteral("删除已取消课次？");
    request.text = text;
    request.noText = QStringLiteral("保留课次");
    request.yesText = QStringLiteral("确认删除课次");
    request.outsideClickAnswersNo = false;
    auto asking = ConfirmDialog::ask(context, request);
    const bool yes = co_await asking;
    // A yes is dropped when the page was closed or hidden during the question, so nothing is
    // applied out of sight.
    if (!yes || !guard || !guard->isVisible() || !controller)
        co_return false;
    // The plan is given away here and must not be read afterwards.
    auto applying = controller->applySchedule(std::move(*plan));
    const bool applied = co_await applying;
    if (applied) {
        tell(guard, QStringLiteral("课次已删除。"));
    } else {
        // If the controller went away while applying, the reason stays empty and the general
        // sentence is shown.
        const QString reason = controller ? controller->message().value_or(QString()) : QString();
        tell(guard, reason.isEmpty() ? QStringLiteral("删除失败，请重试。") : reason);
    }
    co_return applied;
}

} // namespace velorin
