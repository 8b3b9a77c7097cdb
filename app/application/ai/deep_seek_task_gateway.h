#pragma once

#include "domain/ai/ai_task_proposal.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace velorin {

class DeviceZone;
class HttpClient;

// One chat-completions exchange with the provider, authenticated with the user's own key: the
// fixed system prompt and a line with the device's current time go out with the user's text,
// nothing else. The answer is capped, checked and parsed strictly; every failure becomes an
// AiRequestException with the user's sentence. Never retries. UI thread only.
class DeepSeekTaskGateway {
public:
    using ClientFactory = std::function<std::shared_ptr<HttpClient>()>;

    // baseUrl is the provider's API base address (the build's setting by default).
    explicit DeepSeekTaskGateway(const DeviceZone& zone, QString baseUrl = defaultBaseUrl(),
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                 ClientFactory clientFactory = {});
    ~DeepSeekTaskGateway();

    // apiKey non-empty, input the trimmed text, now the instant the turn began.
    QCoro::Task<AiTaskProposal> propose(QString apiKey, QString input, qint64 now);
    // Aborts the exchange in progress; it then ends with the connection sentence.
    void cancel();
    bool running() const { return client_ != nullptr; }

    // The JSON body sent for the input at that instant.
    QByteArray requestBody(const QString& input, qint64 now) const;

    static QString defaultBaseUrl();
    static constexpr qint64 kMaxBytes = 65'536;

private:
    QCoro::Task<AiTaskProposal> exchange(std::shared_ptr<HttpClient> client, QString apiKey, QString input,
                                         qint64 now);

    const DeviceZone& zone_;
    QString baseUrl_;
    std::chrono::milliseconds timeout_;
    ClientFactory clientFactory_;
    std::shared_ptr<HttpClient> client_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace velorin
