/*
 * Turns a request for a new knowledge point into a form and, after a confirmation, into a saved
 * draft. The controller holds the course and session choices, and each of its change signals leads
 * to rebuild(), which recreates the areas above and below the two text fields. The fields
 * themselves are made once in the constructor, so typed text is not lost. Saving runs through
 * confirm(): it has the controller prepare a draft from the fields, shows that draft in a dialog,
 * and then either hands it to the saved callback or discards it.
 */
#include "ui/ai/ai_panels.h"

#include "application/academic/academic_controller.h"
#include "application/ai/ai_knowledge_controller.h"
#include "application/ai/ai_task_controller.h"
#include "platform/detached.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/open_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The chosen session with its course and semester, as the panel and the confirmation show it.
void addContext(QVBoxLayout* layout, QWidget* parent, const AiKnowledgeContext& context)
{
    // Session times are formatted in the semester's zone, not the device's, and the zone name is
    // printed after them so the reader knows which clock is meant.
    const QString zone = context.semester.timezone();
    layout->addWidget(aiui::text(QStringLiteral("ai-knowledge-context-course"), parent,
                                 QStringLiteral("课程：") + context.course.name() + QStringLiteral(" · ") + context.course.code()));
    layout->addWidget(aiui::text(QStringLiteral("ai-knowledge-context-semester"), parent,
                                 QStringLiteral("学期：") + context.semester.name()));
    layout->addWidget(aiui::text(QStringLiteral("ai-knowledge-context-session"), parent,
                                 QStringLiteral("课次：") + context.session.reference() + QStringLiteral(" · ")
                                     + label(context.session.baseType())));
    layout->addWidget(aiui::text(QStringLiteral("ai-knowledge-context-time"), parent,
                                 aiui::schoolTime(context.session.start(), zone) + QStringLiteral(" 至 ")
                                     + aiui::schoolTime(context.session.end(), zone) + QStringLiteral("（") + zone
                                     + QStringLiteral("）")));
    // An empty location adds no line at all, which avoids a label with nothing behind it.
    if (!context.session.location().isEmpty())
        layout->addWidget(aiui::text(QStringLiteral("ai-knowledge-context-location"), parent,
                                     QStringLiteral("地点：") + context.session.location()));
    // A cancelled session only brings this warning. It does not block saving: the save button
    // depends on the lock and on a session being selected, not on the session being active.
    if (!context.session.active())
        layout->addWidget(aiui::error(QStringLiteral("ai-knowledge-context-cancelled"), parent,
                                      QStringLiteral("此课次已取消。仍可记录学习内容；保存知识点不会恢复上课安排。")));
}

} // namespace

