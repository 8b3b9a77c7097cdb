#pragma once

#include "domain/ai/ai_input_snapshot.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AsyncEvent;
class Clock;
class SecureStore;
class TimerHandle;
class TimerSource;

// The assistant's input and recent texts of one storage scope, in one secure-store item
// ("velorin.ai.input.v1." + the hex SHA-256 of the scope), never in the database, sync or
// backups. Reads and updates run in the item's chain.
class SecureAiInputStore {
public:
    SecureAiInputStore(SecureStore& store, const QString& scope);

    const QString& key() const { return key_; }
    QCoro::Task<std::optional<AiInputSnapshot>> read();
    // Reads what is stored (none: empty), applies transform and writes the result; an empty
    // result deletes the item.
    QCoro::Task<> update(std::function<AiInputSnapshot(const AiInputSnapshot&)> transform);

private:
    SecureStore* store_;
    QString key_;
};

// What the user types and sends, kept at typing speed in memory and written behind a 400 ms
// debounce as revisioned operations merged into whatever is stored. Failures never block
// typing or sending: they leave a sentence and postpone the write. UI thread only.
class AiInputController : public QObject {
    Q_OBJECT
public:
    AiInputController(SecureAiInputStore store, const Clock& clock, TimerSource& timers, QObject* parent = nullptr);
    ~AiInputController() override;

    const AiInputSnapshot& snapshot() const { return snapshot_; }
    bool loading() const { return loading_; }
    bool loaded() const { return loaded_; }
    bool loadFailed() const { return loadFailed_; }
    const std::optional<QString>& message() const { return message_; }
    bool disposed() const { return disposed_; }

    // Starts the load or joins the running one; retries after a failure.
    QCoro::Task<> initialize();
    void edit(const QString& text);
    void recordSent(const QString& text);
    void clearCurrent();
    void clearHistory();
    void deleteEntry(const AiInputEntry& entry);
    // Writes now; completes when no write is running any more.
    QCoro::Task<> flush();
    // Writes what is still pending (unless the load failed); no notifications afterwards.
    void dispose();

    static constexpr int kDebounceMs = 400;

Q_SIGNALS:
    void changed();

private:
    using Apply = std::function<AiInputSnapshot(const AiInputSnapshot&)>;
    struct Operation {
        Apply apply;
        bool input = false;
        bool clearsHistory = false;
        qint64 revision = 0;
    };

    void notify();
    void change(Apply apply, bool input, bool clearsHistory = false);
    QCoro::Task<> load();
    void restartTimer();
    void enqueueWrite();
    QCoro::Task<> save(qint64 revision, QList<Operation> operations);

    SecureAiInputStore store_;
    const Clock& clock_;
    TimerSource& timers_;
    AiInputSnapshot snapshot_;
    bool loading_ = true;
    bool loaded_ = false;
    bool loadFailed_ = false;
    std::optional<QString> message_;
    bool disposed_ = false;
    qint64 revision_ = 0;
    qint64 queuedRevision_ = 0;
    qint64 savedRevision_ = 0;
    int inFlight_ = 0;
    bool rerun_ = false;
    QList<Operation> pending_;
    QList<Operation> buffered_;
    std::unique_ptr<TimerHandle> timer_;
    std::shared_ptr<AsyncEvent> idle_;
    std::shared_ptr<AsyncEvent> loadDone_;
};

} // namespace velorin
