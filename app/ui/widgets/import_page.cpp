#include "ui/widgets/import_page.h"

namespace velorin {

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
    if (!self)
        co_return;
    if (failure)
        self->message_ = failure;
    self->busy_ = false;
    self->rebuild();
}

} // namespace velorin
