#include "ui/academic/schedule_plan_confirmation.h"

#include "platform/device_zone.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/scroll_body.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace {

constexpr int kBodyWidth = 680;
constexpr int kBodyHeight = 500;

const Semester* findSemester(const AcademicSnapshot& snapshot, const QString& id)
{
    for (const Semester& semester : snapshot.semesters()) {
        if (semester.id() == id)
            return &semester;
    }
    return nullptr;
}

const Course* findCourse(const AcademicSnapshot& snapshot, const QString& id)
{
    for (const Course& course : snapshot.courses()) {
        if (course.id() == id)
            return &course;
    }
    return nullptr;
}

QString patchKeyName(const QString& key)
{
    if (key == QLatin1String("start_at"))
        return QStringLiteral("开始时间");
    if (key == QLatin1String("end_at"))
        return QStringLiteral("结束时间");
    if (key == QLatin1String("location"))
        return QStringLiteral("地点");
    if (key == QLatin1String("status"))
        return QStringLiteral("上课状态");
    return key;
}

QString weekdayCharacter(qint64 weekday)
{
    static const QString characters = QStringLiteral("一二三四五六日");
    return weekday >= 1 && weekday <= 7 ? characters.mid(int(weekday - 1), 1) : QString::number(weekday);
}

// What the plan does, from the snapshot after it.
struct PlanFacts {
    const Semester* semester = nullptr;
    std::optional<CalendarException> recordDeletion;
    std::optional<CourseRule> ruleDeletion;
    std::optional<CourseRule> restoringRule;
    bool somethingToSave = false;
    bool editedRecord = false;
    qint64 enabledRules = 0;
    qint64 activeSessions = 0;
    qint64 otherSessions = 0;

    explicit PlanFacts(const SchedulePlan& plan)
    {
        const AcademicSnapshot& snapshot = plan.snapshot();
        semester = findSemester(snapshot, plan.semesterId());
        QSet<QString> courseIds;
        for (const Course& course : snapshot.courses()) {
            if (course.semesterId() == plan.semesterId())
                courseIds.insert(course.id());
        }
        for (const CourseRule& rule : snapshot.rules()) {
            if (courseIds.contains(rule.courseId()) && rule.enabled() && rule.meta().isLive())
                ++enabledRules;
            if (plan.restoringRuleId() && rule.id() == *plan.restoringRuleId())
                restoringRule = rule;
        }
        for (const CourseSession& session : snapshot.sessions()) {
            if (!courseIds.contains(session.courseId()) || !session.meta().isLive())
                continue;
            ++(session.active() ? activeSessions : otherSessions);
        }
        if (plan.rule() && !plan.rule()->meta().isLive())
            ruleDeletion = plan.rule();
        if (plan.exception() && !plan.exception()->meta().isLive())
            recordDeletion = plan.exception();
        editedRecord = plan.semester() || plan.periods() || plan.rule() || plan.exception();
        somethingToSave = plan.hasChanges();
    }
};

} // namespace

