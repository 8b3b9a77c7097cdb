#pragma once

#include "application/account/account_services.h"
#include "application/account/account_session_store.h"
#include "application/account/supabase_auth_client.h"
#include "models/account/supabase_account_config.h"

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace velorin {

class AsyncEvent;
class Clock;
class TimerSource;

// The single owner of the user's sign-in against the hosted backend: sign-up and sign-in with
// e-mail and password, the session kept in one secure-store item so that the next start restores
// it without any network request, fresh access tokens on demand, and every change of the account
// state published. Operations run one after another on one chain; a failing one never blocks the
// next. Only signOut, a session the backend or the checks reject, and a session that cannot be
// stored safely sign the user out: a connection problem only adds a message.
class SupabaseAccountAuthGateway final : public AccountAuthGateway {
    Q_OBJECT
public:
    SupabaseAccountAuthGateway(SupabaseAccountConfig config, std::unique_ptr<AccountSessionStore> store,
                               Clock& clock, TimerSource& timers,
                               std::chrono::milliseconds timeLimit = std::chrono::seconds(20));
    ~SupabaseAccountAuthGateway() override;

    AccountConfig config() const override;
    AccountAuthStatus status() const override { return status_; }
    const SupabaseAccountConfig& accountConfig() const { return config_; }

    QCoro::Task<> initialize() override;
    QCoro::Task<AccountIdentity> signIn(QString email, QString password) override;
    QCoro::Task<AccountSignUpResult> signUp(QString email, QString password) override;
    QCoro::Task<> signOut() override;
    QCoro::Task<QString> accessTokenFor(AccountIdentity identity) override;
    QCoro::Task<> dispose() override;

    // The backend client while one exists (tests follow its refreshes).
    SupabaseAuthClient* client() const { return client_.get(); }

private:
    template <typename T>
    QCoro::Task<T> serialized(std::function<QCoro::Task<T>()> action);

    QCoro::Task<> initializeStep();
    QCoro::Task<AccountIdentity> signInStep(QString email, QString password);
    QCoro::Task<AccountSignUpResult> signUpStep(QString email, QString password);
    QCoro::Task<> signOutStep();
    QCoro::Task<QString> tokenStep(AccountIdentity identity);
    QCoro::Task<QString> freshToken(AccountIdentity identity);
    QCoro::Task<> clientEvent(quint64 generation, AuthChangeEvent event);

    void publish(AccountAuthStatus status);
    SupabaseAuthClient& ensureClient();
    void discardClient();
    void onClientEvent(quint64 generation, AuthChangeEvent event);
    void onClientFailure(quint64 generation, std::exception_ptr failure);
    void checkCanAuthenticate(const QString& email, const QString& password) const;
    // Ends a sign-in or sign-up; a failure drops the half-made session and is thrown in its safe form.
    QCoro::Task<> endAuthentication(std::exception_ptr failure);
    AccountIdentity identityOf(const AuthSession& session) const;
    QCoro::Task<AccountIdentity> accept(AuthSession session, bool startRefresh);
    QCoro::Task<> deleteSavedSession();
    QCoro::Task<> failedAuthentication(QString message);
    AccountAuthException safeError(std::exception_ptr failure) const;
    bool isTemporaryFailure(std::exception_ptr failure) const;

    SupabaseAccountConfig config_;
    std::unique_ptr<AccountSessionStore> store_;
    Clock& clock_;
    TimerSource& timers_;
    std::chrono::milliseconds timeLimit_;
    AccountAuthStatus status_;
    std::shared_ptr<AsyncEvent> tail_;
    std::unique_ptr<SupabaseAuthClient> client_;
    // The last connection failure of a discarded client, for the sentence of its failure.
    std::optional<CloudConnectionFailure> lastFailure_;
    quint64 clientGeneration_ = 0;
    bool initialized_ = false;
    bool closed_ = false;
    bool authenticating_ = false;
};

} // namespace velorin
