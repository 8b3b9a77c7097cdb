#pragma once

#include "platform/method_channel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QWidget;

namespace velorin::host {

// One valid "fetch" of the "velorin/ovu_courses" channel.
struct SchoolFetchRequest {
    qint64 year = 0;
    qint64 term = 0;
    QString requestId;
};

// The one answer of a fetch: the result map, null (an invalid QVariant) or a platform error.
using SchoolFetchOutcome = std::variant<QVariant, PlatformError>;
using SchoolFetchCompletion = std::function<void(SchoolFetchOutcome)>;

// The login window serving one fetch. It calls its completion exactly once, from the UI thread:
// with the result, with null when the user gives up, or with an error.
class SchoolLoginWindow {
public:
    virtual ~SchoolLoginWindow() = default;
    virtual QString requestId() const = 0;
    // Shows the window over the parent and starts the sign-in; may finish at once.
    virtual void show(QWidget* parent) = 0;
    // Answers null unless already finished, closes the window and wipes its website data.
    virtual void finishWithNull() = 0;
    // The window while it is open (for tests and screenshots); none for a window that never shows.
    virtual QWidget* widget() const { return nullptr; }
};

using SchoolWindowFactory =
    std::function<std::unique_ptr<SchoolLoginWindow>(const SchoolFetchRequest&, SchoolFetchCompletion)>;

// The request a "fetch" argument map names, or none when it is not acceptable.
std::optional<SchoolFetchRequest> schoolFetchRequest(const QVariant& arguments);

// The host's end of "velorin/ovu_courses": at most one login window at a time; a valid "fetch"
// supersedes the open one, a refused one changes nothing; "cancel" finishes the window of its
// own request id only.
class SchoolChannel : public QObject {
    Q_OBJECT
public:
    // The windows are shown over parent (which may be null in tests).
    SchoolChannel(QWidget* parent, SchoolWindowFactory factory);
    // A pending fetch is answered null.
    ~SchoolChannel() override;

    QCoro::Task<QVariant> handle(QString method, QVariant arguments);

    // The window of the latest valid fetch; it stays after it finished, until the next fetch.
    SchoolLoginWindow* window() const { return window_.get(); }

private:
    QPointer<QWidget> parent_;
    SchoolWindowFactory factory_;
    std::unique_ptr<SchoolLoginWindow> window_;
};

// Handler of the "velorin/ovu_courses" channel. Once the channel (with its main window) is gone,
// every call answers null.
QCoro::Task<QVariant> handleSchoolCall(QPointer<SchoolChannel> channel, QString method, QVariant arguments);

} // namespace velorin::host
