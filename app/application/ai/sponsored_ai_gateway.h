#pragma once

#include "domain/ai/sponsored_ai_pending.h"
#include "domain/ai/sponsored_ai_result.h"

#include <QCoroTask>

namespace velorin {

// The sponsored relay as the request controller uses it. Every failure is a SponsoredAiException.
class SponsoredAiGateway {
public:
    virtual ~SponsoredAiGateway() = default;

    // pending is already stored; input the trimmed text it was made for.
    virtual QCoro::Task<SponsoredAiResult> submit(SponsoredAiPending pending, QString input) = 0;
    virtual QCoro::Task<SponsoredAiResult> lookup(QString requestId) = 0;
    virtual QCoro::Task<SponsoredAiQuota> quota() = 0;
    // Ends every exchange in progress without a result.
    virtual void cancel() = 0;
};

} // namespace velorin
