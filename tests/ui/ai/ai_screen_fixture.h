/*
 * Drives a real AiScreen through its named widgets while scripted answers stand in for the model.
 * A test sets the fixture members first, then calls show(), which copies most of them into the
 * screen's environment, then types, clicks and reads text back by object name. Provider requests
 * reach the local server, whose handler consumes the queued answers; sponsored requests pass
 * through a forwarding gateway to the fixture's scripted relay. Waiting goes through settle(),
 * which needs the screen that show() creates.
 */
#pragma once

// The assistant section over a real SQLite space: a local provider over TLS, a relay in memory,
// the secure store in memory.

#include "unit/ai/ai_relay_support.h"

#include "application/ai/ai_input_controller.h"
#include "application/ai/ai_task_controller.h"
#include "application/ai/secure_sponsored_ai_store.h"
#include "application/ai/sponsored_ai_controller.h"
#include "support/async.h"
#include "support/fake_secure_store.h"
#include "support/local_tls_server.h"
#include "support/screenshot.h"
#include "support/secret_service.h"
#include "support/test_certificates.h"
#include "support/ui_space.h"
#include "ui/ai/ai_screen.h"
#include "ui/ai/ai_settings_dialog.h"
#include "ui/tasks/task_editor.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QUuid>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velorin::test {

const QString kScope = QStringLiteral("space-1");

// The template has no quotes around %1 and %2, so the appended JSON strings must bring their own.
// Passing both values to one arg() call substitutes them in a single pass, so a message that
// itself contains "%2" stays intact.
inline QString draftAnswer(const QString& message = QStringLiteral("请核对任务草稿"), const QString& title = QStringLiteral("交线代作业"))
{
    QString m;
    appendJsonString(m, message);
    QString t;
    appendJsonString(t, title);
    return QStringLiteral(R"({"kind":"draft","message":%1,"task":{"title":%2,"notes":"","category":"study","start_local":null,"end_local":null,"due_local":"2026-09-04T23:59"}})")
        .arg(m, t);
}

const QString kClarify = QStringLiteral(R"({"kind":"clarify","message":"请补充具体几点截止。","task":null})");

// The relay the screen owns, forwarding to the test's scripted one; a held submit waits until
// released or cancelled.
class ForwardingRelay final : public SponsoredAiGateway {
public:
    ForwardingRelay(FakeRelay& relay, std::shared_ptr<AsyncEvent> hold) : relay_(relay), hold_(std::move(hold)) {}

    QCoro::Task<SponsoredAiResult> submit(SponsoredAiPending pending, QString input) override
    {
        // The wait comes before forwarding, so the scripted relay sees nothing of a held request
        // until the event is set.
        if (hold_)
            co_await AsyncEvent::wait(hold_);
        auto forwarded = relay_.submit(std::move(pending), std::move(input));
        co_return co_await forwarded;
    }
    QCoro::Task<SponsoredAiResult> lookup(QString requestId) override
    {
        auto forwarded = relay_.lookup(std::move(requestId));
        co_return co_await forwarded;
    }
    QCoro::Task<SponsoredAiQuota> quota() override
    {
        auto forwarded = relay_.quota();
        co_return co_await forwarded;
    }
    void cancel() override
    {
        // The relay is cancelled before the waiter is released, so a held submit that resumes here
        // forwards to a relay already told to cancel.
        relay_.cancel();
        if (hold_)
            hold_->set();
    }

private:
    FakeRelay& relay_;
    std::shared_ptr<AsyncEvent> hold_;
};

class AiScreenTest : public UiSpaceTest {
protected:
    void SetUp() override
    {
        UiSpaceTest::SetUp();
        TestCertificates::shared().trustInThisProcess();
        // At 10:00 on 1 September 2026 in the space's zone, the default draft's deadline of 4
        // September 23:59 is still ahead.
        clock.set(QDateTime(QDate(2026, 9, 1), QTime(10, 0), zone->timeZone()).toMSecsSinceEpoch());
        server.handler = [this](const ReceivedRequest&) {
            ScriptedResponse response;
            // Answers are taken in order, one per request, and looked up when the request arrives,
            // so a test can queue more after show(). An empty queue yields the default draft.
            response.body = completion(answers.isEmpty() ? draftAnswer() : answers.takeFirst());
            return response;
        };
    }

