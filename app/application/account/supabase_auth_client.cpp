/*
 * Keeps one account session current against the authentication API. Sign-in, sign-up and refresh
 * post JSON through request(), read a session out of the answer with sessionIn() and install it
 * through replace(), which raises the serial and may emit an event. A timer calls tick(), which
 * starts a detached refresh once the session is close to its expiry. Refreshes meet at
 * refreshInFlight_: the first one sends the token and later callers wait for it. The client may be
 * destroyed while a refresh is suspended, so refreshes reach it through a QPointer afterwards.
 */
#include "application/account/supabase_auth_client.h"

#include "platform/async_event.h"
#include "platform/attempt.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/timer_source.h"

#include <QPointer>

namespace velorin {

namespace {

using namespace std::chrono_literals;

// Also spaces the retries: a refresh that fails for lack of network leaves the session in place,
// so the next tick tries again.
constexpr auto kTick = 30s;
// A session expiring within three ticks is refreshed.
constexpr qint64 kRefreshMarginMs = 90'000;

// A member that is not text gives an empty string instead of an error, so a user record of an
// unexpected shape does not throw here.
QString textMember(const JsonObject& object, const QString& key)
{
    const JsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

JsonValue optionalText(const std::optional<QString>& text)
{
    return text ? JsonValue(*text) : JsonValue();
}

// The API's error code: "error_code", else a text "code", else the OAuth-style "error".
QString errorCode(const QByteArray& body)
{
    // A refusal's body need not be JSON. A parse failure then just means "no code", so the caller
    // still throws AuthApiError with the status.
    try {
        const JsonValue value = JsonValue::parseUtf8(body);
        if (!value.isObject())
            return {};
        const JsonObject object = value.toObject();
        // Only text counts, so a numeric code is passed over: {"code": 400, "error":
        // "invalid_grant"} gives invalid_grant.
        for (const char* key : {"error_code", "code", "error"}) {
            const JsonValue member = object.value(QString::fromLatin1(key));
            if (member.isString())
                return member.toString();
        }
    } catch (const FormatError&) {
    }
    return {};
}

JsonValue credentials(const QString& email, const QString& password)
{
    return JsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

} // namespace

QString AuthSession::userId() const { return textMember(user, QStringLiteral("id")); }

QString AuthSession::email() const { return textMember(user, QStringLiteral("email")); }

JsonValue AuthSession::toJson() const
{
    return JsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("expires_at"), expiresAt ? JsonValue(*expiresAt) : JsonValue()},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("provider_token"), optionalText(providerToken)},
        {QStringLiteral("provider_refresh_token"), optionalText(providerRefreshToken)},
        {QStringLiteral("user"), JsonValue(user)},
    };
}

AuthSession AuthSession::fromJson(const JsonValue& value)
{
    const QString invalid = QStringLiteral("登录会话格式无效。");
    if (!value.isObject())
        throw FormatError(invalid);
    const JsonObject object = value.toObject();
    // The flag decides only what null means: an error for a required text, none for an optional
    // one. A value of another type throws in both cases, so a number as refresh_token is refused
    // and not dropped.
    auto text = [&](const char* key, bool required) -> std::optional<QString> {
        const JsonValue member = object.value(QString::fromLatin1(key));
        if (member.isString())
            return member.toString();
        if (member.isNull() && !required)
            return std::nullopt;
        throw FormatError(invalid);
    };
    AuthSession session;
    // A required text is either returned or thrown for, so the optional holds a value here.
    session.accessToken = *text("access_token", true);
    session.refreshToken = text("refresh_token", false).value_or(QString());
    session.tokenType = text("token_type", false).value_or(QStringLiteral("bearer"));
    session.providerToken = text("provider_token", false);
    session.providerRefreshToken = text("provider_refresh_token", false);
    const JsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    // Null counts as a lifetime of 0, but a wrong type is refused: the text "3600" throws.
    if (!expiresIn.isNull() && !expiresIn.isInteger())
        throw FormatError(invalid);
    session.expiresIn = expiresIn.isInteger() ? expiresIn.toInteger() : 0;
    // Null leaves expiresAt unset. sessionIn() may then fill it from the lifetime; a saved session
    // read without it stays unset, and tick() refreshes such a session at once.
    const JsonValue expiresAt = object.value(QStringLiteral("expires_at"));
    if (expiresAt.isInteger())
        session.expiresAt = expiresAt.toInteger();
    else if (!expiresAt.isNull())
        throw FormatError(invalid);
    const JsonValue user = object.value(QStringLiteral("user"));
    if (!user.isObject())
        throw FormatError(invalid);
    session.user = user.toObject();
    return session;
}

