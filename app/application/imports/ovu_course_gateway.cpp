/*
 * Sends fetch and cancel to the host over a method channel and awaits each reply. Both calls carry
 * the request id drawn once in the constructor, so a cancel can name an earlier fetch.
 */
#include "application/imports/ovu_course_gateway.h"

#include "domain/imports/ovu_term.h"
#include "platform/id_source.h"
#include "platform/method_channel.h"

#include <QVariantMap>

namespace velorin {

OvuCourseGateway::OvuCourseGateway(IdSource& ids) : requestId_(ids.newId()) {}

QCoro::Task<QVariant> OvuCourseGateway::fetch() const
{
    // Integers, never texts: the host refuses anything else.
    const QVariantMap arguments{{QStringLiteral("year"), QVariant::fromValue<qint64>(OvuTerm::kYear)},
                                {QStringLiteral("term"), QVariant::fromValue<qint64>(OvuTerm::kTerm)},
                                {QStringLiteral("requestId"), requestId_}};
    auto call = MethodChannelRegistry::instance().invoke(channels::ovuCourses, QStringLiteral("fetch"), arguments);
    QVariant reply = co_await call;
    // A null variant can still carry a type; callers get the plain invalid one instead, so they
    // have a single form of "no result" to handle.
    if (reply.isNull())
        co_return QVariant();
    co_return reply;
}

QCoro::Task<> OvuCourseGateway::cancel() const
{
    const QVariantMap arguments{{QStringLiteral("requestId"), requestId_}};
    auto call = MethodChannelRegistry::instance().invoke(channels::ovuCourses, QStringLiteral("cancel"), arguments);
    co_await call;
}

} // namespace velorin
