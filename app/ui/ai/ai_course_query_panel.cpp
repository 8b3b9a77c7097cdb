/*
 * Turns a request for a task tied to a class into a draft, by letting the user pick the course,
 * the class session and a number of minutes. The upper part is redrawn by rebuild() from the AI
 * controller, while the minutes box is permanent and is only relabelled, shown or hidden. Choices
 * go to the controller, whose changed signal triggers the next drawing: a course first, then a
 * resolution with its sessions, then the button that prepares the draft. The selection lives in
 * the controller, so the panel itself keeps only the typed minutes.
 */
#include "ui/ai/ai_panels.h"

#include "ui/look/theme.h"
#include "application/ai/ai_task_controller.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/elided_combo_box.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace velorin {

AiCourseQueryPanel::AiCourseQueryPanel(AiPanelContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context))
{
    setObjectName(QStringLiteral("ai-course-query"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Only this inner layout is cleared by rebuild(); the minutes box and the refresh button hang
    // on the outer one and stay in place.
    dynamic_ = new QVBoxLayout;
    layout->addLayout(dynamic_);

    // The minutes field lives as long as the panel, so what was typed survives every rebuild.
    minutesBox_ = new QWidget(this);
    auto* box = new QVBoxLayout(minutesBox_);
    box->setContentsMargins(0, 0, 0, 0);
    minutesLabel_ = new QLabel(minutesBox_);
    minutes_ = new QLineEdit(minutesBox_);
    minutes_->setObjectName(QStringLiteral("ai-course-minutes"));
    // Five characters are just enough for 10080, the upper end named in the hint. The range itself
    // is not checked in this panel.
    minutes_->setMaxLength(5);
    // Only a hint to on-screen keyboards; other characters can still be typed, which is why the
    // click handler checks the conversion.
    minutes_->setInputMethodHints(Qt::ImhDigitsOnly);
    minutes_->setMaximumWidth(160);
    minutesLabel_->setBuddy(minutes_);
    minutesHint_ = aiui::text(QStringLiteral("ai-course-minutes-hint"), minutesBox_);
    theme::setTextRole(minutesHint_, theme::TextRole::Hint);
    timingNote_ = aiui::text(QStringLiteral("ai-course-timing-note"), minutesBox_);
    prepare_ = aiui::button(QStringLiteral("ai-prepare-course-draft"), QStringLiteral("根据课次生成草稿"), minutesBox_);
    box->addWidget(minutesLabel_);
    box->addWidget(minutes_);
    box->addWidget(minutesHint_);
    box->addWidget(timingNote_);
    box->addWidget(prepare_, 0, Qt::AlignLeft);
    layout->addWidget(minutesBox_);
    auto* refresh = aiui::button(QStringLiteral("ai-refresh-courses"), QStringLiteral("重新读取课程"), this);
    refresh->setFlat(true);
    layout->addWidget(refresh, 0, Qt::AlignLeft);

    if (context_.ai) {
        // Prefilled once, in the constructor; in rebuild() it would overwrite what the user has
        // typed.
        if (const AiProposalRef& proposal = context_.ai->proposal(); proposal && proposal->courseTask) {
            if (const auto& offset = proposal->courseTask->offsetMinutes)
                minutes_->setText(QString::number(*offset));
        }
        connect(context_.ai, &AiTaskController::changed, this, &AiCourseQueryPanel::rebuild);
    }
    connect(prepare_, &QPushButton::clicked, this, [this] {
        if (!context_.ai)
            return;
        bool ok = false;
        const QString typed = minutes_->text().trimmed();
        // Zero and no answer stay distinct: " 15 " gives 15 and "0" gives 0, while an empty or
        // non-numeric field is passed on as no value.
        const qint64 value = typed.toLongLong(&ok);
        context_.ai->prepareCourseDraft(ok && !typed.isEmpty() ? std::optional<qint64>(value) : std::nullopt);
    });
    connect(refresh, &QPushButton::clicked, this, [this] {
        if (context_.ai)
            context_.ai->refreshCourses();
    });
    rebuild();
}

void AiCourseQueryPanel::rebuild()
{
    clearLayout(dynamic_);
    // This also runs on changed signals, so the proposal may have been dropped or be of another
    // kind since the panel was made.
    if (!context_.ai || !context_.ai->proposal() || !context_.ai->proposal()->courseTask)
        return;
    AiTaskController& ai = *context_.ai;
    const AiCourseTaskRequest& request = *ai.proposal()->courseTask;
    const AiCourseTiming timing = request.timing;
    // A week value other than next_week is shown as this week.
    dynamic_->addWidget(aiui::bold(
        QStringLiteral("ai-course-heading"), this,
        QStringLiteral("查找：") + request.query + QStringLiteral(" · ")
            + (request.week == QLatin1String("next_week") ? QStringLiteral("下周") : QStringLiteral("本周"))
            + QLatin1Char(' ') + request.ordinalLabel() + QStringLiteral("上课 · ") + phrase(timing)));
    dynamic_->addWidget(aiui::text(QStringLiteral("ai-course-note"), this,
                                   QStringLiteral("仅在当前空间本机查找；课表不会发给 AI。不含取消、删除、归档内容；"
                                                  "采用调课后的实际时间。")));
    const QList<AiCourseMatch>& matches = ai.courseMatches();
    if (!matches.isEmpty()) {
        auto* label = new QLabel(matches.size() == 1 ? QStringLiteral("课程与学期") : QStringLiteral("找到多门课程，请明确选择"),
                                 this);
        auto* combo = new ElidedComboBox(this);
        // No choice yet gives an empty key, and the object name then ends in "choice" instead of a
        // course id.
        const QString selected = ai.selectedCourseId().value_or(QString());
        combo->setObjectName(QStringLiteral("ai-course-") + (selected.isEmpty() ? QStringLiteral("choice") : selected));
        combo->setAccessibleName(label->text());
        label->setBuddy(combo);
        QList<ChoiceOption> options;
        for (const AiCourseMatch& match : matches)
            options.append({match.course.id(), match.label(), QString(), QString()});
        combo->setOptions(options);
        // Set before chosen is connected, so restoring the selection cannot come back as a new
        // selectCourse() call.
        combo->setCurrentKey(selected);
        connect(combo, &ElidedComboBox::chosen, this, [this](const QString& key) {
            if (context_.ai)
                context_.ai->selectCourse(key);
        });
        dynamic_->addWidget(label);
        dynamic_->addWidget(combo);
    }
    const std::optional<AiCourseResolution>& resolution = ai.resolution();
    // The minutes refer to a class session, so the box is shown only together with a resolution.
    minutesBox_->setVisible(resolution.has_value());
    if (resolution) {
        // The semester's own zone, not the device's: the week range and the session times are
        // shown as the school's clock has them.
        const QString zone = resolution->match.semester.timezone();
        dynamic_->addWidget(aiui::text(QStringLiteral("ai-course-range"), this,
                                       QStringLiteral("查找范围：") + resolution->weekStart + QStringLiteral(" 至 ")
                                           + resolution->weekEnd + QStringLiteral("（") + zone
                                           + QStringLiteral("，周一至周日）")));
        for (const CourseSession& session : resolution->sessions) {
            dynamic_->addWidget(aiui::text(QStringLiteral("ai-course-session-") + session.id(), this,
                                           QStringLiteral("课次：") + aiui::schoolTime(session.start(), zone)
                                               + QStringLiteral(" — ") + aiui::schoolTime(session.end(), zone)
                                               + QStringLiteral(" · ") + session.reference() + QStringLiteral(" · ")
                                               + session.location()));
        }
        // A single session gets no combo box, so the button below then relies on the controller
        // reporting it as selected.
        if (resolution->sessions.size() > 1) {
            auto* label = new QLabel(QStringLiteral("同一时刻有多个课次，请选择"), this);
            auto* combo = new ElidedComboBox(this);
            const QString selected = ai.selectedSessionId().value_or(QString());
            combo->setObjectName(QStringLiteral("ai-session-") + (selected.isEmpty() ? QStringLiteral("choice") : selected));
            combo->setAccessibleName(label->text());
            label->setBuddy(combo);
            QList<ChoiceOption> options;
            for (const CourseSession& session : resolution->sessions)
                options.append({session.id(), session.reference() + QStringLiteral(" · ") + session.location(), QString(),
                                QString()});
            combo->setOptions(options);
            combo->setCurrentKey(selected);
            connect(combo, &ElidedComboBox::chosen, this, [this](const QString& key) {
                if (context_.ai)
                    context_.ai->selectSession(key);
            });
            dynamic_->addWidget(label);
            dynamic_->addWidget(combo);
        }
        minutesLabel_->setText(QStringLiteral("任务") + fieldLabel(timing) + QStringLiteral("设为") + phrase(timing)
                               + QStringLiteral("多少分钟？"));
        minutes_->setAccessibleName(minutesLabel_->text());
        // 10080 minutes are seven days of 1440; 0 means the anchor moment itself.
        minutesHint_->setText(QStringLiteral("0–10080 分钟；0 表示") + anchor(timing) + QStringLiteral("时刻，不默认选择"));
        timingNote_->setText(QStringLiteral("这里设置任务") + fieldLabel(timing)
                             + QStringLiteral("时间。实际通知还会按本机「任务提醒」提前量计算，下一步会显示；"
                                              "不会自动开启或修改提醒设置。"));
    }
    // A missing occupied callback counts as free. Empty minutes do not disable the button; they
    // reach the controller as no value.
    const bool occupied = context_.occupied ? context_.occupied() : false;
    prepare_->setEnabled(!occupied && ai.selectedSessionId().has_value());
}

} // namespace velorin