// The order in the body matters: the request's texts are copied before the request is moved away,
// and start() comes last because it already builds the panel.
AiKnowledgePanel::AiKnowledgePanel(AiPanelContext context, AiKnowledgeRequest request, AcademicController& academic,
                                   std::function<void(const AiKnowledgeDraft&)> saved, QWidget* parent)
    : AiLookupPanel(std::move(context), parent), academic_(&academic), saved_(std::move(saved))
{
    setObjectName(QStringLiteral("ai-knowledge-panel"));
    // Both texts are copied here because the request is moved into the controller below and must
    // not be read afterwards.
    const QString title = request.title;
    const QString notes = request.notes;
    // The base class owns the controller through own(); controller_ is a plain typed pointer to
    // the same object. The ready check is read from context_ because the constructor's context
    // parameter has already been moved into the base.
    controller_ = own(std::make_unique<AiKnowledgeController>(std::move(request), academic, context_.readyCheck));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // top_ and bottom_ hold what rebuild() throws away and recreates. fields_ sits between them in
    // the outer layout, so clearing the two leaves it alone.
    top_ = new QVBoxLayout;
    layout->addLayout(top_);

    // The two fields live as long as the panel: what the user typed survives every rebuild.
    fields_ = new QWidget(this);
    auto* fieldLayout = new QVBoxLayout(fields_);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    auto* titleLabel = new QLabel(QStringLiteral("知识点标题"), fields_);
    title_ = new QLineEdit(title, fields_);
    title_->setObjectName(QStringLiteral("ai-knowledge-title"));
    title_->setAccessibleName(titleLabel->text());
    // QLineEdit enforces this limit itself and also cuts a proposed title that is already longer.
    title_->setMaxLength(AiKnowledgeController::kTitleLimit);
    titleLabel->setBuddy(title_);
    auto* notesLabel = new QLabel(QStringLiteral("备注"), fields_);
    notes_ = new QPlainTextEdit(notes, fields_);
    notes_->setObjectName(QStringLiteral("ai-knowledge-notes"));
    notes_->setAccessibleName(notesLabel->text());
    // Tab moves on to the next control instead of inserting a tab character, which keeps the form
    // usable from the keyboard.
    notes_->setTabChangesFocus(true);
    // The height follows the font: with a line spacing of 20 the field may be between 20 * 2 + 16
    // = 56 and 20 * 6 + 16 = 136 pixels high.
    const int line = notes_->fontMetrics().lineSpacing();
    notes_->setMinimumHeight(line * 2 + 16);
    notes_->setMaximumHeight(line * 6 + 16);
    notesLabel->setBuddy(notes_);
    // QPlainTextEdit has no maximum length of its own, so every edit is checked here and the
    // surplus at the end is dropped. Text exactly at the limit is left as it is.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = notes_->toPlainText();
        if (text.size() <= AiKnowledgeController::kNotesLimit)
            return;
        // setPlainText() would emit textChanged again and run this handler inside itself; the
        // blocker prevents that until the lambda returns.
        const QSignalBlocker blocker(notes_);
        notes_->setPlainText(text.left(AiKnowledgeController::kNotesLimit));
        // Replacing the text puts the cursor at the start, so it is moved to the end to let the
        // user go on from there.
        notes_->moveCursor(QTextCursor::End);
    });
    fieldLayout->addWidget(titleLabel);
    fieldLayout->addWidget(title_);
    fieldLayout->addWidget(notesLabel);
    fieldLayout->addWidget(notes_);
    layout->addWidget(fields_);
    bottom_ = new QVBoxLayout;
    layout->addLayout(bottom_);

    // This must stay the last step, since it runs rebuild(), which uses the layouts, the fields
    // and controller_. Called from this constructor, the virtual call reaches this class's
    // rebuild(); from the base constructor it could not.
    start(&academic);
}

// Besides a working or finished controller, any problem text from the ready check locks the panel.
// An unset ready check counts as no problem.
bool AiKnowledgePanel::locked() const
{
    return controller_->loading() || controller_->busy() || controller_->committed()
           || (context_.readyCheck && context_.readyCheck());
}

