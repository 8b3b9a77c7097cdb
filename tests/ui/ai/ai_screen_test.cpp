// The assistant section as the student meets it: a local provider over TLS and a relay in
// memory, a real SQLite space, the secure store in memory.

#include "ai_screen_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QUuid>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The student's sentence becomes a draft, is checked in the task editor and saved; nothing is
// written before the confirmation.
TEST_F(AiScreenTest, ASentenceBecomesATaskOnlyAfterTheEditorSavesIt)
{
    // The key is stored before the screen is built, so the title reads as configured on the first
    // look.
    ownKey();
    show();
    EXPECT_EQ(text(QStringLiteral("ai-mode-title")), QStringLiteral("DeepSeek Flash · 已配置 API Key"));
    // The request field is still empty here, and an empty request cannot be sent.
    EXPECT_FALSE(enabled(QStringLiteral("ai-generate")));
    sendRequest(QStringLiteral("周五前交线代作业，周四晚上提醒我"));
    // Exactly one request: one click on the button must not send the sentence twice.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(shown(QStringLiteral("ai-result-card")));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("任务草稿 · 尚未保存"));
    EXPECT_EQ(text(QStringLiteral("ai-draft-title")), QStringLiteral("交线代作业"));
    // A course or a start that the draft lacks still gets its own line with a wording for "none",
    // so the student sees what is open before saving.
    EXPECT_EQ(text(QStringLiteral("ai-draft-course")), QStringLiteral("课程：未关联（可在核对窗口选择）"));
    EXPECT_EQ(text(QStringLiteral("ai-draft-start")), QStringLiteral("开始：未设置"));
    // The due date is checked by its prefix and by not being the unset wording, which keeps the
    // test independent of how the date is written out.
    EXPECT_TRUE(text(QStringLiteral("ai-draft-due")).startsWith(QStringLiteral("截止：")));
    EXPECT_NE(text(QStringLiteral("ai-draft-due")), QStringLiteral("截止：未设置"));
    // Sending records the sentence in the history, but the task list stays empty until the editor
    // saves.
    EXPECT_TRUE(tasks->tasks().isEmpty());
    ASSERT_EQ(screen->inputs().snapshot().history().size(), 1);
    EXPECT_EQ(screen->inputs().snapshot().history().first().text(), QStringLiteral("周五前交线代作业，周四晚上提醒我"));

    // Closing the editor without saving leaves the draft as it was.
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-review-draft")));
    auto* editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    // While the editor is open the request field and the review button are locked, so the draft
    // cannot change under the editor and a second editor cannot be opened.
    EXPECT_TRUE(screen->reviewing());
    EXPECT_FALSE(enabled(QStringLiteral("ai-input")));
    EXPECT_FALSE(enabled(QStringLiteral("ai-review-draft")));
    // The QPointer becomes null once the dialog is destroyed. The raw editor pointer must not be
    // used after the wait below, so it is fetched again for the second round.
    QPointer<QWidget> guard(editor);
    editor->reject();
    ASSERT_TRUE(waitUntilClosed(guard));
    flushEvents();
    EXPECT_FALSE(screen->reviewing());
    EXPECT_TRUE(shown(QStringLiteral("ai-result-card")));
    EXPECT_TRUE(tasks->tasks().isEmpty());

    // Edited in the editor and saved.
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-review-draft")));
    editor = waitForDialog<TaskEditor>();
    ASSERT_NE(editor, nullptr);
    auto* title = findByName<QLineEdit>(editor, QStringLiteral("task-title"));
    ASSERT_NE(title, nullptr);
    // The draft's title goes first, so a saved "交线性代数作业" can only come from the editor and proves
    // that the editor's value wins over the draft's "交线代作业".
    title->clear();
    typeText(title, QStringLiteral("交线性代数作业"));
    guard = editor;
    ASSERT_TRUE(clickByName(editor, QStringLiteral("editor-submit")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    ASSERT_EQ(tasks->tasks().size(), 1);
    EXPECT_EQ(tasks->tasks().first().title(), QStringLiteral("交线性代数作业"));
    // An assertion, because the next line dereferences the value.
    ASSERT_TRUE(screen->assistant().savedTasks());
    EXPECT_EQ(screen->assistant().savedTasks()->size(), 1);
    // Saving uses up the proposal and the request: the card goes, the field is empty again and the
    // reviewing state ends.
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    EXPECT_EQ(text(QStringLiteral("ai-input")), QString());
    EXPECT_FALSE(screen->reviewing());
    // The outcome card names what now exists.
    ASSERT_TRUE(shown(QStringLiteral("ai-tasks-created")));
    EXPECT_EQ(text(QStringLiteral("ai-tasks-created-title")), QStringLiteral("已新建任务"));
    // The row's object name ends in the task's id, so this finds the row of the very task that was
    // saved and not just some row.
    EXPECT_TRUE(shown(QStringLiteral("ai-created-task-") + tasks->tasks().first().id()));
    EXPECT_EQ(text(QStringLiteral("ai-created-task-course")), QStringLiteral("未关联课程"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("saved"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-continue")));
    flushEvents();
    EXPECT_FALSE(shown(QStringLiteral("ai-tasks-created")));
}

// The keyboard bar shows only while a field of the assistant has the focus and takes it away.
TEST_F(AiScreenTest, TheKeyboardBarFollowsTheFocusOfTheFields)
{
    ownKey();
    show();
    // Qt gives a widget the keyboard focus only in an active window; without this, hasFocus()
    // below would stay false.
    QApplication::setActiveWindow(window.get());
    EXPECT_FALSE(shown(QStringLiteral("ai-dismiss-keyboard")));
    auto* input = findByName<QPlainTextEdit>(window.get(), QStringLiteral("ai-input"));
    input->setFocus();
    flushEvents();
    // Activation is up to the platform. The checks below mean nothing without the focus, so the
    // test is skipped there and does not fail.
    if (!input->hasFocus())
        GTEST_SKIP() << "no focus on this platform";
    EXPECT_TRUE(shown(QStringLiteral("ai-dismiss-keyboard")));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-dismiss-keyboard")));
    flushEvents();
    // The button has to take the focus from the field itself; hiding the bar alone would leave the
    // field taking keys.
    EXPECT_FALSE(input->hasFocus());
    EXPECT_FALSE(shown(QStringLiteral("ai-dismiss-keyboard")));
}

// The model's text can carry markup and control characters; it is shown as typed, never as
// rich text or a link, and nothing is written.
TEST_F(AiScreenTest, TheModelsTextIsShownAsPlainText)
{
    ownKey();
    // A bold tag, a link and an image: three things that a label would render if it treated the
    // text as rich text.
    const QString markup = QStringLiteral("<b>粗体</b> <a href=\"https://example.invalid\">链接</a> <img src=x>");
    answers = {draftAnswer(markup, QStringLiteral("<i>标题</i>&amp;"))};
    show();
    sendRequest(QStringLiteral("明天交报告"));
    auto* message = findByName<QLabel>(window.get(), QStringLiteral("ai-result-message"));
    auto* title = findByName<QLabel>(window.get(), QStringLiteral("ai-draft-title"));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(title, nullptr);
    for (QLabel* label : {message, title}) {
        // QLabel::text() returns the source string whatever the format is, so comparing the text
        // alone would not notice markup being rendered. The format has to be checked as well.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
    }
    EXPECT_EQ(message->text(), markup);
    // The entity must stay as the five characters "&amp;"; a decoded "&" would mean that the title
    // was read as HTML.
    EXPECT_EQ(title->text(), QStringLiteral("<i>标题</i>&amp;"));
    EXPECT_TRUE(tasks->tasks().isEmpty());
}

// A clarification asks for a supplement; sending it sends the joined text, puts it into the
// request field and records it.
TEST_F(AiScreenTest, ASupplementIsSentWithTheOriginalRequest)
{
    ownKey();
    // The answers are used in this order: the clarification for the first request, the draft for
    // the supplement.
    answers = {kClarify, draftAnswer()};
    show();
    sendRequest(QStringLiteral("交线代作业"));
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("请补充一点信息"));
    EXPECT_EQ(text(QStringLiteral("ai-result-message")), QStringLiteral("请补充具体几点截止。"));
    // A clarification carries no draft, so there is nothing to review yet.
    EXPECT_FALSE(shown(QStringLiteral("ai-review-draft")));
    type(QStringLiteral("ai-supplement"), QStringLiteral("周五晚上十点"));
    // The stored draft is the text that would be sent.
    const QString joined = AiFollowUp::compose(QStringLiteral("交线代作业"), QStringLiteral("周五晚上十点"));
    // This is read before sending: typing the supplement is enough to store the joined text, so
    // leaving the screen now would not lose it.
    EXPECT_EQ(screen->inputs().snapshot().input(), joined);
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-send-supplement")));
    settle();
    ASSERT_EQ(server.requests.size(), 2);
    // The second request must carry the supplement itself; the controller cannot rely on the
    // service remembering the first turn.
    EXPECT_TRUE(QString::fromUtf8(server.requests.last().body).contains(QStringLiteral("周五晚上十点")));
    EXPECT_EQ(text(QStringLiteral("ai-input")), joined);
    EXPECT_EQ(text(QStringLiteral("ai-result-heading")), QStringLiteral("任务草稿 · 尚未保存"));
    ASSERT_FALSE(screen->inputs().snapshot().history().isEmpty());
    // The newest entry comes first in the history, so after two sends the joined text stands
    // before the original sentence.
    EXPECT_EQ(screen->inputs().snapshot().history().first().text(), joined);
}

// Typing into the request drops the shown proposal at once.
TEST_F(AiScreenTest, EditingTheRequestDropsTheProposal)
{
    ownKey();
    show();
    sendRequest(QStringLiteral("明天交报告"));
    ASSERT_TRUE(shown(QStringLiteral("ai-result-card")));
    // The text is added to what is there, giving "明天交报告，上午". The checks follow without settle(),
    // because the proposal has to go with the edit and not some time later.
    type(QStringLiteral("ai-input"), QStringLiteral("，上午"));
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    // The proposal is gone from the controller too and not just hidden, so a draft for the old
    // sentence cannot be reviewed any more.
    EXPECT_FALSE(screen->assistant().proposal());
}

// Without ownKey() the screen starts on the relay. The queued refusal answers the one request, and
// its sentence is then looked for among the visible labels.
TEST_F(AiScreenTest, ARelayQuotaRefusalShowsItsSentence)
{
    relay.answers.push_back(QStringLiteral("quota_exhausted"));
    show();
    EXPECT_EQ(text(QStringLiteral("ai-mode-title")), QStringLiteral("DeepSeek Flash · Velorin 赠送 AI"));
    // The numbers add up to the allowance: 3 used, 0 in progress and 7 left make 10.
    EXPECT_EQ(text(QStringLiteral("ai-quota")), QStringLiteral("已用 3 · 处理中 0 · 剩余 7 / 10"));
    sendRequest(QStringLiteral("明天交报告"));
    // Shown as plain text, where the controllers put it (the turn's or the relay's error line).
    const QString refusal = SponsoredAiException::message(QStringLiteral("quota_exhausted"));
    bool seen = false;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Labels hidden inside the window do not count, since a sentence that is set but not shown
        // would not reach the student.
        if (label->isVisibleTo(window.get()) && label->text() == refusal) {
            seen = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    EXPECT_TRUE(server.requests.isEmpty()); // never falls back to a key
}

// The event in hold keeps the relay's answer back, so the waiting state can be looked at before
// the cancel ends it. It has to be set before show() and the click.
TEST_F(AiScreenTest, CancellingWhileWaitingDropsTheTurn)
{
    hold = std::make_shared<AsyncEvent>();
    show();
    type(QStringLiteral("ai-input"), QStringLiteral("明天交报告"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-generate")));
    // Events are flushed here without settle(), because the turn is meant to be still running for
    // the checks below.
    flushEvents();
    EXPECT_TRUE(screen->assistant().generating());
    EXPECT_EQ(text(QStringLiteral("ai-generate")), QStringLiteral("正在生成…"));
    EXPECT_FALSE(enabled(QStringLiteral("ai-generate")));
    EXPECT_FALSE(enabled(QStringLiteral("ai-input")));
    EXPECT_TRUE(shown(QStringLiteral("ai-waiting")));
    ASSERT_TRUE(shown(QStringLiteral("ai-cancel")));
    // Other steps may cancel at the relay too, so the count is taken right before the click and
    // only its growth is checked.
    const int cancelsBefore = relay.cancels;
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-cancel")));
    settle();
    EXPECT_FALSE(screen->assistant().generating());
    EXPECT_FALSE(shown(QStringLiteral("ai-cancel")));
    EXPECT_FALSE(shown(QStringLiteral("ai-waiting")));
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
    // Cancelling must reach the relay and not merely reset the screen.
    EXPECT_GT(relay.cancels, cancelsBefore);
    EXPECT_TRUE(tasks->tasks().isEmpty());
}

// A relay request left pending from an earlier visit: nothing runs, yet editing the request stops
// the waiting for it and says so; the request stays to be checked.
TEST_F(AiScreenTest, EditingTheRequestStopsWaitingForAPendingRelayRequest)
{
    // The sentence is used twice: it must be absent when the screen comes back and present after
    // the edit.
    const QString stopped = QStringLiteral("已停止等待。生成可能仍在继续，请查询本次结果后再发送新请求。");
    hold = std::make_shared<AsyncEvent>();
    show();
    type(QStringLiteral("ai-input"), QStringLiteral("明天交报告"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-generate")));
    flushEvents();
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-cancel")));
    settle();
    // The hold is dropped before the second screen is built, so nothing there is kept waiting. The
    // record of the cancelled request lies in the secure store, which outlives the window.
    hold.reset();
    window.reset();
    flushEvents();

    show();
    ASSERT_TRUE(shown(QStringLiteral("ai-sponsored-check")));
    EXPECT_FALSE(screen->assistant().busy());
    // Checked before the edit, so that the sentence found later can only come from typing.
    EXPECT_NE(text(QStringLiteral("ai-sponsored-info")), stopped);
    // No turn runs on this screen, yet the edit still has to cancel at the relay; the count shows
    // it.
    const int cancels = relay.cancels;
    type(QStringLiteral("ai-input"), QStringLiteral("，上午"));
    EXPECT_GT(relay.cancels, cancels);
    ASSERT_TRUE(shown(QStringLiteral("ai-sponsored-info")));
    EXPECT_EQ(text(QStringLiteral("ai-sponsored-info")), stopped);
    // The outcome of the old request is still unknown, so the button that checks it must survive
    // the edit.
    EXPECT_TRUE(shown(QStringLiteral("ai-sponsored-check")));
}

// Text is typed before the button is checked, so it is the missing login and not an empty request
// that keeps sending disabled.
TEST_F(AiScreenTest, TheOfflineSpaceNeedsALoginForTheRelay)
{
    withRelay = false;
    show();
    EXPECT_TRUE(shown(QStringLiteral("ai-login-note")));
    EXPECT_FALSE(shown(QStringLiteral("ai-quota")));
    type(QStringLiteral("ai-input"), QStringLiteral("明天交报告"));
    EXPECT_FALSE(enabled(QStringLiteral("ai-generate")));
}

// Coming back shows the stored draft and nothing is sent; blanks alone never enable sending.
TEST_F(AiScreenTest, TheStoredDraftComesBackAndBlanksCannotBeSent)
{
    ownKey();
    show();
    type(QStringLiteral("ai-input"), QStringLiteral("   "));
    EXPECT_FALSE(enabled(QStringLiteral("ai-generate")));
    // flush() is awaited so that the stored draft is complete before it is read, and below before
    // the window goes.
    await(screen->inputs().flush());
    // Blanks are stored as typed and not trimmed; they just do not count as a request.
    EXPECT_EQ(screen->inputs().snapshot().input(), QStringLiteral("   "));
    type(QStringLiteral("ai-input"), QStringLiteral("下周一交报告"));
    await(screen->inputs().flush());
    window.reset();
    flushEvents();
    show();
    // The second text was added after the three blanks, so the restored draft begins with them.
    EXPECT_EQ(text(QStringLiteral("ai-input")), QStringLiteral("   下周一交报告"));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("ai-result-card")));
}

// Takes the same path as ASupplementIsSentWithTheOriginalRequest and saves a picture of each state
// on the way: idle, clarification and draft.
TEST_F(AiScreenTest, Screenshots)
{
    ownKey();
    answers = {kClarify, draftAnswer()};
    show();
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("idle"));
    sendRequest(QStringLiteral("交线代作业"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("clarification"));
    type(QStringLiteral("ai-supplement"), QStringLiteral("周五晚上十点"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-send-supplement")));
    settle();
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("draft"));
}

TEST_F(AiScreenTest, RelayScreenshots)
{
    // Without the hold the answer could arrive before the "generating" picture is taken.
    hold = std::make_shared<AsyncEvent>();
    show();
    type(QStringLiteral("ai-input"), QStringLiteral("明天交报告"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-generate")));
    flushEvents();
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("generating"));
    ASSERT_TRUE(clickByName(window.get(), QStringLiteral("ai-cancel")));
    settle();
    hold.reset();
    relay.answers.push_back(QStringLiteral("quota_exhausted"));
    // A fresh screen without a hold (and without the cancelled request's record) gives the refusal.
    window.reset();
    flushEvents();
    // With the record left in the store, the next screen would come up with a pending request, as
    // in EditingTheRequestStopsWaitingForAPendingRelayRequest, and not with a fresh one.
    keychain.items.clear();
    show();
    sendRequest(QStringLiteral("明天交报告"));
    saveScreenshots(*window, QStringLiteral("ai"), QStringLiteral("error"));
}

// Opens the settings from the header and waits for the dialog.
AiSettingsDialog* openSettings(QWidget* window)
{
    // A null result means that the header button could not be clicked, so callers assert on the
    // pointer before using it.
    if (!clickByName(window, QStringLiteral("ai-settings")))
        return nullptr;
    return waitForDialog<AiSettingsDialog>();
}

// Index 0 is the relay and index 1 the student's own key. The failing assertion leaves only this
// helper, not the test that called it.
void chooseMode(AiSettingsDialog* dialog, int index)
{
    auto* mode = findByName<QComboBox>(dialog, QStringLiteral("ai-service-mode"));
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand.
    Q_EMIT mode->activated(index);
}

// Walks one space through the whole life of a key: switch to the own key, refused entries, a saved
// key, back to the relay and again to the key, then its removal. The keychain's items are checked
// along the way.
TEST_F(AiScreenTest, SettingsSwitchTheModeAndKeepTheKeyOnlyInTheSecureStore)
{
    show();
    EXPECT_EQ(text(QStringLiteral("ai-mode-title")), QStringLiteral("DeepSeek Flash · Velorin 赠送 AI"));
    AiSettingsDialog* dialog = openSettings(window.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(findByName(dialog, QStringLiteral("ai-settings-done"))->isVisibleTo(dialog));
    // The key field exists in relay mode too but is hidden, so the lookup succeeds and visibility
    // is what has to be checked.
    EXPECT_FALSE(findByName(dialog, QStringLiteral("ai-api-key"))->isVisibleTo(dialog));
    saveDialogScreenshots(*window, *dialog, QStringLiteral("ai"), QStringLiteral("settings-sponsored"));

    chooseMode(dialog, 1);
    settle();
    EXPECT_EQ(screen->assistant().mode(), AiServiceMode::ownKey);
    // The mode lies beside the relay's record, under the same key with ".mode" added.
    EXPECT_EQ(keychain.items.value(SecureSponsoredAiStore(keychain, *zone, kScope).key() + QStringLiteral(".mode")),
              QStringLiteral("ownKey"));
    auto* key = findByName<QLineEdit>(dialog, QStringLiteral("ai-api-key"));
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(key->isVisibleTo(dialog));
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->accessibleName(), QStringLiteral("API Key"));
    // There is no key yet, so there is nothing to remove.
    EXPECT_FALSE(findByName(dialog, QStringLiteral("ai-remove-key"))->isVisibleTo(dialog));
    saveDialogScreenshots(*window, *dialog, QStringLiteral("ai"), QStringLiteral("settings-own-key"));

    const QString keyItem = SecureAiKeyStore(keychain, kScope).key();
    // Nothing typed, an entry without blanks that is still incomplete, and two entries of 14
    // characters with a space or a tab inside. They share one error sentence.
    const struct {
        const char* typed;
        bool accepted;
    } keys[] = {{"", false}, {"sk-12345", false}, {"sk-123 4567890", false}, {"sk-1234\t567890", false}};
    for (const auto& attempt : keys) {
        SCOPED_TRACE(attempt.typed);
        key->setText(QString::fromUtf8(attempt.typed));
        ASSERT_TRUE(clickByName(dialog, QStringLiteral("ai-save-key")));
        settle();
        EXPECT_EQ(text(QStringLiteral("ai-mode-title")), QStringLiteral("尚未配置 DeepSeek API Key"));
        EXPECT_EQ(qobject_cast<QLabel*>(findByName(dialog, QStringLiteral("ai-settings-error")))->text(),
                  QStringLiteral("请填写完整 API Key，不要包含空格或换行。"));
        // A refused entry must be stopped before the secure store is written.
        EXPECT_FALSE(keychain.items.contains(keyItem));
    }
    QPointer<QWidget> guard(dialog);
    // Blanks around the key are trimmed, unlike blanks inside it: 23 typed characters become the
    // 19 of "sk-0123456789abcdef".
    key->setText(QStringLiteral("  sk-0123456789abcdef  "));
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("ai-save-key")));
    // A good key closes the dialog, whereas the refusals above left it open with the same field.
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    EXPECT_EQ(keychain.items.value(keyItem), QStringLiteral("sk-0123456789abcdef"));
    EXPECT_EQ(text(QStringLiteral("ai-mode-title")), QStringLiteral("DeepSeek Flash · 已配置 API Key"));
    EXPECT_EQ(text(QStringLiteral("ai-info")), QStringLiteral("API Key 已保存在系统安全存储中。"));

    // The key is never shown again; back to the relay and again to the key, it is still there.
    dialog = openSettings(window.get());
    ASSERT_NE(dialog, nullptr);
    // The earlier field belonged to the closed dialog, so it has to be looked up again in the new
    // one.
    key = findByName<QLineEdit>(dialog, QStringLiteral("ai-api-key"));
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_EQ(key->accessibleName(), QStringLiteral("替换 API Key（已有密钥不回显）"));
    chooseMode(dialog, 0);
    settle();
    EXPECT_EQ(screen->assistant().mode(), AiServiceMode::sponsored);
    // Changing the mode is not a removal: the key stays stored while the relay is in use.
    EXPECT_TRUE(keychain.items.contains(keyItem));
    chooseMode(dialog, 1);
    settle();
    EXPECT_TRUE(screen->assistant().hasKey());
    guard = dialog;
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("ai-remove-key")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    EXPECT_FALSE(keychain.items.contains(keyItem));
    EXPECT_EQ(text(QStringLiteral("ai-info")), QStringLiteral("已移除此空间在本机保存的 API Key。"));
    EXPECT_TRUE(shown(QStringLiteral("ai-configure-key")));
}

TEST_F(AiScreenTest, AKeyStoreFailureIsShownAndNothingIsWrittenElsewhere)
{
    ownKey();
    show();
    // Set after ownKey(), so the old key is already in the store and it is the replacement that
    // fails.
    keychain.failWrites = true;
    AiSettingsDialog* dialog = openSettings(window.get());
    ASSERT_NE(dialog, nullptr);
    findByName<QLineEdit>(dialog, QStringLiteral("ai-api-key"))->setText(QStringLiteral("sk-0123456789abcdef"));
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("ai-save-key")));
    settle();
    // The dialog stays open on a failure, so the student can read the sentence and try again.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(qobject_cast<QLabel*>(findByName(dialog, QStringLiteral("ai-settings-error")))->text(),
              QStringLiteral("系统安全存储操作失败，请重试；未使用明文文件保存密钥。"));
    // The old key must survive a failed replacement unchanged.
    EXPECT_EQ(keychain.items.value(SecureAiKeyStore(keychain, kScope).key()), QStringLiteral("sk-test-key"));
    QPointer<QWidget> guard(dialog);
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("ai-settings-cancel")));
    ASSERT_TRUE(waitUntilClosed(guard));
}

// The real Secret Service on the test's private bus: the key is found there and in no file.
TEST_F(AiScreenTest, TheKeyGoesToTheKeychainAndIntoNoFile)
{
    // An empty string means that the service is running; otherwise it holds the reason, which
    // becomes the skip message.
    const QString why = ensureSecretService();
    if (!why.isEmpty())
        GTEST_SKIP() << "no Secret Service: " << why.toStdString();
    KeychainSecureStore real;
    // The screen takes its store when it is shown, so the pointer is changed before show().
    store = &real;
    // A random scope keeps this run's entries apart from others in the same service.
    scope = QUuid::createUuid().toString(QUuid::WithoutBraces);
    withRelay = false;
    show();
    AiSettingsDialog* dialog = openSettings(window.get());
    ASSERT_NE(dialog, nullptr);
    chooseMode(dialog, 1);
    settle();
    // A random key cannot turn up in a file by chance or from an earlier run, so a hit in the
    // search below means that this run wrote it.
    const QString secret = QStringLiteral("sk-") + QUuid::createUuid().toString(QUuid::Id128);
    findByName<QLineEdit>(dialog, QStringLiteral("ai-api-key"))->setText(secret);
    QPointer<QWidget> guard(dialog);
    ASSERT_TRUE(clickByName(dialog, QStringLiteral("ai-save-key")));
    ASSERT_TRUE(waitUntilClosed(guard));
    settle();
    // Read through a new store object, so the value comes from the service and not from the
    // screen's memory.
    EXPECT_EQ(await(SecureAiKeyStore(real, scope).read()), secret);
    const QByteArray needle = secret.toUtf8();
    for (const QString& folder : {QDir::homePath(), qEnvironmentVariable("XDG_RUNTIME_DIR")}) {
        if (folder.isEmpty())
            continue;
        // Hidden files are included, as settings and caches often have such names. Symbolic links
        // to folders are not followed, so the walk cannot run in circles.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) {
                EXPECT_FALSE(file.readAll().contains(needle)) << qPrintable(file.fileName());
            }
        }
    }
    // The window must go first: it uses the local store, which is destroyed when this function
    // returns, before the fixture's members are.
    window.reset();
    flushEvents();
    // The service keeps its entries after the window is gone, so the key is removed and the mode
    // set back by hand.
    await(SecureAiKeyStore(real, scope).remove());
    await(SecureSponsoredAiStore(real, *zone, scope).writeMode(AiServiceMode::sponsored));
}

} // namespace
