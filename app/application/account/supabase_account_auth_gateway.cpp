/*
 * Runs the account session: it signs in and up with a password, restores a saved session, hands
 * out access tokens and signs out. Each public operation enters serialized, waits for the one
 * before it and then runs its private step. Sessions from sign-in, sign-up, refresh or client
 * events pass through identityOf and accept, which stores them before publishing the new status.
 * Failures go through safeError to become displayable text, and failedAuthentication drops both
 * the client and the saved item. While authenticating_ is set, client signals are ignored because
 * the running step handles the outcome itself, and clientGeneration_ does the same for signals of
 * a replaced client.
 */
#include "application/account/supabase_account_auth_gateway.h"

#include "application/account/access_token.h"
#include "platform/async_event.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcAccount, "velorin.account")

const QString kClosedText = QStringLiteral("账号服务已关闭。");
const QString kSessionExpiredText = QStringLiteral("账号会话已失效，请重新登录。本机数据仍保留。");
const QString kUnsafeUpdateText = QStringLiteral("无法安全更新登录状态，请重新登录。");
const QString kStreamSuffix = QStringLiteral("可继续使用本机数据。联网后会重试。");
const QString kMissingAccountText = QStringLiteral("登录会话缺少有效的账号信息。");
const QString kOtherAccountText = QStringLiteral("返回的账号与当前会话不一致，请重新登录。");
const QString kUnsavedText = QStringLiteral("无法安全保存登录状态，本次登录未启用。请检查钥匙串后重试。");
const QString kUncleanedText = QStringLiteral("无法清理系统安全存储中的登录状态，请解锁钥匙串后重试。");
const QString kUncleanedSignOutText = QStringLiteral("无法清理系统安全存储中的登录状态。请解锁钥匙串后重试退出或登录。");
const QString kInvalidSavedText = QStringLiteral("保存的登录状态无效，未打开账号空间。请重新登录。");
const QString kUnreadableStoreText = QStringLiteral("无法读取系统安全存储，未打开账号空间。请解锁钥匙串后重试。");
const QString kSignedInText = QStringLiteral("请先退出当前账号，再登录其他账号。");
const QString kEmailText = QStringLiteral("请输入完整的邮箱地址。");
const QString kPasswordText = QStringLiteral("请输入密码。");
const QString kNoSessionText = QStringLiteral("登录没有返回有效会话，请重试。");
const QString kShortPasswordText = QStringLiteral("注册密码请至少输入 8 个字符。");
const QString kNoClientText = QStringLiteral("账号会话不可用，请重新登录后再同步。");
const QString kInvalidSessionText = QStringLiteral("账号会话无效，请重新登录后再同步。");
const QString kUnstableSessionText = QStringLiteral("账号会话持续变化，请重新登录后再同步。");
const QString kTokenSuffix = QStringLiteral("可继续使用本机数据。");
const QString kTokenSignOutText = QStringLiteral("账号会话已失效或无法安全保存，请重新登录。本机数据仍保留。");
const QString kTokenFailedText = QStringLiteral("账号会话已失效或无法安全保存，请重新登录后再同步。");
const QString kTooFrequentText = QStringLiteral("云端账号服务请求过于频繁，请稍后重试。");
const QString kTemporaryText = QStringLiteral("暂时无法连接账号服务，请检查网络后重试。");
const QString kUnreachableText = QStringLiteral("无法连接账号服务，请检查网络后重试。本机数据不受影响。");

// Time a token must still have left to be handed out. Clock values are in milliseconds and
// expiresAt in seconds, so a token with expiresAt 1000 ends at 1,000,000 ms and is refreshed from
// 970,000 ms on.
constexpr qint64 kTokenMarginMs = 30'000;
// Bounds the loop in freshToken, which starts again whenever the session changes while it is being
// stored.
constexpr int kTokenAttempts = 3;