SchedulePreviewDialog::SchedulePreviewDialog(SchedulePlan plan, QWidget* parent)
    : QDialog(parent), plan_(std::move(plan))
{
    setObjectName(QStringLiteral("schedule-preview"));
    // Only the buttons answer: a click beside the dialog must not throw away a reviewed plan.
    setWindowModality(Qt::WindowModal);
    const PlanFacts facts(plan_);
    if (facts.semester)
        zone_ = facts.semester->timezone();

    QString title;
    QString backText;
    QString confirmText;
    if (facts.recordDeletion) {
        title = QStringLiteral("确认删除校历记录");
        backText = QStringLiteral("取消");
        confirmText = QStringLiteral("确认删除校历记录");
    } else if (facts.ruleDeletion) {
        title = QStringLiteral("确认删除排课规则");
        backText = QStringLiteral("返回修改");
        confirmText = QStringLiteral("确认删除规则");
    } else if (facts.somethingToSave) {
        title = QStringLiteral("确认课表变化");
        backText = QStringLiteral("返回修改");
        confirmText = QStringLiteral("确认并保存");
    } else {
        title = QStringLiteral("课次核对完成");
        backText = QStringLiteral("知道了");
    }
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("schedule-preview-title"));
    heading->setTextFormat(Qt::PlainText);
    theme::setTextRole(heading, theme::TextRole::Title);
    layout->addWidget(heading);

    const ScrollBody scroll =
        makeScrollBody(this, QStringLiteral("schedule-preview-scroll"), QStringLiteral("schedule-preview-body"));
    scroll_ = scroll.area;
    bodyWidget_ = scroll.widget;
    QVBoxLayout* body = scroll.layout;
    body->setContentsMargins(0, 0, 8, 0);
    body->setSpacing(8);
    buildBody(body);
    body->addStretch(1);
    layout->addWidget(scroll.area, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    back_ = new QPushButton(backText, this);
    back_->setObjectName(QStringLiteral("schedule-preview-back"));
    back_->setAutoDefault(false);
    theme::setButtonKind(back_, confirmText.isEmpty() ? theme::ButtonKind::Filled : theme::ButtonKind::Text);
    connect(back_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(back_);
    if (!confirmText.isEmpty()) {
        confirm_ = new QPushButton(confirmText, this);
        confirm_->setObjectName(QStringLiteral("confirm-schedule"));
        confirm_->setAutoDefault(false);
        theme::setButtonKind(confirm_, facts.recordDeletion ? theme::ButtonKind::Danger : theme::ButtonKind::Filled);
        connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
        row->addWidget(confirm_);
    }
    layout->addLayout(row);
}

void SchedulePreviewDialog::addText(QVBoxLayout* body, const QString& text, const QString& key, const char* role)
{
    auto* label = new QLabel(text, bodyWidget_);
    if (!key.isEmpty())
        label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QByteArray kind(role ? role : "body");
    if (kind == "error")
        theme::setTextRole(label, theme::TextRole::Error);
    else if (kind == "subtitle")
        theme::setTextRole(label, theme::TextRole::Subtitle);
    else if (kind == "hint")
        theme::setTextRole(label, theme::TextRole::Hint);
    else if (kind == "warning")
        theme::setTextRole(label, theme::TextRole::PlanWarning);
    else
        theme::setTextRole(label, theme::TextRole::Body);
    body->addWidget(label);
}

void SchedulePreviewDialog::buildBody(QVBoxLayout* body)
{
    const PlanFacts facts(plan_);
    const QString zoneName = zone_.value_or(QString());

    if (facts.recordDeletion) {
        const CalendarException& record = *facts.recordDeletion;
        QString line = record.actualDate() + QStringLiteral(" · ") + label(record.effect());
        if (!record.label().isEmpty())
            line += QStringLiteral(" · ") + record.label();
        addText(body, line, QStringLiteral("schedule-preview-record"), "subtitle");
        if (record.sourceDate())
            addText(body, QStringLiteral("补课来源：") + *record.sourceDate());
        if (record.teachingWeekOverride())
            addText(body, QStringLiteral("教学周编号：") + QString::number(*record.teachingWeekOverride()));
        if (!record.notes().isEmpty())
            addText(body, record.notes());
        addText(body,
                QStringLiteral("删除后记录从列表移除，课次按剩余校历和排课规则重新计算。请核对下面的变化，再确认删除。"),
                QString(), "error");
        addText(body, QStringLiteral("单次修改、手动取消和已删除课次保留，手动单次课不变；任务、考试及已有作业截止时间不自动调整。"
                                     "跟随教学日的作业如需更新，请在课程作业中“核对并生成”。"));
        addText(body, QStringLiteral("账号空间的删除结果需手动云同步。以后可通过“添加校历记录”重新设置同一天。"));
    }
    if (plan_.restoringCalendarId())
        addText(body, QStringLiteral("这一天原有的校历记录已删除，本次将按刚填写的内容重新设置。"));

    addText(body,
            QStringLiteral("新增 %1 次 · 更新 %2 次 · 恢复 %3 次 · 基准取消 %4 次")
                .arg(plan_.added())
                .arg(plan_.updated())
                .arg(plan_.restored())
                .arg(plan_.cancelled()),
            QStringLiteral("schedule-preview-counters"), "subtitle");
    const QString semesterName = facts.semester ? facts.semester->name() : QString();
    addText(body,
            facts.restoringRule
                ? QString(QStringLiteral("重新生成范围：所选规则。时间按 ") + zoneName + QStringLiteral(" 显示。"))
                : QString(QStringLiteral("核对范围：") + semesterName + QStringLiteral("。时间按 ") + zoneName
                          + QStringLiteral(" 显示。")),
            QStringLiteral("schedule-preview-scope"));
    addText(body,
            QStringLiteral("生成后本学期合计：启用规则 %1 条 · 上课 %2 次 · 取消 %3 次")
                .arg(facts.enabledRules)
                .arg(facts.activeSessions)
                .arg(facts.otherSessions),
            QStringLiteral("schedule-preview-totals"));
    if (facts.somethingToSave)
        addText(body, facts.recordDeletion ? QStringLiteral("确认后统一保存；取消不会删除记录或改变课次。")
                                           : QStringLiteral("确认后统一保存；返回修改不会写入。"));
    if (facts.restoringRule)
        addText(body, QStringLiteral("恢复这条规则当前范围内已删除的课次，沿用原编号，时间、地点和状态按当前规则与校历重新计算。"
                                     "其他课次的单次修改继续保留，手动单次课不受影响。"));
    const bool addsManual = std::any_of(plan_.changes().begin(), plan_.changes().end(), [](const SessionChange& c) {
        return !c.before() && !c.after().ruleId();
    });
    if (addsManual)
        addText(body, QStringLiteral("手动单次课按指定日期上课，不随规则或校历自动移动或取消。"));
    if (facts.ruleDeletion) {
        const CourseRule& rule = *facts.ruleDeletion;
        addText(body, QStringLiteral("将删除每周") + weekdayCharacter(rule.weekday()) + QStringLiteral("第 ")
                          + QString::number(rule.startPeriod()) + QStringLiteral("–") + QString::number(rule.endPeriod())
                          + QStringLiteral(" 节的规则。删除后规则从列表移除，已有课次取消并保留编号、记录和单次修改；"
                                           "明确设为“保留这次课”的课次仍会上课。如只是暂时不用，返回编辑并停用规则即可。"));
    }
    if (plan_.exception() && plan_.exception()->meta().isLive()
        && plan_.exception()->effect() == CalendarEffect::useDay) {
        addText(body, plan_.exception()->sourceDate().value_or(QString()) + QStringLiteral(" 的课移动到 ")
                          + plan_.exception()->actualDate() + QStringLiteral("，目标日原课表被替换。"));
    }
    if (plan_.changes().isEmpty()) {
        if (!facts.editedRecord) {
            addText(body, QStringLiteral("课次已与当前规则一致，无需保存。"), QStringLiteral("schedule-preview-no-change"));
            addText(body, facts.enabledRules > 0
                              ? QStringLiteral("修改规则或校历并保存时，课次已自动更新。核对课次不会重复添加，也不会清除单次修改。")
                              : QStringLiteral("没有启用的排课规则，无需更新。需要排课时，请先添加或启用规则。"));
        } else {
            addText(body, facts.recordDeletion ? QStringLiteral("课次没有变化，确认后仅删除这条校历记录。")
                                               : QStringLiteral("课次没有变化，确认后保存本次设置。"),
                    QStringLiteral("schedule-preview-no-change"));
        }
    }
    for (qsizetype i = 0; i < plan_.warnings().size(); ++i)
        addText(body, QStringLiteral("⚠ ") + plan_.warnings().at(i),
                QStringLiteral("schedule-preview-warning-") + QString::number(i), "warning");
    for (qsizetype i = 0; i < plan_.changes().size(); ++i)
        body->addWidget(changeCard(plan_.changes().at(i), int(i)));
}

QWidget* SchedulePreviewDialog::changeCard(const SessionChange& change, int index)
{
    auto* card = new Card(bodyWidget_);
    card->setObjectName(QStringLiteral("schedule-preview-change-") + QString::number(index));
    card->contentLayout()->setContentsMargins(14, 10, 14, 10);
    card->contentLayout()->setSpacing(2);
    const auto line = [card](const QString& text, bool strong = false) {
        auto* label = new QLabel(text, card);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        theme::setTextRole(label, strong ? theme::TextRole::Subtitle : theme::TextRole::Body);
        card->contentLayout()->addWidget(label);
    };
    const CourseSession& after = change.after();
    const Course* course = findCourse(plan_.snapshot(), after.courseId());
    line((course ? course->name() + QStringLiteral(" · ") + course->code() : after.courseId()) + QStringLiteral(" · ")
             + after.reference(),
         true);
    line(after.ruleId() ? QStringLiteral("来源教学日：") + after.originDate() : QStringLiteral("手动添加的单次课次"));
    if (change.restores())
        line(QStringLiteral("恢复已删除课次，沿用原编号。"));
    if (change.before())
        line(QStringLiteral("原来：") + describe(*change.before()));
    line(QStringLiteral("现在：") + describe(after));
    if (!after.patch().isEmpty()) {
        QStringList names;
        for (const QString& key : after.patch().keys())
            names.append(patchKeyName(key));
        line(QStringLiteral("保留单次修改：") + names.join(QStringLiteral("、")));
    }
    if (after.baseStatus() == QLatin1String("cancelled") && after.active())
        line(QStringLiteral("基准已取消，因你明确设置“上课”，这次课仍然保留。"));
    return card;
}

QString SchedulePreviewDialog::describe(const CourseSession& session) const
{
    // Every time of the plan reads in its semester's zone; the device zone is never consulted.
    const QString zone = zone_.value_or(QStringLiteral("Etc/UTC"));
    const ZonedReading start = agendaclock::reading(session.start(), zone, SystemDeviceZone::instance());
    const ZonedReading end = agendaclock::reading(session.end(), zone, SystemDeviceZone::instance());
    const QString location = session.location().isEmpty() ? QStringLiteral("未设地点") : session.location();
    return agendaclock::date(start) + QLatin1Char(' ') + agendaclock::clock(start) + QStringLiteral("–")
           + agendaclock::clock(end) + QStringLiteral(" · ") + location + QStringLiteral(" · ")
           + (session.active() ? QStringLiteral("上课") : QStringLiteral("取消"));
}

QStringList SchedulePreviewDialog::bodyTexts() const
{
    QStringList texts;
    for (const QLabel* label : bodyWidget_->findChildren<QLabel*>())
        texts.append(label->text());
    return texts;
}

void SchedulePreviewDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitToContent();
    centreOnWindow(this);
    (confirm_ ? confirm_ : back_)->setFocus();
}

