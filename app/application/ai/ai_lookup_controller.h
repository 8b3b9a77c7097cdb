#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velorin {

// What the assistant's look-up controllers share: a message and a notice, the busy and loading
// flags, the caller's ready check, changed() until disposed, and a reload that loads the sources
// and then looks the request up again. UI thread only.
class AiLookupController : public QObject {
    Q_OBJECT
public:
    ~AiLookupController() override;

    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& notice() const { return notice_; }
    bool busy() const { return busy_; }
    bool loading() const { return loading_; }
    bool disposed() const { return disposed_; }

    // Looks the request up again in what is in memory.
    virtual void refresh() = 0;
    // Loads the sources, then refreshes; does nothing while busy, loading or disposed.
    QCoro::Task<> reload();
    // No notifications afterwards; a write still running finishes quietly.
    void dispose();

Q_SIGNALS:
    void changed();

protected:
    AiLookupController(std::function<std::optional<QString>()> readyCheck, QObject* parent);

    void notify();
    // The caller's reason not to read now, or none.
    std::optional<QString> callerNotReady() const;

    // Whether a reload may start besides the common flags.
    virtual bool canReload() const { return true; }
    // Drops what a reload makes stale, before loading starts.
    virtual void clearForReload() = 0;
    // Loads the sources the look-up reads; this object may be gone when it resumes.
    virtual QCoro::Task<> loadSources() = 0;

    std::optional<QString> message_;
    std::optional<QString> notice_;
    bool busy_ = false;
    bool loading_ = false;
    bool disposed_ = false;

private:
    std::function<std::optional<QString>()> readyCheck_;
};

} // namespace velorin
