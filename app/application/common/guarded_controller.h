#pragma once

#include "platform/attempt.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QLoggingCategory;

namespace velorin {

// The load / write / dispose protocol that every controller of an open data space follows,
// written once. One load or write runs at a time (busy). A write asked for while busy, before
// the first good load or after dispose is refused without a reason; a refusal or a failure
// leaves its sentence in message. A failed write shows the text of one of our own errors (a
// complete sentence) and the controller's fixed sentence for anything else; its debug line
// names the operation and the error type only, since an error's text can hold user data.
// changed() is emitted at the start and end of every load and write and on every refusal,
// never after dispose. UI thread only.
class GuardedController : public QObject {
    Q_OBJECT

public:
    ~GuardedController() override;

    bool busy() const { return busy_; }
    bool loaded() const { return loaded_; }
    bool disposed() const { return disposed_; }
    // The last read failed; what was read before stays in memory.
    bool loadFailed() const { return loadFailed_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& notice() const { return notice_; }

    // No notifications afterwards; later loads do nothing and writes are refused. A write still
    // running finishes quietly.
    void dispose();

    // The sentence shown for a failure: an own error's text, else the fallback.
    static QString failureText(std::exception_ptr failure, const QString& fallback);

Q_SIGNALS:
    void changed();

protected:
    // What differs between controllers: where the debug lines go, the operations they name for
    // the whole read and for writes ("Task load", "Task write"), and the fixed sentences.
    struct Protocol {
        const QLoggingCategory& (*category)() = nullptr;
        const char* loadOperation = "";
        const char* writeOperation = "";
        QString loadFailed;
        QString writeFailed;
    };
    // A write whose debug line and fixed sentence are its own.
    struct WriteKind {
        const char* operation = "";
        QString failed;
    };

    GuardedController(Protocol protocol, QObject* parent);

    // Replaces everything the controller holds in memory with what is stored; throws when the
    // stored state cannot be read.
    virtual void readStored() = 0;

    // Loaded, idle and not disposed.
    bool writable() const { return loaded_ && !busy_ && !disposed_; }
    // The whole read; skipped while busy or disposed. A failure keeps what was held and sets the
    // load sentence.
    void loadStored();
    // The same read made off the window's thread: read starts it on a worker (its task touches
    // nothing of the controller), and once it has answered, swap puts the result in place on this
    // thread, which does nothing else of the read. Busy meanwhile.
    template <typename T>
    QCoro::Task<> loadStoredOffThread(std::function<QCoro::Task<T>()> read, std::function<void(T)> swap)
    {
        if (disposed_ || busy_)
            co_return;
        QPointer<GuardedController> self(this);
        begin();
        auto reading = attempt(read);
        Attempt<T> answer = co_await reading;
        if (!self)
            co_return;
        std::exception_ptr failure = answer.failure;
        if (!failure) {
            try {
                swap(std::move(*answer.value));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        endLoad(failure);
    }
    // action is the repository write, apply the in-memory update. False when refused (silently)
    // or when action failed. A failed update after a committed write reads everything again and
    // counts as saved.
    bool write(const std::function<void()>& action, const std::function<void()>& apply);
    bool write(const WriteKind& kind, const std::function<void()>& action, const std::function<void()>& apply);
    // A refusal with its reason; always false.
    bool refuse(const QString& text);
    // A result the screens keep showing as a notice; it is the message too.
    void announce(const QString& text);
    void clearMessage() { message_.reset(); }
    // A write with a protocol of its own: busy and the message cleared (the notice stays),
    // notified; it ends with finish().
    void beginKeepingNotice();
    void setMessage(const QString& text) { message_ = text; }
    // Not busy any more, notified.
    void finish();
    void notify();
    // "<operation> failed (<error type>)." on the controller's debug category.
    void logFailure(const char* operation, std::exception_ptr failure) const;

private:
    void begin();
    // The end of a whole read: loaded, or the load sentence for the failure.
    void endLoad(std::exception_ptr failure);
    void reloadAfterCommit();

    Protocol protocol_;
    bool busy_ = false;
    bool loaded_ = false;
    bool disposed_ = false;
    bool loadFailed_ = false;
    std::optional<QString> message_;
    std::optional<QString> notice_;
};

} // namespace velorin