// Sentences for the authentication API's refusals, by its error code.
QString refusalText(const QString& code)
{
    if (code == QLatin1String("invalid_credentials"))
        return QStringLiteral("邮箱或密码不正确，请重试。");
    if (code == QLatin1String("email_not_confirmed"))
        return QStringLiteral("请先在邮箱中确认注册，再返回登录。");
    if (code == QLatin1String("user_already_exists") || code == QLatin1String("email_exists"))
        return QStringLiteral("该邮箱已有账号，请直接登录。");
    if (code == QLatin1String("weak_password"))
        return QStringLiteral("密码不符合项目要求，请使用更长、更复杂的密码。");
    if (code == QLatin1String("over_email_send_rate_limit") || code == QLatin1String("over_request_rate_limit"))
        return QStringLiteral("请求过于频繁，请稍后重试。");
    if (code == QLatin1String("signup_disabled"))
        return QStringLiteral("当前项目尚未开放注册，请检查 Supabase 认证设置。");
    // Codes without a sentence of their own end here, so the raw code is not shown to the user.
    return QStringLiteral("账号服务暂时无法完成请求，请检查网络和项目认证设置后重试。");
}

// Uppercase hex digits fail the match, so an id has one accepted spelling and can be compared as
// plain text.
bool isLowerUuid(const QString& text)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return uuid.match(text).hasMatch();
}

// Releases the next operation of the chain when the current one ends, however it ends.
struct ChainRelease {
    // Shared with the next operation, which may still be waiting on the event after the coroutine
    // that made it has gone.
    std::shared_ptr<AsyncEvent> done;
    ~ChainRelease() { done->set(); }
};

} // namespace

SupabaseAccountAuthGateway::SupabaseAccountAuthGateway(SupabaseAccountConfig config,
                                                       std::unique_ptr<AccountSessionStore> store, Clock& clock,
                                                       TimerSource& timers, std::chrono::milliseconds timeLimit)
    : config_(std::move(config)),
      store_(std::move(store)),
      clock_(clock),
      timers_(timers),
      timeLimit_(timeLimit),
      tail_(std::make_shared<AsyncEvent>())
{
    // The chain starts with an event that is already set, so the first operation has nothing to
    // wait for.
    tail_->set();
}

SupabaseAccountAuthGateway::~SupabaseAccountAuthGateway()
{
    // Set before the client goes, so that a late client signal or a publish call finds the gateway
    // closed.
    closed_ = true;
    discardClient();
}

AccountConfig SupabaseAccountAuthGateway::config() const
{
    return AccountConfig{config_.projectUrl(), config_.configurationError(), config_.serviceUrl(), config_.builtInRelayUrl()};
}

// ---- the operation chain ----

template <typename T>
QCoro::Task<T> SupabaseAccountAuthGateway::serialized(std::function<QCoro::Task<T>()> action)
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    const std::shared_ptr<AsyncEvent> previous = tail_;
    ChainRelease release{std::make_shared<AsyncEvent>()};
    tail_ = release.done;
    try {
        auto waitTask = AsyncEvent::wait(previous);
        co_await waitTask;
    } catch (...) {
    }
    // The wait may have outlasted the gateway or its closing. Steps dereference their captured
    // pointer unchecked, so this test has to come before action is called.
    if (!self || closed_)
        throw AccountAuthException(kClosedText);
    // The action stays in this coroutine's frame until its task has ended. A lambda that is itself
    // a coroutine, as in initialize, reads its captures from that object after each suspension.
    auto actionTask = action();
    co_return co_await actionTask;
}

void SupabaseAccountAuthGateway::publish(AccountAuthStatus status)
{
    // The status is stored even when closed, so status() stays current, but no signal is sent any
    // more.
    status_ = std::move(status);
    if (!closed_)
        Q_EMIT statusChanged(status_);
}

// ---- the backend client ----

SupabaseAuthClient& SupabaseAccountAuthGateway::ensureClient()
{
    // Reuses the live client. A new one is made on first use and after discardClient, which leaves
    // client_ empty.
    if (client_)
        return *client_;
    auto http = std::make_unique<AccountHttpClient>(config_, timeLimit_);
    client_ = std::make_unique<SupabaseAuthClient>(std::move(http), clock_, timers_);
    // Both connections carry the number of the client they belong to. With client 3 discarded the
    // counter is 4, and anything still arriving with 3 is dropped.
    const quint64 generation = ++clientGeneration_;
    connect(client_.get(), &SupabaseAuthClient::sessionChanged, this,
            [this, generation](AuthChangeEvent event) { onClientEvent(generation, event); });
    connect(client_.get(), &SupabaseAuthClient::sessionFailed, this,
            [this, generation](std::exception_ptr failure) { onClientFailure(generation, failure); });
    return *client_;
}