    void TearDown() override
    {
        // The screen holds the space's task objects by reference, so it must go before the base
        // class tears the space down. Deleting the window deletes the screen too, leaving the
        // screen pointer dangling.
        window.reset();
        UiSpaceTest::TearDown();
    }

    void ownKey()
    {
        // Built only to learn the entry name; the values go straight into the keychain. Both
        // entries use kScope, even if a test has changed scope.
        SecureSponsoredAiStore store(keychain, *zone, kScope);
        keychain.items.insert(store.key() + QStringLiteral(".mode"), QStringLiteral("ownKey"));
        keychain.items.insert(SecureAiKeyStore(keychain, kScope).key(), QStringLiteral("sk-test-key"));
    }

    AiScreen& show(QSize size = QSize(1120, 780))
    {
        startSpace();
        AiScreenEnvironment environment;
        environment.secureStore = store;
        environment.storageScope = scope;
        environment.clock = &clock;
        environment.zone = zone.get();
        environment.timers = &relayTimers;
        environment.ids = &uuids;
        environment.providerBaseUrl = server.origin();
        if (withRelay) {
            environment.sponsoredGatewayFactory = [this]() -> std::unique_ptr<SponsoredAiGateway> {
                // Runs when the screen asks for a gateway, so hold is copied then; replacing it
                // later does not affect a gateway already made.
                return std::make_unique<ForwardingRelay>(relay, hold);
            };
        }
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new AiScreen(*tasks, *controller, std::move(environment));
        // The layout reparents the screen to the window, which owns it from here on.
        layout->addWidget(screen);
        window->resize(size);
        window->show();
        settle();
        return *screen;
    }

    // Lets the controllers' reads, the provider's answer and the deferred deletions finish.
    void settle()
    {
        (void)QTest::qWaitFor([this] { return !screen->assistant().busy() && !screen->assistant().loading(); }, 5000);
        // Reached even when the 5000 ms wait runs out, because its result is discarded; a stuck
        // assistant shows up only in the test's later checks.
        flushEvents();
    }

    QWidget* find(const QString& name) const { return findByName(window.get(), name); }
    bool shown(const QString& name) const
    {
        QWidget* widget = find(name);
        // Visibility is judged relative to the window, so a hidden ancestor counts. A missing
        // widget also gives false.
        return widget && widget->isVisibleTo(window.get());
    }
    bool enabled(const QString& name) const
    {
        QWidget* widget = find(name);
        return widget && widget->isEnabled();
    }
    QString text(const QString& name) const
    {
        QWidget* widget = find(name);
        if (auto* label = qobject_cast<QLabel*>(widget))
            return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text();
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
            return edit->toPlainText();
        // A missing or unsupported widget gives a marker such as "<missing ai-input>", so a failed
        // comparison names it.
        return QStringLiteral("<missing %1>").arg(name);
    }

    void type(const QString& name, const QString& value)
    {
        auto* edit = findByName<QPlainTextEdit>(window.get(), name);
        // A failed assertion leaves only this helper; the caller carries on.
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->setFocus();
        typeText(edit, value);
        flushEvents();
    }

    void sendRequest(const QString& request)
    {
        type(QStringLiteral("ai-input"), request);
        ASSERT_TRUE(enabled(QStringLiteral("ai-generate")));
        ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-generate")));
        settle();
    }

    LocalTlsServer server;
    QStringList answers;
    FakeSecureStore keychain;
    SecureStore* store = &keychain;
    QString scope = kScope;
    SequentialUuids uuids;
    RecordingTimerSource relayTimers;
    FakeRelay relay;
    // Null lets submits through at once.
    std::shared_ptr<AsyncEvent> hold;
    bool withRelay = true;
    std::unique_ptr<QWidget> window;
    AiScreen* screen = nullptr;
};

} // namespace velorin::test
