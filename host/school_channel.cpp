/*
 * Turns channel calls into login windows and waits for the single answer of each. A fetch is
 * checked first, then an earlier window is finished with null, a new one is made by the factory,
 * and the coroutine waits on an event that the window's completion sets or fails. A cancel goes
 * through finishWithNull, so it reaches the waiting fetch by that same completion. The outcome
 * lives in shared state rather than in the channel, which may be destroyed during the wait.
 */
#include "school_channel.h"

#include "platform/async_event.h"

#include <QWidget>

namespace velorin::host {

namespace {

const QString kInvalidCode = QStringLiteral("invalid_school_request");
const QString kInvalidMessage = QStringLiteral("学期参数无效。");

// Texts and floating numbers ("3", 3.0) are not integers.
std::optional<qint64> integer(const QVariantMap& map, const QString& key)
{
    const auto found = map.constFind(key);
    if (found == map.constEnd())
        return std::nullopt;
    // The stored type decides, because toLongLong would also convert the text "3". An unsigned
    // value above the qint64 range comes out negative and fails the range checks in
    // schoolFetchRequest.
    switch (found->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return found->toLongLong();
    default:
        return std::nullopt;
    }
}

std::optional<QString> text(const QVariantMap& map, const QString& key)
{
    const auto found = map.constFind(key);
    if (found == map.constEnd() || found->metaType().id() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

bool isMap(const QVariant& value) { return value.metaType().id() == QMetaType::QVariantMap; }

// What the waiting call reads once the window has answered.
struct PendingFetch {
    std::shared_ptr<AsyncEvent> event = std::make_shared<AsyncEvent>();
    QVariant value;
};

} // namespace

std::optional<SchoolFetchRequest> schoolFetchRequest(const QVariant& arguments)
{
    if (!isMap(arguments))
        return std::nullopt;
    const QVariantMap map = arguments.toMap();
    const std::optional<qint64> year = integer(map, QStringLiteral("year"));
    // Both ends count: 2020 and 2100 pass, 2019 and 2101 are refused.
    if (!year || *year < 2020 || *year > 2100)
        return std::nullopt;
    const std::optional<qint64> term = integer(map, QStringLiteral("term"));
    if (!term || (*term != 12 && *term != 3))
        return std::nullopt;
    const std::optional<QString> requestId = text(map, QStringLiteral("requestId"));
    if (!requestId)
        return std::nullopt;
    return SchoolFetchRequest{*year, *term, *requestId};
}

SchoolChannel::SchoolChannel(QWidget* parent, SchoolWindowFactory factory)
    : QObject(parent), parent_(parent), factory_(std::move(factory))
{
}

SchoolChannel::~SchoolChannel()
{
    // Lets the fetch still waiting on this window complete instead of staying suspended.
    if (window_)
        window_->finishWithNull();
}

QCoro::Task<QVariant> SchoolChannel::handle(QString method, QVariant arguments)
{
    if (method == QLatin1String("cancel")) {
        // A missing or different id is ignored, so a late cancel for a superseded fetch leaves the
        // newer window open; the cancel call itself answers null either way.
        if (window_ && isMap(arguments)) {
            const std::optional<QString> id = text(arguments.toMap(), QStringLiteral("requestId"));
            if (id && *id == window_->requestId())
                window_->finishWithNull();
        }
        co_return QVariant();
    }
    if (method != QLatin1String("fetch"))
        throw PlatformError(QString::fromLatin1(kNotImplementedCode), QStringLiteral("unknown method ") + method);

    const std::optional<SchoolFetchRequest> request = schoolFetchRequest(arguments);
    if (!request)
        throw PlatformError(kInvalidCode, kInvalidMessage);
    if (window_)
        window_->finishWithNull();

    // The pending state is shared with the window's completion, so the answer arrives even when
    // this channel is gone by then.
    auto pending = std::make_shared<PendingFetch>();
    SchoolFetchCompletion completion = [pending](SchoolFetchOutcome outcome) {
        if (pending->event->isSet())
            return;
        if (auto* error = std::get_if<PlatformError>(&outcome)) {
            pending->event->fail(std::make_exception_ptr(*error));
        } else {
            // Stored before set(), because the waiting coroutine reads value once the event fires.
            pending->value = std::get<QVariant>(std::move(outcome));
            pending->event->set();
        }
    };
    // Calls come from the app, never from inside a window's own callback, so the finished
    // window can go at once.
    window_ = factory_(*request, std::move(completion));
    // The window may answer inside this call, before the wait starts; pending keeps that outcome.
    window_->show(parent_.data());

    auto wait = AsyncEvent::wait(pending->event);
    co_await wait;
    // Reads pending and no member, since the channel may be gone by now.
    co_return pending->value;
}

QCoro::Task<QVariant> handleSchoolCall(QPointer<SchoolChannel> channel, QString method, QVariant arguments)
{
    if (!channel)
        co_return QVariant();
    auto call = channel->handle(std::move(method), std::move(arguments));
    co_return co_await call;
}

} // namespace velorin::host