// The client may be inside one of its own signals: it is closed now and deleted from the event loop.
void SupabaseAccountAuthGateway::discardClient()
{
    // Counted up even when there is no client, so events already queued on the chain become stale
    // as well.
    ++clientGeneration_;
    if (!client_)
        return;
    // Must be read before the client is released: safeError falls back on this copy once client_
    // is empty.
    lastFailure_ = client_->http().lastFailure();
    client_->disconnect(this);
    client_->stopAutoRefresh();
    client_->dispose();
    client_.release()->deleteLater();
}

void SupabaseAccountAuthGateway::onClientEvent(quint64 generation, AuthChangeEvent event)
{
    // During an operation the step that caused the change deals with the session itself. Queuing
    // the event too would store and publish the same session again.
    if (authenticating_ || closed_ || generation != clientGeneration_)
        return;
    QPointer<SupabaseAccountAuthGateway> self(this);
    startDetached(serialized<void>([self, generation, event]() { return self->clientEvent(generation, event); }),
                  "Handling an account session change");
}

QCoro::Task<> SupabaseAccountAuthGateway::clientEvent(quint64 generation, AuthChangeEvent event)
{
    // Checked again because this step may have waited behind others, and one of them may have
    // discarded the client the event came from.
    if (generation != clientGeneration_ || event == AuthChangeEvent::initialSession || !client_)
        co_return;
    QPointer<SupabaseAccountAuthGateway> self(this);
    bool failed = false;
    try {
        // A change that leaves no session means the client has dropped it. The saved copy is
        // deleted before the signed-out status is published, so that the next start cannot restore
        // it.
        if (!client_->currentSession()) {
            auto deleteSavedSessionTask = deleteSavedSession();
            co_await deleteSavedSessionTask;
            if (!self)
                co_return;
            discardClient();
            publish(AccountAuthStatus{std::nullopt, kSessionExpiredText, false});
        } else {
            // The session is passed by value, so accept keeps its own copy if the client replaces
            // its session during the store calls.
            auto acceptTask = accept(*client_->currentSession(), true);
            co_await acceptTask;
        }
    } catch (...) {
        // C++ does not allow co_await inside a catch block, so the flag carries the failure out to
        // where the clean-up can be awaited.
        failed = true;
    }
    if (failed && self) {
        auto failedAuthenticationTask = failedAuthentication(kUnsafeUpdateText);
        co_await failedAuthenticationTask;
    }
}

void SupabaseAccountAuthGateway::onClientFailure(quint64 generation, std::exception_ptr failure)
{
    // A failed background refresh keeps the identity and only adds a message. The last status
    // field is set when an identity remains, and accept clears it again with its next published
    // status.
    if (authenticating_ || closed_ || generation != clientGeneration_)
        return;
    const bool signedIn = status_.identity.has_value();
    publish(AccountAuthStatus{status_.identity, safeError(failure).text() + kStreamSuffix, signedIn});
}

// ---- sessions ----

AccountIdentity SupabaseAccountAuthGateway::identityOf(const AuthSession& session) const
{
    const QString userId = session.userId();
    // Without a refresh token the session could not outlive its access token, so it is refused
    // like one without a user id or e-mail.
    if (!isLowerUuid(userId) || session.email().isEmpty() || session.refreshToken.isEmpty())
        throw AccountAuthException(kMissingAccountText);
    const std::optional<JsonObject> claims = accessTokenClaims(session.accessToken);
    const QString invalidToken = QStringLiteral("访问令牌与账号不符。");
    if (!claims)
        throw FormatError(invalidToken);
    const JsonValue sub = claims->value(QStringLiteral("sub"));
    const JsonValue iss = claims->value(QStringLiteral("iss"));
    const JsonValue exp = claims->value(QStringLiteral("exp"));
    // The token must name the same user as the session and have been issued by this project's own
    // auth path. The expiry only has to be a number: whether it has passed is not judged here, so
    // a saved session with an expired token can still be restored and refreshed later.
    if (!sub.isString() || sub.toString() != userId || !iss.isString()
        || iss.toString() != config_.projectUrl() + QStringLiteral("/auth/v1") || !(exp.isInteger() || exp.isDouble()))
        throw FormatError(invalidToken);
    return AccountIdentity{config_.projectUrl(), userId, session.email()};
}

