/*
 * Lists knowledge points that match a request and, for an update, lets the user change the review
 * status of one at a time. The controller holds the results, the selected edit and the last
 * success, and rebuild() redraws the whole panel from them. Selecting a result replaces the list
 * with a preview; confirm() then shows the same difference in a dialog. After an accepted dialog
 * the shared openChange() returns to the first page and scrolls to the results. The small text
 * helpers are shared by list, preview and success card, so a knowledge point reads alike in each.
 */
#include "ui/ai/ai_panels.h"

#include "application/academic/academic_controller.h"
#include "application/ai/ai_review_controller.h"
#include "application/ai/ai_task_controller.h"
#include "platform/detached.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/card.h"

#include <QVBoxLayout>

namespace velorin {

namespace {

// "pending" covers two statuses at once, so it is handled before the text is parsed as a single
// status. Whatever does not parse is shown as all statuses.
QString filterText(const QString& filter)
{
    if (filter == QLatin1String("pending"))
        return QStringLiteral("未复习和复习中");
    if (const auto status = reviewStatusFromText(filter))
        return label(*status);
    return QStringLiteral("全部状态");
}

// The knowledge point's place in its session, counted from 1.
int positionOf(const AiReviewContext& context)
{
    // The stored position counts from 0, so the first knowledge point, at position 0, is shown as
    // number 1.
    return int(context.content.position()) + 1;
}

QString sessionLine(const AiReviewContext& context)
{
    return QStringLiteral("课次：") + context.session.reference()
           + (context.session.active() ? QString() : QStringLiteral(" · 已取消"));
}

// Start and end use the semester's zone, which is named in brackets after them.
QString timeLine(const AiReviewContext& context)
{
    const QString zone = context.semester.timezone();
    return aiui::schoolTime(context.session.start(), zone) + QStringLiteral(" 至 ")
           + aiui::schoolTime(context.session.end(), zone) + QStringLiteral("（") + zone + QStringLiteral("）");
}

// An item that was never reviewed has no time and gets a fixed phrase, without a zone.
QString lastReviewed(const ReviewItem& item, const QString& zone)
{
    return item.lastReviewedAt()
               ? aiui::schoolTime(*item.lastReviewedAt(), zone) + QStringLiteral("（") + zone + QStringLiteral("）")
               : QStringLiteral("尚无记录");
}

// Builds one text with line breaks, used for the result cards and for the preview. A missing next
// review date is shown as not set.
QString summary(const AiReviewContext& context)
{
    QStringList lines;
    lines << QStringLiteral("复习状态：") + label(context.reviewItem.status());
    lines << QStringLiteral("课程：") + context.course.name() + QStringLiteral(" · ") + context.course.code()
                 + QStringLiteral(" · ") + context.semester.name();
    lines << sessionLine(context);
    lines << timeLine(context);
    lines << QStringLiteral("本课次第 %1 个知识点").arg(positionOf(context));
    lines << QStringLiteral("上次复习：") + lastReviewed(context.reviewItem, context.semester.timezone());
    lines << QStringLiteral("下次复习日期：") + context.reviewItem.nextReviewDate().value_or(QStringLiteral("未设置"));
    return lines.join(QLatin1Char('\n'));
}

// Used by both the preview in the panel and the confirmation dialog, so the user confirms the same
// wording that was previewed. The old status comes from the context kept in the edit, the new one
// from its target.
void addDifference(QVBoxLayout* layout, QWidget* parent, const AiReviewEdit& edit)
{
    const AiReviewContext& context = edit.context;
    layout->addWidget(aiui::bold(QStringLiteral("ai-review-preview-title"), parent, context.content.title(), 1.15));
    layout->addWidget(aiui::text(QStringLiteral("ai-review-preview-summary"), parent, summary(context)));
    layout->addWidget(aiui::text(QStringLiteral("ai-review-preview-notes"), parent,
                                 QStringLiteral("知识点备注\n")
                                     + (context.content.notes().isEmpty() ? QStringLiteral("（无）") : context.content.notes())));
    layout->addWidget(aiui::text(QStringLiteral("ai-review-preview-change"), parent,
                                 QStringLiteral("复习状态\n原来：") + label(context.reviewItem.status())
                                     + QStringLiteral("\n改为：") + label(edit.target)));
    // Only a change to reviewed announces a new last review time; for any other target the text
    // says that the earlier time is kept.
    layout->addWidget(aiui::text(QStringLiteral("ai-review-preview-last"), parent,
                                 edit.target == ReviewStatus::reviewed
                                     ? QStringLiteral("标为已复习后，上次复习时间会更新为本次保存时刻。")
                                     : QStringLiteral("本次修改保留原来的上次复习时间。")));
    layout->addWidget(aiui::text(QStringLiteral("ai-review-preview-note"), parent,
                                 QStringLiteral("下次复习日期和知识点内容保持原值，不改变复习行动任务的状态。"
                                                "账号资料已开启自动同步时会在离开 AI 页后尝试同步；否则请手动同步。")));
}

// The values are matched to the fields of Words by position. Nearly all are strings, so a swapped
// pair would compile and show the wrong text. The limit sentence spells out its number and has to
// be kept in step with AiReviewController::kMaxResults.
const AiResultsPanel::Words kWords{
    QStringLiteral("ai-review"),
    QStringLiteral("找到 %1 个知识点"),
    QStringLiteral("，请选择一个核对"),
    QStringLiteral("当前条件下没有仍需修改的知识点。"),
    QStringLiteral("没有找到符合条件的知识点。"),
    QStringLiteral("本次只显示前100个，请补充知识点标题、课程或学期缩小查询。"),
    QStringLiteral("ai-more-reviews"),
    QStringLiteral("显示更多知识点"),
    QStringLiteral("ai-reload-reviews"),
    QStringLiteral("重新读取知识点"),
    "Review query reload",
};

} // namespace

AiReviewPanel::AiReviewPanel(AiPanelContext context, AiReviewRequest request, AcademicController& academic,
                             QWidget* parent)
    : AiResultsPanel(std::move(context), kWords, parent), academic_(&academic)
{
    setObjectName(QStringLiteral("ai-review-panel"));
    // The base owns the controller and controller_ only points to it. It must be set before
    // start(), which already calls rebuild().
    controller_ = own(std::make_unique<AiReviewController>(std::move(request), academic, context_.readyCheck));
    start(&academic);
}

void AiReviewPanel::rebuild()
{
    // Everything is recreated on each change, so nothing the user should keep may live only in
    // these widgets; the page size is kept in visible_ and the selection in the controller.
    clearLayout(layout_);
    AiReviewController& c = *controller_;
    const AiReviewRequest& request = c.request();
    // Controls that would start new work are enabled by this one value, so they are all off while
    // the controller loads or saves.
    const bool idle = !c.busy() && !c.loading();
    layout_->addWidget(aiui::text(QStringLiteral("ai-review-query-line"), this,
                                  QStringLiteral("知识点：") + (request.text.isEmpty() ? QStringLiteral("不限") : request.text)
                                      + QStringLiteral(" · ") + filterText(request.status)));
    if (!request.course.isEmpty())
        layout_->addWidget(aiui::text(QStringLiteral("ai-review-query-course"), this,
                                      QStringLiteral("课程名称或编号：") + request.course));
    if (!request.semester.isEmpty())
        layout_->addWidget(aiui::text(QStringLiteral("ai-review-query-semester"), this,
                                      QStringLiteral("学期：") + request.semester));
    layout_->addWidget(aiui::text(QStringLiteral("ai-review-query-scope"), this,
                                  QStringLiteral("仅查当前空间未删除、未归档课程中的知识点复习状态。查询结果不会发给 AI。")));
    if (c.isUpdate())
        layout_->addWidget(aiui::text(QStringLiteral("ai-review-query-update"), this,
                                      QStringLiteral("已符合目标状态的知识点会自动略过；同名知识点请核对课程和课次，"
                                                     "每条单独预览、确认。")));
    if (c.message())
        layout_->addWidget(aiui::error(QStringLiteral("ai-review-query-message"), this, *c.message()));

    // A selected edit switches the panel to the preview, and the result list is not built at all
    // in that case. Without a selection the list is shown, headed by the last success or a notice.
    if (const auto& edit = c.selected()) {
        layout_->addWidget(aiui::changePreview(
            this, QStringLiteral("ai-review"), QStringLiteral("ai-review-review-update"), c.busy(),
            [&edit](QVBoxLayout* column, QWidget* preview) { addDifference(column, preview, *edit); }, c.validate(edit),
            [this] { startDetached(confirm(this), "Review update confirmation"); },
            [this] {
                controller_->discard();
                visible_ = 20;
            }));
    } else {
        auto* results = new QWidget(this);
        // openChange() finds this block by the words' prefix plus "-results", here
        // "ai-review-results". Renaming either side alone would stop the scroll after a save.
        results->setObjectName(QStringLiteral("ai-review-results"));
        auto* column = new QVBoxLayout(results);
        column->setContentsMargins(0, 0, 0, 0);
        // The success record holds both sides of the change: context is the state before it and
        // saved the item after it. A success takes precedence over a notice, so the two are not
        // shown together.
        if (const auto& success = c.success()) {
            const AiReviewContext& context = success->context;
            const QString zone = context.semester.timezone();
            auto* card = new AiSuccessCard(QStringLiteral("ai-review-updated"), QStringLiteral("已更新复习状态"), results);
            QVBoxLayout* lines = card->contentLayout();
            lines->addWidget(aiui::bold(QStringLiteral("ai-review-updated-title"), card, context.content.title(), 1.15));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-course"), card,
                                        QStringLiteral("课程：") + context.course.name() + QStringLiteral(" · ")
                                            + context.course.code() + QStringLiteral(" · ") + context.semester.name()));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-session"), card, sessionLine(context)));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-time"), card, timeLine(context)));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-position"), card,
                                        QStringLiteral("本课次第 %1 个知识点").arg(positionOf(context))));
            // The left status is read from the old context and the right one from the saved item;
            // the last review time below also comes from the saved item.
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-status"), card,
                                        QStringLiteral("复习状态：") + label(context.reviewItem.status())
                                            + QStringLiteral(" → ") + label(success->saved.status())));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-last"), card,
                                        QStringLiteral("上次复习：") + lastReviewed(success->saved, zone)));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-updated-next"), card,
                                        QStringLiteral("结果列表已更新，可继续选择下一个知识点。")));
            column->addWidget(card);
        } else if (c.notice()) {
            column->addWidget(aiui::text(QStringLiteral("ai-review-query-notice"), results, *c.notice()));
        }
        // The button for editing the request is offered only when no message is shown above, and
        // addCount() adds it only when the total is 0.
        addCount(column, results, c.total(), AiReviewController::kMaxResults, c.isUpdate(), !c.message(), idle);
        const QList<AiReviewContext>& list = c.results();
        // Bounded by both the list and the page size: 7 results give 7 cards, while 45 give 20
        // until more are requested.
        for (int i = 0; i < list.size() && i < visible_; ++i) {
            const AiReviewContext& context = list.at(i);
            auto* card = new Card(results);
            // The id makes each card's name distinct, even where knowledge points share a title.
            card->setObjectName(QStringLiteral("ai-review-result-") + context.reviewItem.id());
            QVBoxLayout* lines = card->contentLayout();
            lines->addWidget(aiui::bold(QStringLiteral("ai-review-result-title"), card, context.content.title()));
            lines->addWidget(aiui::text(QStringLiteral("ai-review-result-summary"), card, summary(context)));
            lines->addWidget(aiui::threeLines(
                QStringLiteral("ai-review-result-notes"), card,
                QStringLiteral("备注：") + (context.content.notes().isEmpty() ? QStringLiteral("（无）") : context.content.notes())));
            if (c.isUpdate()) {
                auto* pick = aiui::button(QStringLiteral("ai-select-review-") + context.reviewItem.id(),
                                          QStringLiteral("查看修改预览"), card);
                pick->setEnabled(idle);
                // The context is captured by value because the loop's reference points into the
                // controller's list, which may have been replaced by the time of the click.
                connect(pick, &QPushButton::clicked, this, [this, context] { controller_->select(context); });
                lines->addWidget(pick, 0, Qt::AlignLeft);
            }
            column->addWidget(card);
        }
        // The count passed is the length of the list, not the total, because only listed results
        // can be revealed. With a total of 130 and 100 in the list, the button ends at 100.
        addMore(column, results, list.size());
        layout_->addWidget(results);
    }
    // Added in both modes, so reading again and ending the turn are also offered beside a preview.
    addFooter(*controller_, idle);
}

