#pragma once

#include "domain/ai/ai_task_proposal.h"
#include "platform/errors.h"

#include <QString>

#include <optional>

namespace velorin {

class DeviceZone;
class JsonValue;

// A failure of the sponsored relay, by its error code; the text is the user's sentence for it.
class SponsoredAiException : public VelorinError {
public:
    explicit SponsoredAiException(QString code);

    const QString& code() const noexcept { return code_; }
    const char* typeName() const noexcept override { return "SponsoredAiException"; }

    // The sentence for a code; a code not in the table gets the general one.
    static QString message(const QString& code);

private:
    QString code_;
};

// The account's relay quota; granted = used + reserved + remaining.
struct SponsoredAiQuota {
    qint64 granted = 0;
    qint64 used = 0;
    qint64 reserved = 0;
    qint64 remaining = 0;
    bool enabled = false;

    // FormatError unless an object with a boolean "enabled" and consistent integer counts.
    static SponsoredAiQuota fromJson(const JsonValue& value);
    bool operator==(const SponsoredAiQuota&) const = default;
};

// The relay's answer for one request.
struct SponsoredAiResult {
    QString requestId;
    // "pending", "succeeded", "failed", "unknown" or "expired".
    QString status;
    SponsoredAiQuota quota;
    // Set exactly when succeeded.
    std::optional<AiTaskProposal> proposal;
    std::optional<QString> code;

    bool succeeded() const { return status == QLatin1String("succeeded"); }

    // FormatError for another request's answer, an unknown status, a final status without an
    // error code, a bad quota, or a succeeded answer whose proposal the parser refuses.
    static SponsoredAiResult fromJson(const JsonValue& answer, const QString& requestId,
                                      const DeviceZone& zone);
};

} // namespace velorin