SupabaseAuthClient::SupabaseAuthClient(std::unique_ptr<AccountHttpClient> http, Clock& clock, TimerSource& timers)
    : http_(std::move(http)), clock_(clock), timers_(timers)
{
}

SupabaseAuthClient::~SupabaseAuthClient() { dispose(); }

void SupabaseAuthClient::dispose()
{
    if (disposed_)
        return;
    // Set before the HTTP client closes, so that a request ended by the closing finds the flag and
    // neither replaces the session nor emits. The destructor calls this again after an explicit
    // dispose, hence the early return.
    disposed_ = true;
    ticker_.reset();
    http_->close();
}

// The arguments are taken by value because the coroutine can outlive the caller's temporaries.
QCoro::Task<JsonValue> SupabaseAuthClient::request(QByteArray path, JsonValue body)
{
    const SupabaseAccountConfig& config = http_->config();
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(config.projectUrl() + QString::fromLatin1(path));
    request.headers = {{"apikey", config.publishableKey().toUtf8()},
                       {"content-type", "application/json;charset=UTF-8"},
                       {"accept", "application/json"}};
    request.body = body.toUtf8();
    auto sendTask = http_->send(std::move(request));
    const AccountHttpResponse response = co_await sendTask;
    // Every 2xx status counts as success. The body must then parse as JSON; a parse error leaves
    // this method as it is and does not become AuthApiError.
    if (response.status < 200 || response.status > 299)
        throw AuthApiError(response.status, errorCode(response.body));
    co_return JsonValue::parseUtf8(response.body);
}

// The presence of access_token decides whether the answer is a session. Once it is there, the
// other members must be valid too, or fromJson() throws.
std::optional<AuthSession> SupabaseAuthClient::sessionIn(const JsonValue& answer) const
{
    if (!answer.isObject() || !answer.toObject().contains(QStringLiteral("access_token")))
        return std::nullopt;
    AuthSession session = AuthSession::fromJson(answer);
    // Older backends give only the lifetime; the expiry is counted from receipt, as their own
    // clients do.
    const JsonValue expiresIn = answer.toObject().value(QStringLiteral("expires_in"));
    // The clock counts milliseconds and expiresAt seconds: an answer received at 1,700,000,000,500
    // with a lifetime of 3600 expires at 1,700,003,600. An expiry given by the backend wins.
    if (!session.expiresAt && expiresIn.isInteger())
        session.expiresAt = clock_.now() / 1000 + expiresIn.toInteger();
    return session;
}

QCoro::Task<std::optional<AuthSession>> SupabaseAuthClient::signInWithPassword(QString email, QString password)
{
    auto requestTask = request(QByteArray("/auth/v1/token?grant_type=password"), credentials(email, password));
    const JsonValue answer = co_await requestTask;
    const std::optional<AuthSession> session = sessionIn(answer);
    // An answer without a session leaves the current one untouched and emits nothing.
    if (session)
        replace(session, AuthChangeEvent::signedIn);
    co_return session;
}

QCoro::Task<std::optional<AuthSession>> SupabaseAuthClient::signUp(QString email, QString password)
{
    auto requestTask = request(QByteArray("/auth/v1/signup"), credentials(email, password));
    const JsonValue answer = co_await requestTask;
    const std::optional<AuthSession> session = sessionIn(answer);
    if (session) {
        replace(session, AuthChangeEvent::signedIn);
        co_return session;
    }
    // With e-mail confirmation on, a taken address is not refused: the answer is a user record
    // without any identity (and no mail is sent), so that nobody can probe which addresses have
    // accounts. A new address's record names its e-mail identity.
    if (answer.isObject()) {
        const JsonObject& object = answer.toObject();
        // The user record is either nested under "user" or is the answer itself.
        const JsonValue nested = object.value(QStringLiteral("user"));
        const JsonObject& user = nested.isObject() ? nested.toObject() : object;
        const JsonValue identities = user.value(QStringLiteral("identities"));
        // Only an array that is present and empty means a taken address. Without the member the
        // sign-up counts as awaiting confirmation and the result is none. The status is 200
        // because the HTTP request itself succeeded.
        if (identities.isArray() && identities.toArray().empty())
            throw AuthApiError(200, QStringLiteral("user_already_exists"));
    }
    co_return std::nullopt;
}