void SchedulePreviewDialog::fitToContent()
{
    auto* column = static_cast<QVBoxLayout*>(layout());
    const QMargins margins = column->contentsMargins();
    const int width = fittedWidth(this, kBodyWidth + margins.left() + margins.right());
    // The body measured as wide as its box without a scroll bar: a plan that fits shows none.
    const int boxWidth = width - margins.left() - margins.right();
    QLayout* body = bodyWidget_->layout();
    const int wanted = body->hasHeightForWidth() ? body->totalHeightForWidth(boxWidth) : body->totalSizeHint().height();
    // What the dialog's column gives the title and the button row (the tallest button), and the
    // gaps between them and the box; the box takes the rest.
    int chrome = margins.top() + margins.bottom();
    int parts = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        if (item->isEmpty())
            continue;
        ++parts;
        if (item->widget() == scroll_)
            continue;
        chrome += item->hasHeightForWidth() ? item->heightForWidth(boxWidth) : item->sizeHint().height();
    }
    chrome += column->spacing() * std::max(0, parts - 1);
    resize(width, fittedHeight(this, chrome + std::min(kBodyHeight, wanted)));
}

QCoro::Task<bool> confirmSchedulePlan(QWidget* context, SchedulePlan plan)
{
    auto* dialog = new SchedulePreviewDialog(std::move(plan), context ? context->window() : nullptr);
    // Placed by the window, closed with the page or editor that asked.
    co_return co_await openDialog(dialog, context) == QDialog::Accepted;
}

} // namespace velorin
