#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

class AcademicController;

// What the assistant's look-up controllers share: the academic controller they read, a message and
// a notice, the busy and loading flags, the caller's ready check, changed() until disposed, and a
// reload that loads the sources and then looks the request up again. UI thread only.
class AiLookupController : public QObject {
    Q_OBJECT
public:
    ~AiLookupController() override;

    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& notice() const { return notice_; }
    bool busy() const { return busy_; }
    bool loading() const { return loading_; }
    bool disposed() const { return disposed_; }

    // Why the look-up cannot read or write now, or none.
    virtual std::optional<QString> ready() const = 0;
    // Looks the request up again in what is in memory.
    virtual void refresh() = 0;
    // Loads the sources, then refreshes; does nothing while busy, loading or disposed.
    QCoro::Task<> reload();
    // No notifications afterwards; a write still running finishes quietly.
    void dispose();

Q_SIGNALS:
    void changed();

protected:
    AiLookupController(AcademicController& academic, std::function<std::optional<QString>()> readyCheck,
                       QObject* parent);

    void notify();
    // The caller's reason not to read now, or none.
    std::optional<QString> callerNotReady() const;
    // Closed, else the caller's reason, else unreadable while the sources cannot be read; else none.
    std::optional<QString> notReady(const QString& unreadable) const;
    // The sources are loaded, idle and readable, and no reload runs; by default the academic
    // snapshot.
    virtual bool sourcesReadable() const;
    // Takes problem as the message; without one the write starts (busy). Notifies either way.
    bool beginWrite(std::optional<QString> problem);

    // Whether a reload may start besides the common flags.
    virtual bool canReload() const { return true; }
    // Drops what a reload makes stale, before loading starts.
    virtual void clearForReload() = 0;
    // Loads the sources the look-up reads (the academic snapshot); this object may be gone when it
    // resumes.
    virtual QCoro::Task<> loadSources();

    QPointer<AcademicController> academic_;
    std::optional<QString> message_;
    std::optional<QString> notice_;
    bool busy_ = false;
    bool loading_ = false;
    bool disposed_ = false;

private:
    std::function<std::optional<QString>()> readyCheck_;
};

// A look-up that lists what it found (at most kMaxResults of them, with the full count), previews
// one change of a listed result at a time and keeps the last saved one.
template <class Result, class Edit, class Success> class AiListLookupController : public AiLookupController {
public:
    using EditRef = std::shared_ptr<const Edit>;
    static constexpr int kMaxResults = 100;

    const QList<Result>& results() const { return results_; }
    int total() const { return total_; }
    const EditRef& selected() const { return selected_; }
    const std::optional<Success>& success() const { return success_; }

protected:
    using AiLookupController::AiLookupController;

    // Drops the results, the preview and the last success and checks ready(); false (notified)
    // when the look-up cannot run.
    bool beginRefresh()
    {
        if (busy_ || disposed_)
            return false;
        selected_.reset();
        success_.reset();
        notice_.reset();
        results_.clear();
        total_ = 0;
        message_ = ready();
        if (message_) {
            notify();
            return false;
        }
        return true;
    }
    // Lists the first kMaxResults of sorted, counts them all and notifies.
    void finishRefresh(const QList<Result>& sorted)
    {
        total_ = int(sorted.size());
        results_ = sorted.mid(0, kMaxResults);
        notify();
    }
    // Drops the preview and the last success and checks ready(); false when nothing may be chosen.
    bool beginSelect(bool isUpdate)
    {
        if (busy_ || loading_ || disposed_ || !isUpdate)
            return false;
        selected_.reset();
        success_.reset();
        notice_.reset();
        message_ = ready();
        return true;
    }
    void clearForReload() override
    {
        selected_.reset();
        success_.reset();
    }

    QList<Result> results_;
    int total_ = 0;
    EditRef selected_;
    std::optional<Success> success_;
    // An update whose text once named a title exactly keeps to exact titles.
    bool exactTitleOnly_ = false;
};

} // namespace velorin