// Makes a session the current one: check it, store it, read it back, and only then publish. When
// any of these fails it throws with the status unchanged, and callers decide whether to sign out.
QCoro::Task<AccountIdentity> SupabaseAccountAuthGateway::accept(AuthSession session, bool startRefresh)
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    const AccountIdentity identity = identityOf(session);
    // While someone is signed in, a session may replace only one of the same account space. With
    // no identity yet, as during sign-in, any valid account is taken.
    if (status_.identity && status_.identity->spaceKey() != identity.spaceKey())
        throw AccountAuthException(kOtherAccountText);
    // The version and project URL are what initializeStep compares before it trusts the item, so a
    // change to this layout has to be made in both places.
    const QString saved = JsonValue(JsonObject{{QStringLiteral("version"), 1},
                                               {QStringLiteral("project_url"), config_.projectUrl()},
                                               {QStringLiteral("session"), session.toJson()}})
                              .toText();
    bool stored = false;
    try {
        auto writeTask = store_->write(saved);
        co_await writeTask;
        if (self) {
            auto readTask = store_->read();
            const std::optional<QString> back = co_await readTask;
            // A write counts only if the same text comes back. An empty read or different text
            // leaves stored false, just as a store error does.
            stored = back == saved;
        }
    } catch (const SecureStoreError&) {
        stored = false;
    }
    if (!self)
        throw AccountAuthException(kClosedText);
    if (!stored)
        throw AccountAuthException(kUnsavedText);
    publish(AccountAuthStatus{identity, std::nullopt, false});
    // freshToken passes false, because tokenStep has stopped the automatic refresh and starts it
    // again itself once the token is settled.
    if (startRefresh && client_)
        client_->startAutoRefresh();
    co_return identity;
}

// Removal is confirmed by a read that finds no item. A store error in either call counts as not
// removed, since a leftover session would be restored at the next start.
QCoro::Task<> SupabaseAccountAuthGateway::deleteSavedSession()
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    bool gone = false;
    try {
        auto removeTask = store_->remove();
        co_await removeTask;
        // The gateway may have been closed while the keychain answered.
        if (!self)
            throw AccountAuthException(kClosedText);
        auto reading = store_->read();
        const std::optional<QString> left = co_await reading;
        gone = !left.has_value();
    } catch (const SecureStoreError&) {
        gone = false;
    }
    if (!gone)
        throw AccountAuthException(kUncleanedText);
}

// Signs the user out after a failure. The client goes first, so it can neither refresh nor signal
// while the store is being cleaned.
QCoro::Task<> SupabaseAccountAuthGateway::failedAuthentication(QString message)
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    discardClient();
    bool deleted = true;
    try {
        auto deleteSavedSessionTask = deleteSavedSession();
        co_await deleteSavedSessionTask;
    } catch (const AccountAuthException&) {
        deleted = false;
    }
    if (!self)
        co_return;
    // The identity is dropped in both cases. If the saved item could not be removed, that message
    // replaces the original one, because the user has to unlock the keychain first.
    publish(AccountAuthStatus{std::nullopt, deleted ? message : kUncleanedSignOutText, false});
}

// Decides whether a session survives a failure. Any HttpError counts as temporary,
// CloudTransportException included. Refusals by the API count only with status 408 or 429, so a
// refusal with status 400 ends the session in tokenStep.
bool SupabaseAccountAuthGateway::isTemporaryFailure(std::exception_ptr failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError&) {
        return true;
    } catch (const AuthApiError& error) {
        return error.status() == 408 || error.status() == 429;
    } catch (...) {
        return false;
    }
}

// Turns any exception into one whose text can be shown. Account exceptions pass unchanged,
// temporary failures get a connection message, API refusals go by their code, and the rest, such
// as a FormatError, get the general sentence.
AccountAuthException SupabaseAccountAuthGateway::safeError(std::exception_ptr failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccountAuthException& error) {
        return error;
    } catch (...) {
    }
    if (isTemporaryFailure(failure)) {
        const std::optional<CloudConnectionFailure> last = client_ ? client_->http().lastFailure() : lastFailure_;
        QString message = kTemporaryText;
        try {
            std::rethrow_exception(failure);
        } catch (const AuthApiError& error) {
            if (error.status() == 429)
                message = kTooFrequentText;
        } catch (...) {
        }
        // A recorded connection failure says where the road broke, so its message takes precedence
        // even over the one for status 429.
        if (last)
            message = last->message;
        return AccountAuthException(message, last, true);
    }
    try {
        std::rethrow_exception(failure);
    } catch (const AuthApiError& error) {
        return AccountAuthException(refusalText(error.code()));
    } catch (...) {
    }
    return AccountAuthException(kUnreachableText);
}

