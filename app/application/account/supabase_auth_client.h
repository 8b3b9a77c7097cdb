#pragma once

#include "application/account/account_http_client.h"
#include "platform/json_value.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velorin {

class AsyncEvent;
class Clock;
class TimerHandle;
class TimerSource;

// The backend's session as its authentication API returns it; the tokens exist only at run time
// and in the secure store.
struct AuthSession {
    QString accessToken;
    qint64 expiresIn = 0;
    // Seconds since the Unix epoch.
    std::optional<qint64> expiresAt;
    QString refreshToken;
    QString tokenType;
    std::optional<QString> providerToken;
    std::optional<QString> providerRefreshToken;
    // The backend's user record.
    JsonObject user;

    // The user record's "id" and "email" texts, empty when missing.
    QString userId() const;
    QString email() const;

    // Members in this order: access_token, expires_in, expires_at, refresh_token, token_type,
    // provider_token, provider_refresh_token, user.
    JsonValue toJson() const;
    // An object with text tokens, integer times and a user object, else FormatError.
    static AuthSession fromJson(const JsonValue& value);

    bool operator==(const AuthSession& other) const = default;
};

// The authentication API refused the request (wrong password, taken e-mail, invalid refresh
// token, …). English; callers show their own sentence for the code.
class AuthApiError : public std::runtime_error {
public:
    AuthApiError(int status, QString code)
        : std::runtime_error("Authentication request refused"), status_(status), code_(std::move(code))
    {
    }
    int status() const { return status_; }
    // The API's error code ("invalid_credentials", …), empty when it gave none.
    const QString& code() const { return code_; }

private:
    int status_;
    QString code_;
};

enum class AuthChangeEvent { initialSession, signedIn, tokenRefreshed, signedOut };

// The hosted backend's authentication client, as the account gateway uses it: password sign-in
// and sign-up, refresh, a saved session taken as the current one without network traffic,
// automatic refresh shortly before expiry, and a stream of session changes. All its traffic goes
// through its AccountHttpClient. Failures of that client (HttpError and its kinds) pass through
// unchanged; the API's refusals are AuthApiError.
class SupabaseAuthClient : public QObject {
    Q_OBJECT
public:
    SupabaseAuthClient(std::unique_ptr<AccountHttpClient> http, Clock& clock, TimerSource& timers);
    ~SupabaseAuthClient() override;

    // A session when the backend returned one, which becomes the current one (a sign-up awaiting
    // e-mail confirmation has none; one of a taken address is refused as user_already_exists).
    // A session given only its lifetime ("expires_in") expires that long after its receipt.
    QCoro::Task<std::optional<AuthSession>> signInWithPassword(QString email, QString password);
    QCoro::Task<std::optional<AuthSession>> signUp(QString email, QString password);
    // Renews the current session. A refusal by the API (an invalid refresh token) also ends the
    // current session and reports signedOut.
    QCoro::Task<AuthSession> refreshSession();

    // Takes a saved session as the current one; no network traffic, no event.
    void setSession(AuthSession session);
    const std::optional<AuthSession>& currentSession() const { return session_; }
    // Raised on every change of the current session, so that callers can tell whether the session
    // they read is still the current one.
    quint64 sessionSerial() const { return serial_; }

    // Refreshes a session that expires within 90 s, checked every 30 s.
    void startAutoRefresh();
    void stopAutoRefresh();
    bool autoRefreshing() const { return ticker_ != nullptr; }

    AccountHttpClient& http() { return *http_; }
    // Stops refreshing and closes the HTTP client.
    void dispose();

Q_SIGNALS:
    // The current session changed for a reason other than setSession.
    void sessionChanged(velorin::AuthChangeEvent event);
    // An automatic refresh failed without ending the session (no network, a busy service).
    void sessionFailed(std::exception_ptr failure);

private:
    // The API's answer, or AuthApiError when it refused.
    QCoro::Task<JsonValue> request(QByteArray path, JsonValue body);
    // The session an answer carries, if any, with its expiry.
    std::optional<AuthSession> sessionIn(const JsonValue& answer) const;
    void replace(std::optional<AuthSession> session, std::optional<AuthChangeEvent> event);
    void tick();
    static QCoro::Task<> refreshInBackground(QPointer<SupabaseAuthClient> self);

    std::unique_ptr<AccountHttpClient> http_;
    Clock& clock_;
    TimerSource& timers_;
    std::optional<AuthSession> session_;
    quint64 serial_ = 0;
    std::unique_ptr<TimerHandle> ticker_;
    bool refreshing_ = false;
    std::shared_ptr<AsyncEvent> refreshInFlight_;
    bool disposed_ = false;
};

} // namespace velorin
