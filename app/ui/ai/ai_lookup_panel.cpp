/*
 * Supplies the shared behaviour of panels that show a look-up: wiring, paging, footer and the
 * return from a confirmation. startLookup() connects the change signals to the virtual rebuild(),
 * so each change redraws the concrete panel. The results panel adds helpers that a derived
 * rebuild() calls while it fills its layout, with visible_ as the page size they share.
 */
#include "ui/ai/ai_panels.h"

#include "application/ai/ai_lookup_controller.h"
#include "application/ai/ai_task_controller.h"
#include "platform/detached.h"
#include "ui/ai/ai_widgets.h"
#include "ui/widgets/open_dialog.h"

#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

AiLookupPanel::AiLookupPanel(AiPanelContext context, QWidget* parent) : QWidget(parent), context_(std::move(context)) {}

// The controller is told to stop before the unique_ptr member frees it. The check covers a panel
// that never called own().
AiLookupPanel::~AiLookupPanel()
{
    if (lookup_)
        lookup_->dispose();
}

void AiLookupPanel::startLookup()
{
    connect(lookup_.get(), &AiLookupController::changed, this, &AiLookupPanel::rebuild);
    if (context_.ai)
        connect(context_.ai, &AiTaskController::changed, this, &AiLookupPanel::rebuild);
    // The first build is requested explicitly, so it does not depend on refresh() emitting a
    // change.
    lookup_->refresh();
    rebuild();
}

AiResultsPanel::AiResultsPanel(AiPanelContext context, Words words, QWidget* parent)
    : AiLookupPanel(std::move(context), parent), words_(std::move(words))
{
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void AiResultsPanel::addCount(QVBoxLayout* column, QWidget* results, int total, int max, bool isUpdate, bool offerEdit,
                              bool idle)
{
    if (total > 0) {
        column->addWidget(aiui::bold(words_.prefix + QStringLiteral("-count"), results,
                                     words_.found.arg(total) + (isUpdate ? words_.pickOne : QString())));
    } else {
        column->addWidget(aiui::text(words_.prefix + QStringLiteral("-count"), results,
                                     isUpdate ? words_.noneToChange : words_.noneFound));
        if (offerEdit) {
            auto* edit = aiui::button(QStringLiteral("ai-edit-query"), QStringLiteral("修改查询条件"), results);
            edit->setEnabled(idle);
            connect(edit, &QPushButton::clicked, this, [this] {
                if (context_.editInput)
                    context_.editInput();
            });
            column->addWidget(edit, 0, Qt::AlignLeft);
        }
    }
    // Independent of the count line: with 130 found and a maximum of 100, both the count and this
    // note appear.
    if (total > max)
        column->addWidget(aiui::text(words_.prefix + QStringLiteral("-limit"), results, words_.limit));
}

void AiResultsPanel::addMore(QVBoxLayout* column, QWidget* results, qsizetype count)
{
    // With 45 results the limit goes 20, 40, 60; at 60 the button is no longer added.
    if (visible_ < count) {
        column->addWidget(aiui::moreButton(words_.moreName, words_.moreText, results,
                                           [this] {
                                               visible_ += 20;
                                               rebuild();
                                           }),
                          0, Qt::AlignLeft);
    }
}

void AiResultsPanel::addFooter(AiLookupController& lookup, bool idle)
{
    layout_->addLayout(aiui::queryFooter(
        this, words_.reloadName, words_.reloadText, idle,
        [this, &lookup] {
            // Back to the first page before the new read starts. The captured lookup has to live
            // as long as the footer.
            visible_ = 20;
            startDetached(lookup.reload(), words_.reloadOperation);
        },
        [this] {
            if (context_.endTurn)
                context_.endTurn();
        }));
}

QCoro::Task<> AiResultsPanel::openChange(QPointer<AiResultsPanel> self, QDialog* dialog)
{
    auto opening = openDialog(dialog);
    const int result = co_await opening;
    if (!self)
        co_return;
    if (result == QDialog::Accepted) {
        self->visible_ = 20;
        self->rebuild();
        // Deferred to the next event loop pass, after the rebuild above. With the panel as context
        // object, the call is dropped if the panel dies first.
        QTimer::singleShot(0, self, [self] {
            if (!self || !self->context_.reveal)
                return;
            // The block of the last rebuild; an earlier one may still wait for its deletion, hidden.
            const auto blocks = self->findChildren<QWidget*>(self->words_.prefix + QStringLiteral("-results"));
            for (QWidget* results : blocks) {
                // isHidden() is true only for explicitly hidden widgets, so a block whose parent
                // is not showing still counts.
                if (!results->isHidden()) {
                    self->context_.reveal(results);
                    break;
                }
            }
        });
    }
}

} // namespace velorin