// ---- restoring ----

QCoro::Task<> SupabaseAccountAuthGateway::initialize()
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    auto serializedTask = serialized<void>([self]() -> QCoro::Task<> { return self->initializeStep(); });
    co_await serializedTask;
}

QCoro::Task<> SupabaseAccountAuthGateway::initializeStep()
{
    if (initialized_)
        co_return;
    // Set before the first suspension and not reset on failure, so the saved session is looked at
    // once per gateway.
    initialized_ = true;
    if (config_.configurationError()) {
        publish(AccountAuthStatus{std::nullopt, config_.configurationError(), false});
        co_return;
    }
    QPointer<SupabaseAccountAuthGateway> self(this);
    authenticating_ = true;
    std::optional<QString> failureText;
    try {
        auto readTask = store_->read();
        const std::optional<QString> saved = co_await readTask;
        if (!self)
            co_return;
        if (saved) {
            const JsonValue value = JsonValue::parse(*saved);
            const JsonObject object = value.isObject() ? value.toObject() : JsonObject();
            // An item of another layout or another project is refused before its session is
            // parsed.
            if (!value.isObject() || object.value(QStringLiteral("version")) != JsonValue(1)
                || object.value(QStringLiteral("project_url")) != JsonValue(config_.projectUrl()))
                throw FormatError(kInvalidSavedText);
            const AuthSession session = AuthSession::fromJson(object.value(QStringLiteral("session")));
            // Checked before a client exists, so an item that does not pass is not handed to one.
            const AccountIdentity identity = identityOf(session);
            ensureClient().setSession(session);
            // The last field is true here and false after accept: this identity comes from the
            // saved item alone.
            publish(AccountAuthStatus{identity, std::nullopt, true});
            client_->startAutoRefresh();
        }
    } catch (const FormatError&) {
        failureText = kInvalidSavedText;
    } catch (const AccountAuthException&) {
        failureText = kInvalidSavedText;
    } catch (...) {
        // Only the type of the exception is logged, which keeps its text out of the log.
        qCWarning(lcAccount, "Restoring the saved session failed (%s).", errorTypeName(std::current_exception()));
        failureText = kUnreadableStoreText;
    }
    if (!self)
        co_return;
    // Unlike failedAuthentication, this leaves the saved item in the store, so a keychain that was
    // merely locked does not cost the user the session.
    if (failureText) {
        discardClient();
        publish(AccountAuthStatus{std::nullopt, failureText, false});
    }
    authenticating_ = false;
}

// ---- signing in, up and out ----

void SupabaseAccountAuthGateway::checkCanAuthenticate(const QString& email, const QString& password) const
{
    // Runs before a step sets authenticating_ or deletes anything. A throw from here therefore
    // leaves status, client and saved session as they were.
    if (config_.configurationError())
        throw AccountAuthException(*config_.configurationError());
    if (status_.identity)
        throw AccountAuthException(kSignedInText);
    static const QRegularExpression address(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!address.match(trimText(email)).hasMatch())
        throw AccountAuthException(kEmailText);
    if (password.isEmpty())
        throw AccountAuthException(kPasswordText);
}

QCoro::Task<> SupabaseAccountAuthGateway::endAuthentication(std::exception_ptr failure)
{
    if (!failure) {
        authenticating_ = false;
        co_return;
    }
    QPointer<SupabaseAccountAuthGateway> self(this);
    // The displayable error is built first, because both the published status and the exception
    // thrown at the end use it.
    const AccountAuthException error = safeError(failure);
    auto failedAuthenticationTask = failedAuthentication(error.text());
    co_await failedAuthenticationTask;
    // Cleared only after the clean-up, so client signals stay ignored while the store is being
    // emptied.
    if (self)
        authenticating_ = false;
    throw error;
}

QCoro::Task<AccountIdentity> SupabaseAccountAuthGateway::signIn(QString email, QString password)
{
    // E-mail and password are copied into the lambda, since the step may start long after the
    // call, behind other operations.
    QPointer<SupabaseAccountAuthGateway> self(this);
    auto signing = serialized<AccountIdentity>([self, email, password]() { return self->signInStep(email, password); });
    co_return co_await signing;
}

