#pragma once

#include "domain/ai/sponsored_ai_pending.h"
#include "platform/async_event.h"
#include "platform/id_source.h"

#include <QString>
#include <QTimer>

#include <memory>

namespace velorin::test {

inline const QString kRequestId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
inline const QString kQuota = QStringLiteral(R"({"enabled":true,"granted":10,"used":3,"reserved":0,"remaining":7})");
inline const QString kClarifyProposal = QStringLiteral(R"({"kind":"clarify","message":"请补充具体几点截止。","task":null})");

// A relay result object.
inline QByteArray relayResult(const QString& status, const QString& extra = QString(),
                              const QString& id = kRequestId, const QString& quota = kQuota)
{
    return QStringLiteral(R"({"request_id":"%1","status":"%2","quota":%3%4})").arg(id, status, quota, extra).toUtf8();
}

// UUID v4 ids in call order.
class SequentialUuids final : public IdSource {
public:
    QString newId() override
    {
        ++count;
        return QStringLiteral("00000000-0000-4000-8000-%1").arg(count, 12, 10, QLatin1Char('0'));
    }
    int count = 0;
};

inline QCoro::Task<> waitMs(int ms)
{
    auto event = std::make_shared<AsyncEvent>();
    QTimer::singleShot(ms, event.get(), [event] { event->set(); });
    co_await AsyncEvent::wait(event);
}

} // namespace velorin::test