QCoro::Task<> AiReviewPanel::confirm(QPointer<AiReviewPanel> self)
{
    const AiReviewController::EditRef edit = self->controller_->selected();
    // The coroutine does nothing when the selection is gone or a save is already running, whatever
    // state the button was in when clicked.
    if (!edit || self->controller_->busy())
        co_return;
    QPointer<AiReviewController> guard(self->controller_);
    AiConfirmDialog::Spec spec;
    spec.objectName = QStringLiteral("ai-review-update-confirm");
    spec.title = QStringLiteral("确认修改这个知识点的复习状态？");
    spec.confirmName = QStringLiteral("ai-apply-review-update");
    spec.confirmText = QStringLiteral("确认修改");
    spec.bind(guard, edit);
    // The edit is captured by reference, which holds because the local variable stays in the
    // coroutine's frame until the dialog has closed.
    auto* dialog = AiConfirmDialog::create(
        std::move(spec), self,
        [&edit](QVBoxLayout* content, QWidget* parent) { addDifference(content, parent, *edit); },
        {guard.data(), self->academic_.data(), self->context_.ai.data()});
    // openChange() checks for a destroyed panel itself, and nothing here uses self after the wait.
    // A cancelled dialog changes nothing in this coroutine: the edit is not discarded, so the
    // preview can be confirmed again.
    auto opening = openChange(self.data(), dialog);
    co_await opening;
}

} // namespace velorin