void AiKnowledgePanel::rebuild()
{
    clearLayout(top_);
    clearLayout(bottom_);
    AiKnowledgeController& c = *controller_;
    // A committed save is the end state: the fields are hidden and the early return leaves out the
    // choices and the buttons, so the same form offers no second save.
    if (c.committed()) {
        fields_->hide();
        top_->addWidget(aiui::text(QStringLiteral("ai-knowledge-notice"), this,
                                   c.notice().value_or(QStringLiteral("知识点已保存到当前空间。"))));
        top_->addWidget(aiui::text(QStringLiteral("ai-knowledge-sync"), this, QStringLiteral("账号资料会按本机云同步设置处理。")));
        return;
    }
    // Taken once, so that every control built in this pass agrees on the lock.
    const bool isLocked = locked();
    const AiKnowledgeRequest& request = c.request();
    top_->addWidget(aiui::bold(QStringLiteral("ai-knowledge-heading"), this, QStringLiteral("知识点草稿 · 尚未保存")));
    top_->addWidget(aiui::text(QStringLiteral("ai-knowledge-query"), this, QStringLiteral("课程名称或编号：") + request.query));
    if (!request.semester.isEmpty())
        top_->addWidget(aiui::text(QStringLiteral("ai-knowledge-semester"), this, QStringLiteral("学期：") + request.semester));
    top_->addWidget(aiui::text(QStringLiteral("ai-knowledge-date"), this,
                               request.date ? QStringLiteral("上课日期：") + *request.date + QStringLiteral("（按所选学期时区核对）")
                                            : QStringLiteral("未限定日期，请选择对应课次。")));
    top_->addWidget(aiui::text(QStringLiteral("ai-knowledge-local"), this,
                               QStringLiteral("在本机查找实际课表；课程和查询结果不会发送给 AI。")));
    // The block appears only once there are matches. One match gets a neutral label, while two or
    // more get a label that asks for a choice.
    if (!c.courseMatches().isEmpty()) {
        auto* label = new QLabel(c.courseMatches().size() == 1 ? QStringLiteral("课程与学期") : QStringLiteral("找到多门课程，请选择"),
                                 this);
        auto* combo = new ElidedComboBox(this);
        combo->setObjectName(QStringLiteral("ai-knowledge-course"));
        combo->setAccessibleName(label->text());
        combo->setPlaceholderText(QStringLiteral("选择课程"));
        label->setBuddy(combo);
        QList<ChoiceOption> options;
        for (const AiCourseMatch& match : c.courseMatches())
            options.append({match.course.id(), match.label(), QString(), QString()});
        combo->setOptions(options);
        // The combo is new on each rebuild, so its selection has to be restored from the
        // controller, which is the only place the choice is kept.
        combo->setCurrentKey(c.selectedCourseId().value_or(QString()));
        combo->setEnabled(!isLocked);
        connect(combo, &ElidedComboBox::chosen, this, [this](const QString& key) { controller_->selectCourse(key); });
        top_->addWidget(label);
        top_->addWidget(combo);
    }
    if (!c.sessions().isEmpty()) {
        auto* label = new QLabel(QStringLiteral("关联课次（必选）"), this);
        auto* combo = new ElidedComboBox(this);
        combo->setObjectName(QStringLiteral("ai-knowledge-session"));
        combo->setAccessibleName(label->text());
        combo->setPlaceholderText(QStringLiteral("选择具体课次"));
        combo->setMaxVisibleItems(10);
        label->setBuddy(combo);
        QList<ChoiceOption> options;
        // Cancelled sessions stay in the list and can be chosen; they only carry a suffix. Each
        // option is keyed by the session id, which is what selectSession() receives.
        for (const AiKnowledgeContext& context : c.sessions()) {
            options.append({context.session.id(),
                            aiui::schoolTime(context.session.start(), context.semester.timezone()) + QStringLiteral(" · ")
                                + context.session.reference()
                                + (context.session.active() ? QString() : QStringLiteral(" · 已取消")),
                            QString(), QString()});
        }
        combo->setOptions(options);
        combo->setCurrentKey(c.selectedSessionId().value_or(QString()));
        combo->setEnabled(!isLocked);
        connect(combo, &ElidedComboBox::chosen, this, [this](const QString& key) { controller_->selectSession(key); });
        top_->addWidget(label);
        top_->addWidget(combo);
    }
    if (const std::optional<AiKnowledgeContext> context = c.selectedContext())
        addContext(top_, this, *context);
    fields_->show();
    title_->setEnabled(!isLocked);
    notes_->setEnabled(!isLocked);
    // At most one problem is shown, and the ready check's comes before the controller's own
    // message.
    std::optional<QString> problem = context_.readyCheck ? context_.readyCheck() : std::nullopt;
    if (!problem)
        problem = c.message();
    if (problem)
        bottom_->addWidget(aiui::error(QStringLiteral("ai-knowledge-problem"), this, *problem));
    auto* row = new FlowLayout(8, 8);
    auto* save = aiui::button(QStringLiteral("ai-knowledge-confirm"), QStringLiteral("核对并保存知识点"), this);
    // Title and notes are not checked here. An enabled button therefore does not promise a draft:
    // prepare() can still return none.
    save->setEnabled(!isLocked && c.selectedSessionId().has_value());
    connect(save, &QPushButton::clicked, this, [this] { startDetached(confirm(this), "Knowledge confirmation"); });
    auto* reload = aiui::button(QStringLiteral("ai-knowledge-reload"), QStringLiteral("重新读取课次"), this);
    reload->setEnabled(!isLocked);
    connect(reload, &QPushButton::clicked, this, [this] { startDetached(controller_->reload(), "Knowledge reload"); });
    auto* edit = aiui::button(QStringLiteral("ai-knowledge-edit-request"), QStringLiteral("修改课程或日期"), this);
    // Unlike the other two buttons, this one ignores the ready check, so the user can still go
    // back and change the request when the proposal is no longer current.
    edit->setEnabled(!c.busy() && !c.loading());
    connect(edit, &QPushButton::clicked, this, [this] {
        if (context_.editInput)
            context_.editInput();
    });
    row->addWidget(save);
    row->addWidget(reload);
    row->addWidget(edit);
    bottom_->addLayout(row);
}

