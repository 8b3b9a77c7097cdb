#pragma once

#include "domain/ai/sponsored_ai_pending.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velorin {

class DeviceZone;
class SecureStore;

// How the assistant reaches a model in one storage scope.
enum class AiServiceMode { sponsored, ownKey };

// The scope's unreconciled relay request and its service mode, as items of the secure store
// under "velorin.ai.sponsored.v1." + the hex SHA-256 of the scope. Every operation runs in the
// item chain of that key, so reads, writes and deletes never overlap, across instances too.
// The secure store and the zone outlive every operation.
class SecureSponsoredAiStore {
public:
    // scope: the open data space's key, or "offline".
    SecureSponsoredAiStore(SecureStore& store, const DeviceZone& zone, const QString& scope);

    const QString& key() const { return key_; }

    // None when nothing is stored; FormatError for a malformed item.
    QCoro::Task<std::optional<SponsoredAiPending>> readPending();
    // StateError when another request's record is stored; FormatError for a malformed one.
    QCoro::Task<> writePending(SponsoredAiPending pending);
    // Deletes the record only when it is the one with that id.
    QCoro::Task<> clearPending(QString id);
    // None when nothing is stored; FormatError for an unknown mode.
    QCoro::Task<std::optional<AiServiceMode>> readMode();
    QCoro::Task<> writeMode(AiServiceMode mode);

private:
    SecureStore* store_;
    const DeviceZone* zone_;
    QString key_;
};

// The provider key of one storage scope ("velorin.ai.deepseek.v1." + the hex SHA-256 of the
// scope); writing it belongs to the settings.
class SecureAiKeyStore {
public:
    SecureAiKeyStore(SecureStore& store, const QString& scope);

    const QString& key() const { return key_; }
    QCoro::Task<std::optional<QString>> read();
    // Only ever the secure store: never a plain file.
    QCoro::Task<> write(QString key);
    QCoro::Task<> remove();

private:
    SecureStore* store_;
    QString key_;
};

} // namespace velorin
