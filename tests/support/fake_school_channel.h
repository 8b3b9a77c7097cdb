#pragma once

#include "platform/method_channel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace velorin::test {

// Stands in for the host's "velorin/ovu_courses" while it lives: every "fetch" stays open until
// the test answers it (a result map, null or a platform error); a newer fetch answers the open one
// null, and "cancel" answers the open fetch of its own request id null, as the host does.
class FakeSchoolChannel {
public:
    struct Call {
        QString method;
        QVariantMap arguments;
    };

    FakeSchoolChannel();
    ~FakeSchoolChannel();
    FakeSchoolChannel(const FakeSchoolChannel&) = delete;
    FakeSchoolChannel& operator=(const FakeSchoolChannel&) = delete;

    // Every call so far, in order.
    QList<Call> calls() const;
    QList<Call> calls(const QString& method) const;
    // Whether a fetch is open, and its request id.
    bool open() const;
    QString openRequestId() const;

    // Answers the open fetch; false when none is open.
    bool answer(const QVariant& result);
    bool answerNull() { return answer(QVariant()); }
    bool fail(const PlatformError& error);

private:
    struct State;
    static QCoro::Task<QVariant> handle(std::shared_ptr<State> state, QString method, QVariant arguments);
    std::shared_ptr<State> state_;
};

} // namespace velorin::test