// A refresh token is good for one renewal: a refresh asked for while another runs waits for that
// one and shares its outcome.
QCoro::Task<AuthSession> SupabaseAuthClient::refreshSession()
{
    QPointer<SupabaseAuthClient> self(this);
    if (refreshInFlight_) {
        // An own reference is needed, since the running refresh resets refreshInFlight_ before it
        // wakes its waiters.
        const std::shared_ptr<AsyncEvent> running = refreshInFlight_;
        auto waitTask = AsyncEvent::wait(running);
        co_await waitTask;
        // The session is read after the wait, because it may have ended or been replaced in the
        // meantime.
        if (!self || !self->session_)
            throw AuthApiError(400, QStringLiteral("session_missing"));
        // A copy: QCoro's co_return moves from a non-const lvalue.
        const AuthSession current = *self->session_;
        co_return current;
    }
    if (!session_)
        throw AuthApiError(400, QStringLiteral("session_missing"));
    // Copied so that a refusal can later be matched with the session it was about.
    const QString refreshToken = session_->refreshToken;
    const std::shared_ptr<AsyncEvent> running = std::make_shared<AsyncEvent>();
    // Set before the first suspension, so that a second call finds it and does not spend the same
    // token.
    refreshInFlight_ = running;
    std::exception_ptr failure;
    std::optional<AuthSession> renewed;
    try {
        const JsonValue body = JsonObject{{QStringLiteral("refresh_token"), refreshToken}};
        auto requestTask = request(QByteArray("/auth/v1/token?grant_type=refresh_token"), body);
        const JsonValue answer = co_await requestTask;
        renewed = sessionIn(answer);
        // Thrown as AuthApiError, so the handling below ends the session just as for a refusal.
        if (!renewed)
            throw AuthApiError(500, QStringLiteral("session_missing"));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the waiters wake, so that one of them asking again starts a new request
    // instead of waiting on a finished event.
    if (self && self->refreshInFlight_ == running)
        self->refreshInFlight_.reset();
    if (failure) {
        running->fail(failure);
        try {
            // Rethrown only to sort by type. A network or format error keeps the session; a
            // refusal ends it, unless another session with a different refresh token was set while
            // the request ran.
            std::rethrow_exception(failure);
        } catch (const AuthApiError&) {
            // The backend refused the refresh token: this session is over.
            if (self && !self->disposed_ && self->session_ && self->session_->refreshToken == refreshToken)
                self->replace(std::nullopt, AuthChangeEvent::signedOut);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // The new session is installed before the event is set, because the waiters read session_ as
    // soon as they resume.
    if (self && !self->disposed_)
        self->replace(renewed, AuthChangeEvent::tokenRefreshed);
    running->set();
    co_return *renewed;
}

void SupabaseAuthClient::setSession(AuthSession session) { replace(std::move(session), std::nullopt); }

// The one place where session_ changes, so the serial counts every change, even to an equal
// session. Both are updated before the signal, so handlers already see the new state.
void SupabaseAuthClient::replace(std::optional<AuthSession> session, std::optional<AuthChangeEvent> event)
{
    session_ = std::move(session);
    ++serial_;
    if (event && !disposed_)
        Q_EMIT sessionChanged(*event);
}

void SupabaseAuthClient::startAutoRefresh()
{
    if (disposed_ || ticker_)
        return;
    QPointer<SupabaseAuthClient> self(this);
    ticker_ = timers_.start(kTick, true, [self] {
        if (self)
            self->tick();
    });
    // Checks at once, so that a saved session which has already expired does not wait 30 s for its
    // first refresh.
    tick();
}

// Ends only the checks; a refresh already running goes on and still installs its result.
void SupabaseAuthClient::stopAutoRefresh() { ticker_.reset(); }

void SupabaseAuthClient::tick()
{
    if (disposed_ || refreshing_ || !session_)
        return;
    // With an expiry of 1000 s, at 900,000 ms there are 100,000 ms left and nothing happens; at
    // 930,000 ms only 70,000 are left and the refresh starts.
    if (session_->expiresAt && *session_->expiresAt * 1000 - clock_.now() > kRefreshMarginMs)
        return;
    startDetached(refreshInBackground(QPointer<SupabaseAuthClient>(this)), "Refreshing the account session");
}

QCoro::Task<> SupabaseAuthClient::refreshInBackground(QPointer<SupabaseAuthClient> self)
{
    self->refreshing_ = true;
    // attempt() hands the exception back as a value, so a failed refresh does not escape from the
    // detached task.
    auto refreshing = attempt([&] { return self->refreshSession(); });
    const Attempt<AuthSession> refreshed = co_await refreshing;
    if (!self)
        co_return;
    // Cleared after a failure too, since tick() would otherwise never start another refresh.
    self->refreshing_ = false;
    // A refused refresh is reported as signedOut by refreshSession when the session ended.
    if (refreshed.failure && !failedWith<AuthApiError>(refreshed.failure) && !self->disposed_)
        Q_EMIT self->sessionFailed(refreshed.failure);
}

} // namespace velorin