QCoro::Task<AccountIdentity> SupabaseAccountAuthGateway::signInStep(QString email, QString password)
{
    checkCanAuthenticate(email, password);
    QPointer<SupabaseAccountAuthGateway> self(this);
    authenticating_ = true;
    std::exception_ptr failure;
    std::optional<AccountIdentity> identity;
    try {
        // The old item goes before the request is made. If the store cannot be cleaned, no
        // credentials are sent.
        auto deleteSavedSessionTask = deleteSavedSession();
        co_await deleteSavedSessionTask;
        if (!self)
            throw AccountAuthException(kClosedText);
        auto ensureClientTask = ensureClient().signInWithPassword(trimText(email), password);
        std::optional<AuthSession> session = co_await ensureClientTask;
        if (!self)
            throw AccountAuthException(kClosedText);
        if (!session)
            throw AccountAuthException(kNoSessionText);
        auto acceptTask = accept(*session, true);
        identity = co_await acceptTask;
    } catch (...) {
        failure = std::current_exception();
    }
    // endAuthentication is a member, so a gateway that disappeared during an await has to be ruled
    // out before the call.
    if (!self)
        throw AccountAuthException(kClosedText);
    // Throws when failure is set, so the identity is dereferenced only after accept has filled it.
    auto endTask = endAuthentication(failure);
    co_await endTask;
    co_return *identity;
}

QCoro::Task<AccountSignUpResult> SupabaseAccountAuthGateway::signUp(QString email, QString password)
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    auto signing = serialized<AccountSignUpResult>([self, email, password]() { return self->signUpStep(email, password); });
    co_return co_await signing;
}

QCoro::Task<AccountSignUpResult> SupabaseAccountAuthGateway::signUpStep(QString email, QString password)
{
    checkCanAuthenticate(email, password);
    // The limit applies to new passwords only; sign-in accepts shorter ones. QString counts UTF-16
    // units, so 7 letters are refused, while 4 characters outside the basic plane count as 8.
    if (password.size() < 8)
        throw AccountAuthException(kShortPasswordText);
    QPointer<SupabaseAccountAuthGateway> self(this);
    authenticating_ = true;
    std::exception_ptr failure;
    AccountSignUpResult result;
    try {
        auto deleteSavedSessionTask = deleteSavedSession();
        co_await deleteSavedSessionTask;
        if (!self)
            throw AccountAuthException(kClosedText);
        auto ensureClientTask = ensureClient().signUp(trimText(email), password);
        std::optional<AuthSession> session = co_await ensureClientTask;
        if (!self)
            throw AccountAuthException(kClosedText);
        // Unlike in sign-in, a missing session is no error here: the result is returned without an
        // identity and the status stays signed out.
        if (!session)
            publish(AccountAuthStatus{});
        else {
            auto acceptTask = accept(*session, true);
            result.identity = co_await acceptTask;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw AccountAuthException(kClosedText);
    auto endTask = endAuthentication(failure);
    co_await endTask;
    co_return result;
}

QCoro::Task<> SupabaseAccountAuthGateway::signOut()
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    auto serializedTask = serialized<void>([self]() { return self->signOutStep(); });
    co_await serializedTask;
}

// Signing out is local: the backend is not told.
QCoro::Task<> SupabaseAccountAuthGateway::signOutStep()
{
    if (!config_.usable())
        co_return;
    QPointer<SupabaseAccountAuthGateway> self(this);
    // Deletion comes first and its exception is passed on. If the keychain refuses, client and
    // status are untouched, the user is still signed in and can try again.
    auto deleteSavedSessionTask = deleteSavedSession();
    co_await deleteSavedSessionTask;
    if (!self)
        co_return;
    discardClient();
    publish(AccountAuthStatus{});
}

// ---- access tokens ----

QCoro::Task<QString> SupabaseAccountAuthGateway::accessTokenFor(AccountIdentity identity)
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    auto serializedTask = serialized<QString>([self, identity]() { return self->tokenStep(identity); });
    co_return co_await serializedTask;
}

