#pragma once

#include "platform/detached.h"
#include "ui/widgets/page_scaffold.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QPushButton;

namespace velorin {

// A workbook import page (courses, personal schedules) runs its steps one at a time, detached:
// while a step runs the page is busy and its message cleared; when it ends the page redraws,
// with what the step threw as its message.
class ImportPage : public PageScaffold {
    Q_OBJECT
public:
    using PageScaffold::PageScaffold;

    bool busy() const { return busy_; }

protected:
    // Redraws the page from its state.
    virtual void rebuild() = 0;
    // The message for what a step threw. Called inside the handler, so `throw;` rethrows it.
    virtual QString failureText() const = 0;

    // Starts the step unless one runs; operation names it in the log.
    template <class Page> void start(QCoro::Task<> (*step)(QPointer<Page>), const char* operation)
    {
        if (busy_)
            return;
        QPointer<Page> page(static_cast<Page*>(this));
        startDetached(run(this, [step, page] { return step(page); }), operation);
    }

    // While a step runs the page cannot be left: no back button, and its stack refuses to go back.
    void blockBackWhileBusy();
    // The button goes back unless a step runs.
    void backOnClick(QPushButton* button);

    bool busy_ = false;
    std::optional<QString> message_;

private:
    static QCoro::Task<> run(QPointer<ImportPage> self, std::function<QCoro::Task<>()> step);
};

} // namespace velorin