// Static with a QPointer because the coroutine can outlive the panel while the dialog is open; the
// pointer turns null when the panel is destroyed.
QCoro::Task<> AiKnowledgePanel::confirm(QPointer<AiKnowledgePanel> self)
{
    self->title_->clearFocus();
    self->notes_->clearFocus();
    // The notes go first and the title second. Both are plain strings, so swapping them would
    // still compile.
    const AiKnowledgeController::DraftRef draft =
        self->controller_->prepare(self->notes_->toPlainText(), self->title_->text());
    if (!draft)
        co_return;
    QPointer<AiKnowledgeController> guard(self->controller_);
    AiConfirmDialog::Spec spec;
    spec.objectName = QStringLiteral("ai-knowledge-confirm-dialog");
    spec.title = QStringLiteral("确认新建这个知识点？");
    spec.confirmName = QStringLiteral("ai-save-knowledge");
    spec.confirmText = QStringLiteral("确认保存");
    spec.bind(guard, draft);
    // The dialog shows the prepared draft rather than the live fields, so what is confirmed is
    // what is passed on below. The reference to draft stays valid while the dialog is open because
    // draft lives in the coroutine's frame.
    auto* dialog = AiConfirmDialog::create(
        std::move(spec), self,
        [&draft](QVBoxLayout* content, QWidget* dialog) {
            content->addWidget(aiui::bold(QStringLiteral("ai-knowledge-confirm-title"), dialog, draft->title));
            content->addWidget(aiui::text(QStringLiteral("ai-knowledge-confirm-notes"), dialog,
                                          QStringLiteral("备注：") +
                                              (draft->notes.isEmpty() ? QStringLiteral("（无）") : draft->notes)));
            addContext(content, dialog, draft->context);
            content->addWidget(
                aiui::text(QStringLiteral("ai-knowledge-confirm-where"), dialog,
                           QStringLiteral("保存后可在「课程 → 课程学习」和「复习」中查看，初始状态为未复习。")));
            content->addWidget(aiui::text(QStringLiteral("ai-knowledge-confirm-only"), dialog,
                                          QStringLiteral("本次仅新建一个知识点及其复习记录，不创建任务或设置提醒。")));
        },
        {guard.data(), self->academic_.data(), self->context_.ai.data()});
    auto opening = openDialog(dialog);
    const int result = co_await opening;
    // The panel may be gone after the wait, so no member is touched before this check.
    if (!self)
        co_return;
    // Accepting reports the draft to the callback, if one was given; any other result drops the
    // prepared draft from the controller.
    if (result == QDialog::Accepted) {
        if (self->saved_)
            self->saved_(*draft);
    } else {
        self->controller_->discard();
    }
}

} // namespace velorin
