#pragma once

#include "platform/errors.h"

namespace velorin {

enum class CloudSyncErrorKind {
    authentication,
    configuration,
    network,
    rejected,
    invalidResponse,
    schemaMissing,
    versionConflict,
    identityConflict,
    payloadRejected,
};

const char* cloudSyncErrorKindName(CloudSyncErrorKind kind) noexcept;

// The failure of a sync operation; `text()` is the sentence shown to the user unchanged.
class CloudSyncException : public VelorinError {
public:
    CloudSyncException(CloudSyncErrorKind kind, QString message)
        : VelorinError(std::move(message)), kind_(kind)
    {
    }
    CloudSyncErrorKind kind() const noexcept { return kind_; }
    const QString& message() const noexcept { return text(); }
    const char* typeName() const noexcept override { return "CloudSyncException"; }

private:
    CloudSyncErrorKind kind_;
};

} // namespace velorin
