#pragma once

#include <QString>

#include <optional>

namespace velorin {

// The stretch of the road on which a backend request failed.
enum class CloudConnectionStage { directCloud, deviceToRelay, relayService, relayToCloud, cloudService };

// Where a backend request failed, in a sentence beginning "连接环节：" or "账号验证环节：".
struct CloudConnectionFailure {
    CloudConnectionStage stage = CloudConnectionStage::directCloud;
    QString message;
    // The failing answer's status; none when no answer came.
    std::optional<int> statusCode;

    bool operator==(const CloudConnectionFailure& other) const = default;
};

} // namespace velorin