QCoro::Task<QString> SupabaseAccountAuthGateway::tokenStep(AccountIdentity identity)
{
    // The caller's identity may be older than the current sign-in, so project and account space
    // are compared before a token of the present session is given out.
    if (!config_.usable() || identity.projectUrl != config_.projectUrl() || !status_.identity
        || status_.identity->spaceKey() != identity.spaceKey())
        throw AccountAuthException(accountChangedForTokenText());
    if (!client_)
        throw AccountAuthException(kNoClientText);
    QPointer<SupabaseAccountAuthGateway> self(this);
    // Remembered only to tell later whether client_ is still the same object before its automatic
    // refresh is restarted.
    SupabaseAuthClient* client = client_.get();
    authenticating_ = true;
    // Keeps the timed refresh from running alongside the one freshToken may start.
    client->stopAutoRefresh();
    std::exception_ptr failure;
    QString token;
    try {
        auto freshTokenTask = freshToken(identity);
        token = co_await freshTokenTask;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw AccountAuthException(kClosedText);
    if (failure) {
        // A temporary failure costs only this request: the identity stays, the message is
        // published and automatic refresh resumes. Other failures, including a session that could
        // not be stored, sign the user out below.
        if (isTemporaryFailure(failure)) {
            const AccountAuthException error = safeError(failure);
            publish(AccountAuthStatus{status_.identity, error.text() + kTokenSuffix, status_.identity.has_value()});
            authenticating_ = false;
            if (client_.get() == client)
                client->startAutoRefresh();
            throw error;
        }
        auto failedAuthenticationTask = failedAuthentication(kTokenSignOutText);
        co_await failedAuthenticationTask;
        if (self)
            authenticating_ = false;
        throw AccountAuthException(kTokenFailedText);
    }
    authenticating_ = false;
    if (client_.get() == client)
        client->startAutoRefresh();
    co_return token;
}

QCoro::Task<QString> SupabaseAccountAuthGateway::freshToken(AccountIdentity identity)
{
    QPointer<SupabaseAccountAuthGateway> self(this);
    // A reference into the client, read only up to the refresh. The loop below takes a copy
    // instead, because it needs the session after a suspension.
    const std::optional<AuthSession>& current = client_->currentSession();
    if (!current || identityOf(*current).spaceKey() != identity.spaceKey())
        throw AccountAuthException(kInvalidSessionText);
    // A session without an expiry is refreshed too. With exactly 30 s left this test already
    // refreshes, while the stricter comparison in the loop still accepts such a token.
    if (!current->expiresAt || clock_.now() + kTokenMarginMs >= *current->expiresAt * 1000) {
        auto refreshSessionTask = client_->refreshSession();
        co_await refreshSessionTask;
        if (!self || !client_)
            throw AccountAuthException(kInvalidSessionText);
    }
    for (int attempt = 0; attempt < kTokenAttempts; ++attempt) {
        const std::optional<AuthSession> session = client_->currentSession();
        // Checked on each pass, as the refresh or a later change may have brought another account,
        // no expiry or too little time left.
        if (!session || identityOf(*session).spaceKey() != identity.spaceKey() || !session->expiresAt
            || clock_.now() + kTokenMarginMs > *session->expiresAt * 1000)
            throw AccountAuthException(kInvalidSessionText);
        // Read before storing, to notice a session that changes meanwhile. If the serial goes from
        // 4 to 5 during accept, the stored session is outdated, so the next pass stores the new
        // one and returns its token if the serial is still 5.
        const quint64 serial = client_->sessionSerial();
        auto acceptTask = accept(*session, false);
        co_await acceptTask;
        if (!self || !client_)
            throw AccountAuthException(kInvalidSessionText);
        if (client_->sessionSerial() == serial)
            co_return session->accessToken;
    }
    throw AccountAuthException(kUnstableSessionText);
}

// ---- closing ----

QCoro::Task<> SupabaseAccountAuthGateway::dispose()
{
    if (closed_)
        co_return;
    QPointer<SupabaseAccountAuthGateway> self(this);
    // Waits for the operations queued up to this call, so a store write in progress can finish
    // before the client is taken away.
    const std::shared_ptr<AsyncEvent> tail = tail_;
    try {
        auto waitTask = AsyncEvent::wait(tail);
        co_await waitTask;
    } catch (...) {
    }
    // Two calls may wait on the same event; whichever resumes second finds the gateway closed and
    // leaves.
    if (!self || closed_)
        co_return;
    closed_ = true;
    discardClient();
}

} // namespace velorin
