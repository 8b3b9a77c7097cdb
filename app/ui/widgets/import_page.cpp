/*
 * Runs an import step as a coroutine between two redraws, with busy_ guarding both the steps and
 * the way back.
 */
#include "ui/widgets/import_page.h"

#include "ui/widgets/page_stack.h"

#include <QPushButton>

namespace velorin {

void ImportPage::blockBackWhileBusy()
{
    setBackVisible(!busy_);
    setProperty(PageStack::kBlocksBack, busy_);
}

void ImportPage::backOnClick(QPushButton* button)
{
    connect(button, &QPushButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this); stack && !busy_)
            stack->requestBack();
    });
}

QCoro::Task<> ImportPage::run(QPointer<ImportPage> self, std::function<QCoro::Task<>()> step)
{
    if (!self || self->busy_)
        co_return;
    self->busy_ = true;
    self->message_.reset();
    self->rebuild();
    std::optional<QString> failure;
    try {
        auto task = step();
        co_await task;
    } catch (...) {
        if (self)
            failure = self->failureText();
    }
    // The page may have been destroyed while the step was suspended, so self is checked again
    // before use.
    if (!self)
        co_return;
    if (failure)
        self->message_ = failure;
    // Cleared before the redraw, so that rebuild() sees the idle state.
    self->busy_ = false;
    self->rebuild();
}

} // namespace velorin
