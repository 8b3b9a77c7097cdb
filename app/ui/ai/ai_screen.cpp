/*
 * Builds the AI assistant page and keeps it in step with its controllers. The constructor creates
 * the controllers and the fixed widgets once; after that, each controller's changed signal leads
 * to rebuild(), which reads the current state again and updates the page. A request goes from the
 * input field through send() to the turn controller, and the resulting proposal is shown by
 * buildResult() as a question, a draft or a panel. A finished save comes back through tasksSaved()
 * or knowledgeSaved(), which end the turn and empty the fields. Waiting work runs in coroutines
 * that hold the screen by QPointer and test it after a wait before using it again.
 */
#include "ui/ai/ai_screen.h"

#include "ui/ai/ai_panels.h"
#include "ui/ai/ai_settings_dialog.h"
#include "ui/ai/ai_widgets.h"

#include "application/academic/academic_controller.h"
#include "application/ai/ai_input_controller.h"
#include "application/ai/ai_task_controller.h"
#include "application/ai/deep_seek_task_gateway.h"
#include "application/ai/secure_sponsored_ai_store.h"
#include "application/ai/sponsored_ai_controller.h"
#include "application/ai/sponsored_ai_gateway.h"
#include "application/reminders/reminder_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/ai/ai_input_snapshot.h"
#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "ui/look/theme.h"
#include "ui/tasks/task_editor.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/scroll_reveal.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The theme sizes fonts in pixels; scales whichever size the font has.
void scaleFont(QFont& font, qreal factor)
{
    // A QFont holds its size either in pixels or in points and reports -1 for the other, so one
    // branch applies. With factor 1.5, a 14 pixel font becomes 21 pixels; the pixel size is
    // rounded because QFont takes it as an integer.
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
}

// Longest request in characters as perceived() counts them. The supplement's room is worked out
// from the same figure, so that request and supplement still fit together.
constexpr int kInputLimit = 2000;
// Characters kept free when a supplement is joined to the request: a request of 100 leaves 2000 -
// 7 - 100 = 1893 for the supplement.
constexpr int kJoinLength = 7;

void setError(QLabel* label)
{
    theme::setTextRole(label, theme::TextRole::Error);
}

// Counts user-perceived characters for the field limit (a pair of surrogates is one).
int perceived(const QString& text)
{
    // Counts code points: the letter "a" followed by one emoji outside the basic plane has size()
    // 3 but counts as 2. A surrogate without its partner counts as one, and combining marks count
    // separately.
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Cuts text after limit user-perceived characters.
QString cut(const QString& text, int limit)
{
    // The limit is tested before a character is taken, and a pair is taken in one step, so the cut
    // cannot fall inside a pair. For "a", an emoji pair and "b" with limit 2, the loop stops at
    // index 3 and returns the first three units. A text that ends exactly at the limit is returned
    // whole.
    int count = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (count == limit)
            return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return text;
}

// A multi-line field whose text never passes limit characters.
void keepWithin(QPlainTextEdit* field, const std::function<int()>& limit)
{
    // The limit is a function, asked again on each edit, because the supplement's limit shrinks as
    // the request grows. The handler must be connected before other textChanged handlers of the
    // same field: Qt calls them in connection order, so the later ones then read the text already
    // cut.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, limit] {
        const QString text = field->toPlainText();
        const int max = limit();
        if (perceived(text) <= max)
            return;
        // Without the blocker, setPlainText() would emit textChanged again from inside this
        // handler. The handlers connected after this one still run for the original edit.
        const QSignalBlocker blocker(field);
        // Replacing the whole text resets the cursor and the undo history, so the cursor is put
        // back at the end, where typing usually continues. A cut made in the middle of the text
        // also leaves the cursor at the end.
        field->setPlainText(cut(text, max));
        field->moveCursor(QTextCursor::End);
    });
}

QString localTime(const DeviceZone& zone, std::optional<qint64> instant)
{
    // A missing time gets its own wording, so callers can pass optional times straight from a
    // draft or a task without testing them first.
    if (!instant)
        return QStringLiteral("未设置");
    return formatDate(zone.local(*instant));
}

} // namespace

// The order of the steps matters: connectActions() and rebuild() dereference the controllers and
// the widgets, so both must exist by then. reminders_ is read from the member environment_, not
// from the parameter, which has been moved from; members are initialised in declaration order, so
// environment_ has to be declared before reminders_ in the class.
AiScreen::AiScreen(TaskController& tasks, AcademicController& academic, AiScreenEnvironment environment,
                   QWidget* parent)
    : QWidget(parent)
    , tasks_(&tasks)
    , academic_(&academic)
    , environment_(std::move(environment))
    , reminders_(environment_.reminders)
{
    setObjectName(QStringLiteral("home-section-ai"));
    // These five services are required, and the check exists only in builds with assertions
    // enabled. The reminder controller, the provider address and the relay factory may be absent
    // and are tested where they are used.
    Q_ASSERT(environment_.secureStore && environment_.clock && environment_.zone && environment_.timers
             && environment_.ids);

    createControllers();
    QWidget* column = buildFrame();
    // The cast is unchecked and relies on buildFrame() giving the column a QVBoxLayout; change
    // both together.
    auto* list = static_cast<QVBoxLayout*>(column->layout());
    buildHeader(column, list);
    buildRequest(column, list);
    buildNotices(column, list);
    buildResultArea(column, list);
    connectActions();

    // This first pass hides the cards, notes and buttons that have nothing to show yet. start()
    // then loads the stored data; its task is not kept, since a QCoro task begins running when it
    // is called and goes on by itself after the first wait.
    rebuild();
    start(this);
}

// The order follows the dependencies: sponsored_ receives the raw relay_ pointer, and ai_ receives
// *provider_ and *sponsored_, so each must be created before the object that takes it. The relay,
// key and input stores share one SecureStore and are given the same storageScope.
void AiScreen::createControllers()
{
    // Wiring, in the documented order: the turn controller first, then the inputs.
    SecureStore& store = *environment_.secureStore;
    // An empty base address picks the gateway constructor that takes no address, so the gateway
    // decides on its own.
    provider_ = environment_.providerBaseUrl.isEmpty()
        ? std::make_unique<DeepSeekTaskGateway>(*environment_.zone)
        : std::make_unique<DeepSeekTaskGateway>(*environment_.zone, environment_.providerBaseUrl);
    SecureSponsoredAiStore relayStore(store, *environment_.zone, environment_.storageScope);
    // Without a factory, and equally when the factory throws a VelorinError, relay_ stays null and
    // the page still opens. The difference is gatewayProblem_, which the mode card shows as the
    // reason. Other exception types are not caught here and leave the constructor.
    if (environment_.sponsoredGatewayFactory) {
        try {
            relay_ = environment_.sponsoredGatewayFactory();
        } catch (const VelorinError& error) {
            // The sign-in changed under the open space: treated as a space without relay.
            gatewayProblem_ = QString::fromUtf8(error.what());
        }
    }
    sponsored_ = std::make_unique<SponsoredAiController>(relay_.get(), relayStore, *environment_.zone,
                                                         *environment_.ids, *environment_.timers);
    ai_ = std::make_unique<AiTaskController>(*academic_, *provider_, SecureAiKeyStore(store, environment_.storageScope),
                                             *sponsored_, *environment_.clock, *environment_.zone);
    inputs_ = std::make_unique<AiInputController>(SecureAiInputStore(store, environment_.storageScope),
                                                  *environment_.clock, *environment_.timers);
}

// The scrolling list of limited width, centred, and the keyboard bar below it; returns the
// list's column.
QWidget* AiScreen::buildFrame()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ai-scroll"));
    // The page follows the width of the viewport. As the horizontal scroll bar is switched off,
    // content that cannot shrink or wrap would be cut off at the side.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    // The keyboard bar: below the list, only while a text field of the assistant has the focus.
    keyboardBar_ = new QWidget(this);
    auto* barRow = new QHBoxLayout(keyboardBar_);
    barRow->setContentsMargins(16, 4, 16, 8);
    // The same 840 pixel limit and 16 pixel side margins as the list are used, so that the button
    // lines up with the list's right edge.
    auto* barColumn = new QWidget(keyboardBar_);
    barColumn->setMaximumWidth(840);
    auto* barLayout = new QHBoxLayout(barColumn);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addStretch(1);
    auto* dismiss = aiui::button(QStringLiteral("ai-dismiss-keyboard"), QStringLiteral("收起键盘"), barColumn);
    // Pressing it must not take the focus itself: it removes the focus from the fields.
    dismiss->setFocusPolicy(Qt::NoFocus);
    barLayout->addWidget(dismiss);
    barRow->addWidget(barColumn);
    outer->addWidget(keyboardBar_);
    keyboardBar_->hide();
    // Since the button takes no focus, the field still has it when the click arrives and can be
    // found through focusWidget(). Clearing the focus already hides the bar through focusChanged;
    // the explicit hide() covers the case where no text field holds the focus.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        if (QWidget* focused = QApplication::focusWidget(); focused && isTextField(focused))
            focused->clearFocus();
        keyboardBar_->hide();
    });
    // The signal reports focus changes of the whole application, so isTextField() has to sort out
    // the fields that matter here. When the focus leaves the application, now is null and the bar
    // is hidden.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keyboardBar_->setVisible(now && isTextField(now)); });

    // Created without a parent; scroll_->setWidget() takes ownership at the end. The page already
    // has its layout by then, which QScrollArea needs in order to show it. The column inside is
    // still empty and is filled by the build methods that the constructor calls next.
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* column = new QWidget(page);
    // No alignment is given, so the layout centres the column in the space left over once it has
    // reached its maximum width. In a window 1000 pixels wide, the margins leave 968, and about 64
    // stay free on each side.
    column->setMaximumWidth(840);
    centre->addWidget(column);
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);
    scroll_->setWidget(page);
    return column;
}

// The header, the outcome cards of the last save, the introduction and the mode card.
void AiScreen::buildHeader(QWidget* column, QVBoxLayout* list)
{
    // 1. Header.
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("AI 任务助手"), column);
    title->setObjectName(QStringLiteral("ai-title"));
    QFont big = title->font();
    scaleFont(big, 1.5);
    big.setBold(true);
    title->setFont(big);
    header->addWidget(title, 1);
    settings_ = aiui::button(QStringLiteral("ai-settings"), QStringLiteral("设置"), column);
    settings_->setToolTip(QStringLiteral("AI 设置"));
    settings_->setAccessibleName(QStringLiteral("AI 设置"));
    header->addWidget(settings_);
    list->addLayout(header);

    // 2. Outcome card of the last save.
    auto* outcome = new Card(column);
    outcome->setObjectName(QStringLiteral("ai-tasks-created"));
    // Marked in the primary colour like every success card of the assistant.
    theme::setPanelKind(outcome, theme::PanelKind::ChosenCard);
    outcome->setAccessibleName(QStringLiteral("已新建任务"));
    // The card itself is permanent; rebuildOutcome() shows or hides it and replaces what lies in
    // outcomeLayout_.
    outcomeCard_ = outcome;
    outcomeLayout_ = outcome->contentLayout();
    list->addWidget(outcome);
    // An empty host, unlike the card above: rebuildKnowledge() puts a complete new card in it for
    // each saved knowledge point.
    knowledgeBox_ = new QWidget(column);
    knowledgeLayout_ = new QVBoxLayout(knowledgeBox_);
    knowledgeLayout_->setContentsMargins(0, 0, 0, 0);
    list->addWidget(knowledgeBox_);

    // 3. Introduction and examples.
    list->addWidget(
        aiui::text(QStringLiteral("ai-intro"), column,
                   QStringLiteral("用自然语言创建、查找或修改任务，也可新建知识点、查询知识点并修改复习状态。"
                                  "所有更改先核对，再确认保存。")));
    auto* examples = new CollapsibleSection(QStringLiteral("可以怎样问？"), false, column);
    examples->setObjectName(QStringLiteral("ai-examples"));
    examples->contentLayout()->addWidget(
        aiui::text(QStringLiteral("ai-example-1"), examples,
                   QStringLiteral("例如：明天下午3点到4点阅读论文；查一下本周待办；把拿作业标为已完成。")));
    examples->contentLayout()->addWidget(aiui::text(
        QStringLiteral("ai-example-2"), examples,
        QStringLiteral(
            "也支持下周第一次或最后一次课前／课后安排任务。试试“为昨天的微积分课新建知识点：连续函数的性质”，"
            "核对本机课程和课次后保存。多条新任务最多 10 条，可逐条调整后确认。"
            "当前不支持删除、批量修改已有任务或周期安排。")));
    list->addWidget(examples);

    // 5. Mode card.
    auto* mode = new Card(column);
    mode->setObjectName(QStringLiteral("ai-mode-card"));
    // This frame stays while its contents do not: rebuildModeCard() empties and refills
    // modeLayout_ on each rebuild(), so no pointer to a widget inside it may be kept.
    modeCard_ = mode;
    modeLayout_ = mode->contentLayout();
    list->addWidget(mode);
}

// The request field with its counter, and the action row.
void AiScreen::buildRequest(QWidget* column, QVBoxLayout* list)
{
    // 6. Request field.
    auto* anchor = new QWidget(column);
    anchor->setObjectName(QStringLiteral("ai-input-anchor"));
    anchor->setFixedHeight(0);
    list->addWidget(anchor);
    auto* inputLabel = new QLabel(QStringLiteral("想安排什么？"), column);
    list->addWidget(inputLabel);
    input_ = new QPlainTextEdit(column);
    input_->setObjectName(QStringLiteral("ai-input"));
    input_->setAccessibleName(QStringLiteral("想安排什么？"));
    // Tab moves on to the next control instead of inserting a tab character, which keeps the page
    // usable from the keyboard.
    input_->setTabChangesFocus(true);
    // The height follows the font: with a line spacing of 20 pixels, the field is between 76 and
    // 156 pixels high, which is three to seven lines plus 16 pixels. Longer text scrolls inside
    // the field.
    const int line = input_->fontMetrics().lineSpacing();
    input_->setMinimumHeight(line * 3 + 16);
    input_->setMaximumHeight(line * 7 + 16);
    inputLabel->setBuddy(input_);
    // Has to stay ahead of connectActions(), which connects onInputEdited() to the same signal. In
    // this order the draft that gets stored and the counter see the text after it was cut.
    keepWithin(input_, [] { return kInputLimit; });
    list->addWidget(input_);
    counter_ = new QLabel(column);
    counter_->setObjectName(QStringLiteral("ai-input-counter"));
    counter_->setAlignment(Qt::AlignRight);
    list->addWidget(counter_);

    // 7. Action row; it wraps in a narrow window ("正在生成…" is wider than "发送").
    auto* actionRow = new QWidget(column);
    auto* actions = new FlowLayout(8, 8, actionRow);
    generate_ = aiui::button(QStringLiteral("ai-generate"), QStringLiteral("发送"), actionRow);
    generate_->setDefault(false);
    generate_->setAutoDefault(false);
    recent_ = aiui::button(QStringLiteral("ai-recent-inputs"), QStringLiteral("最近输入"), actionRow);
    clear_ = aiui::button(QStringLiteral("ai-clear-input"), QStringLiteral("清空输入"), actionRow);
    cancel_ = aiui::button(QStringLiteral("ai-cancel"), QStringLiteral("取消请求"), actionRow);
    actions->addWidget(generate_);
    actions->addWidget(recent_);
    actions->addWidget(clear_);
    actions->addWidget(cancel_);
    list->addWidget(actionRow);
}

// The waiting note, the trouble with the stored inputs, the error block and the information.
void AiScreen::buildNotices(QWidget* column, QVBoxLayout* list)
{
    // 8. Waiting note.
    waiting_ = aiui::text(QStringLiteral("ai-waiting"), column,
                          QStringLiteral("取消等待或离开此页不会创建任务；生成可能仍在继续并计算用量。"
                                         "赠送 AI 可凭原请求查询结果，不自动重新生成。"));
    list->addWidget(waiting_);

    // 9. Secure-store trouble with the draft and history.
    inputMessage_ = new QWidget(column);
    auto* messageLayout = new QVBoxLayout(inputMessage_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    inputMessageText_ = aiui::text(QStringLiteral("ai-input-message"), inputMessage_);
    retryInput_ = aiui::button(QStringLiteral("ai-retry-input"), QStringLiteral("重试保存输入记录"), inputMessage_);
    messageLayout->addWidget(inputMessageText_);
    messageLayout->addWidget(retryInput_, 0, Qt::AlignLeft);
    list->addWidget(inputMessage_);

    // 10. Error block.
    auto* errorCard = new Card(column);
    errorCard->setObjectName(QStringLiteral("ai-error-block"));
    errorBlock_ = errorCard;
    auto* errorHeading = new QLabel(QStringLiteral("这次请求未完成"), errorCard);
    QFont bold = errorHeading->font();
    bold.setBold(true);
    errorHeading->setFont(bold);
    errorCard->contentLayout()->addWidget(errorHeading);
    errorText_ = aiui::text(QStringLiteral("ai-error"), errorCard);
    setError(errorText_);
    errorCard->contentLayout()->addWidget(errorText_);
    auto* errorActions = new QHBoxLayout;
    editDescription_ = aiui::button(QStringLiteral("ai-edit-description"), QStringLiteral("修改描述"), errorCard);
    // Runs the same send() as the main button. When a sponsored request is still pending,
    // rebuild() renames this button, because the click then asks for that request's result.
    retrySend_ = aiui::button(QStringLiteral("ai-retry-send"), QStringLiteral("重试发送"), errorCard);
    errorActions->addWidget(editDescription_);
    errorActions->addWidget(retrySend_);
    errorActions->addStretch(1);
    errorCard->contentLayout()->addLayout(errorActions);
    list->addWidget(errorCard);

    // 11. Information.
    info_ = aiui::text(QStringLiteral("ai-info"), column);
    list->addWidget(info_);
}

// The result card and the closing note.
void AiScreen::buildResultArea(QWidget* column, QVBoxLayout* list)
{
    // 12. Result card.
    auto* result = new Card(column);
    result->setObjectName(QStringLiteral("ai-result-card"));
    resultCard_ = result;
    resultLayout_ = result->contentLayout();
    list->addWidget(result);

    // 13. Closing note.
    auto* closing = aiui::text(QStringLiteral("ai-closing-note"), column,
                               QStringLiteral("当前输入和最近 10 条发送记录保存在本机安全存储，按空间隔离，可清空。"
                                              "离开此页清除草稿和查询结果，返回后不会自动发送或保存。"
                                              "输入记录、API Key 和模式不参与云同步或 ZIP 备份。"));
    theme::setTextRole(closing, theme::TextRole::Hint);
    list->addWidget(closing);
    // The stretch takes up spare height, so a short page stays at the top instead of spreading its
    // cards over the window.
    list->addStretch(1);
}

// Connects the permanent widgets and the controllers. Buttons inside the mode card, the result
// card and the outcome cards are created anew and are therefore connected where they are built.
void AiScreen::connectActions()
{
    connect(input_, &QPlainTextEdit::textChanged, this, &AiScreen::onInputEdited);
    connect(generate_, &QPushButton::clicked, this, &AiScreen::send);
    connect(clear_, &QPushButton::clicked, this, [this] { replaceInput(QString()); });
    // Cancelling, discarding a draft and asking on after a save all end the turn through the same
    // clear(). The request text stays in the field.
    connect(cancel_, &QPushButton::clicked, this, [this] { ai_->clear(); });
    connect(editDescription_, &QPushButton::clicked, this, &AiScreen::editInput);
    connect(retrySend_, &QPushButton::clicked, this, &AiScreen::send);
    connect(recent_, &QPushButton::clicked, this, [this] { recentInputs(this); });
    connect(settings_, &QPushButton::clicked, this, [this] { openSettings(this); });
    connect(retryInput_, &QPushButton::clicked, this, [this] {
        // The coroutine is a lambda without captures, and the screen is passed as a parameter.
        // Parameters are copied into the coroutine frame, whereas captures live in the lambda
        // object, which is destroyed at the end of this statement while the coroutine may still be
        // waiting.
        QPointer<AiScreen> self(this);
        [](QPointer<AiScreen> self) -> QCoro::Task<> {
            auto init = self->inputs_->initialize();
            co_await init;
            if (!self)
                co_return;
            // Text the user has typed since the page opened wins over the stored draft. The signal
            // is blocked because onInputEdited() would take the loaded text for an edit, end the
            // current turn and set inputTouched_.
            if (!self->inputTouched_) {
                const QSignalBlocker blocker(self->input_);
                self->input_->setPlainText(self->inputs_->snapshot().input());
            }
            auto flush = self->inputs_->flush();
            co_await flush;
            if (self)
                self->rebuild();
        }(self);
    });

    // One user action can raise several of these signals, so rebuild() may run many times in a
    // row. The result, outcome and knowledge parts compare their content with what they already
    // show before they build anything.
    connect(ai_.get(), &AiTaskController::changed, this, &AiScreen::rebuild);
    connect(sponsored_.get(), &SponsoredAiController::changed, this, &AiScreen::rebuild);
    connect(inputs_.get(), &AiInputController::changed, this, &AiScreen::rebuild);
    connect(tasks_.data(), &TaskController::changed, this, &AiScreen::rebuild);
    connect(academic_.data(), &AcademicController::changed, this, &AiScreen::rebuild);
    if (reminders_)
        connect(reminders_, &ReminderController::changed, this, &AiScreen::rebuild);
    // Leaving the foreground writes the draft out, and coming back checks the clock; see
    // applicationStateChanged().
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &AiScreen::applicationStateChanged);
}

// Signals are cut before dispose(), so that a change reported during it cannot start a rebuild.
// The application's signals are cut as well: child widgets are deleted later, in ~QWidget, and a
// focus change at that point would reach isTextField() after this class's members are gone. tasks_
// and academic_ are not owned here and may have been destroyed earlier, hence the tests.
AiScreen::~AiScreen()
{
    // Nothing rebuilds a screen that is going away.
    ai_->disconnect(this);
    sponsored_->disconnect(this);
    inputs_->disconnect(this);
    if (tasks_)
        tasks_->disconnect(this);
    if (academic_)
        academic_->disconnect(this);
    if (reminders_)
        reminders_->disconnect(this);
    disconnect(qApp, nullptr, this, nullptr);
    // Pending draft and history writes are still issued; a running request is cancelled.
    inputs_->dispose();
    ai_->dispose();
}

bool AiScreen::occupied() const
{
    // Both controllers are asked, because a quota refresh is started on sponsored_ directly,
    // without passing through ai_.
    return ai_->busy() || sponsored_->busy();
}

QCoro::Task<> AiScreen::start(QPointer<AiScreen> self)
{
    // Both loads are started before the first wait, so they run side by side. The inputs are
    // awaited first, which lets the stored draft appear without waiting for the AI configuration.
    auto inputs = self->inputs_->initialize();
    auto ai = self->ai_->initialize();
    co_await inputs;
    // A draft that arrives late must not overwrite what the user has typed meanwhile. As the
    // signal is blocked here, the counter and the buttons would not notice the new text, so
    // rebuild() is called explicitly.
    if (self && !self->inputTouched_) {
        const QSignalBlocker blocker(self->input_);
        self->input_->setPlainText(self->inputs_->snapshot().input());
        self->input_->moveCursor(QTextCursor::End);
        self->rebuild();
    }
    if (!self)
        co_return;
    co_await ai;
    if (self)
        self->rebuild();
}

void AiScreen::onInputEdited()
{
    // replaceInput() and clearInput() set this flag and do the remembering and rebuilding
    // themselves. It matters most for clearInput(), which runs right after a successful save:
    // going on here would call ai_->clear() and end the turn whose outcome is about to be shown.
    if (applying_)
        return;
    // A proposal answers the text it was made from, so any edit of the request ends the turn.
    // supplement_ is tested after this call on purpose: clear() can lead through rebuild() to
    // buildResult(), which sets the pointer to null.
    ai_->clear();
    if (supplement_) {
        const QSignalBlocker blocker(supplement_);
        supplement_->clear();
    }
    rememberInput();
    rebuild();
}

void AiScreen::rememberInput()
{
    // Set on every path, even when the fields have just been emptied, so that a stored draft still
    // being loaded cannot bring old text back.
    inputTouched_ = true;
    const QString request = input_->toPlainText();
    const QString supplement = supplement_ ? supplement_->toPlainText() : QString();
    // Both fields empty means there is no draft left, so the stored one is removed rather than
    // replaced by an empty text.
    if (request.isEmpty() && supplement.isEmpty()) {
        inputs_->clearCurrent();
        inputError_.reset();
        return;
    }
    // Request and supplement are stored as one joined text, so a restored draft holds both
    // although the question is gone by then. If they cannot be joined, this edit is not stored,
    // and the message appears below the supplement field. A supplement of blanks counts as none,
    // and the request is stored alone.
    if (!supplement.trimmed().isEmpty()) {
        try {
            inputs_->edit(AiFollowUp::compose(request, supplement));
            inputError_.reset();
        } catch (const FormatError& error) {
            inputError_ = QString::fromUtf8(error.what());
        }
        return;
    }
    inputs_->edit(request);
    inputError_.reset();
}

// Puts a complete new text in place: a recent input, a request joined with its supplement, or
// nothing for the clear button. The running turn ends first, because its proposal belongs to the
// old text.
void AiScreen::replaceInput(const QString& text)
{
    ai_->clear();
    if (supplement_) {
        const QSignalBlocker blocker(supplement_);
        supplement_->clear();
    }
    // A flag is used here instead of a signal blocker, because textChanged must still reach the
    // handler from keepWithin(), which cuts a text that is too long. onInputEdited() then returns
    // at once, and the two calls below do its work a single time.
    applying_ = true;
    input_->setPlainText(text);
    input_->moveCursor(QTextCursor::End);
    applying_ = false;
    rememberInput();
    rebuild();
}

// Differs from replaceInput() with an empty text in one point: it leaves ai_ alone. Its callers
// have just finished or cleared the turn, and after a save the saved tasks or the knowledge point
// must remain for the outcome cards. With both fields empty, rememberInput() also removes the
// stored draft.
void AiScreen::clearInput()
{
    if (supplement_) {
        const QSignalBlocker blocker(supplement_);
        supplement_->clear();
    }
    applying_ = true;
    input_->clear();
    applying_ = false;
    rememberInput();
    rebuild();
}

void AiScreen::editInput()
{
    // The view jumps to the top at once; focus and fine positioning follow in the next turn of the
    // event loop, after the click handler and its rebuild have finished. The margin keeps a tenth
    // of the viewport free around the field, 60 pixels for a height of 600.
    scroll_->verticalScrollBar()->setValue(0);
    QPointer<AiScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->input_->setFocus(Qt::OtherFocusReason);
        self->scroll_->ensureWidgetVisible(self->input_, 0, self->scroll_->viewport()->height() / 10);
    });
}

void AiScreen::send()
{
    if (!ai_->canGenerate() || reviewing_)
        return;
    // sendSupplement() joins the two texts, empties the supplement and calls send() again. On that
    // second call the supplement is empty or gone, so the detour is taken once at most.
    if (supplement_ && !supplement_->toPlainText().trimmed().isEmpty()) {
        sendSupplement();
        return;
    }
    // Giving up the focus also hides the keyboard bar, through the focusChanged connection.
    input_->clearFocus();
    if (supplement_)
        supplement_->clearFocus();
    const QString request = input_->toPlainText();
    const QString trimmed = request.trimmed();
    // With a sponsored request still pending, sending means fetching its result, so the text is
    // not entered in the history as a new request. Blank or overlong text is not recorded either,
    // but it is still passed on, and the turn controller decides what to do with it.
    const bool readBack = ai_->mode() == AiServiceMode::sponsored && sponsored_->pending().has_value();
    if (!readBack && !trimmed.isEmpty() && trimmed.size() <= kInputLimit)
        inputs_->recordSent(request);
    generate(this, request);
}

// The text is taken by value because the coroutine outlives the caller's local string. The screen
// may be closed while the answer is on its way, so it is tested before the final rebuild.
QCoro::Task<> AiScreen::generate(QPointer<AiScreen> self, QString text)
{
    auto turn = self->ai_->generate(std::move(text));
    co_await turn;
    if (self)
        self->rebuild();
}

void AiScreen::sendSupplement()
{
    if (!ai_->canGenerate() || reviewing_ || !supplement_)
        return;
    QString joined;
    try {
        // The joined text has to be made before replaceInput(), which ends the turn and empties
        // the supplement. If the two cannot be joined, nothing is sent and both fields keep their
        // text.
        joined = AiFollowUp::compose(input_->toPlainText(), supplement_->toPlainText());
    } catch (const FormatError& error) {
        inputError_ = QString::fromUtf8(error.what());
        rebuild();
        return;
    }
    replaceInput(joined);
    send();
}

namespace {

// The last texts sent in this space; a row closes the dialog with its text, nothing is sent.
class RecentInputsDialog : public QDialog {
public:
    // The widgets used by rebuild() must exist before its first call at the end. Deleting an entry
    // or clearing the history changes the controller, whose signal then refreshes the list while
    // the dialog stays open.
    RecentInputsDialog(AiInputController& inputs, const DeviceZone& zone, QWidget* parent)
        : QDialog(parent), inputs_(&inputs), zone_(zone)
    {
        setObjectName(QStringLiteral("ai-recent-dialog"));
        setWindowTitle(QStringLiteral("最近输入"));
        setAccessibleName(QStringLiteral("最近输入"));
        resize(520, 480);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(
            aiui::text(QStringLiteral("ai-recent-note"), this,
                       QStringLiteral("仅保留当前空间在本机最近 10 条发送记录。选择后可编辑，不会自动发送；"
                                      "“明天”等时间按再次发送当天理解。")));
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* body = new QWidget;
        rows_ = new QVBoxLayout(body);
        rows_->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(body);
        layout->addWidget(scroll, 1);
        message_ = aiui::text(QStringLiteral("ai-recent-message"), this);
        setError(message_);
        layout->addWidget(message_);
        auto* actions = new QHBoxLayout;
        clearAll_ = aiui::button(QStringLiteral("ai-recent-clear"), QStringLiteral("清空记录"), this);
        auto* close = aiui::button(QStringLiteral("ai-recent-close"), QStringLiteral("关闭"), this);
        theme::setButtonKind(clearAll_, theme::ButtonKind::Text);
        theme::setButtonKind(close, theme::ButtonKind::Text);
        actions->addWidget(clearAll_);
        actions->addStretch(1);
        actions->addWidget(close);
        layout->addLayout(actions);
        connect(clearAll_, &QPushButton::clicked, this, [this] {
            if (inputs_)
                inputs_->clearHistory();
        });
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        connect(&inputs, &AiInputController::changed, this, &RecentInputsDialog::rebuild);
        rebuild();
    }

    // Holds a text after a row was clicked; closing the dialog in another way leaves it empty.
    const std::optional<QString>& chosen() const { return chosen_; }

private:
    void rebuild()
    {
        if (!inputs_)
            return;
        clearLayout(rows_);
        const auto& history = inputs_->snapshot().history();
        if (history.isEmpty())
            rows_->addWidget(aiui::text(QStringLiteral("ai-recent-empty"), this, QStringLiteral("还没有发送记录。")));
        for (int i = 0; i < history.size(); ++i) {
            // A copy, captured by both handlers below. An index would point at a different entry
            // once the history has changed, whereas the entry still names the one the user saw in
            // this row.
            const AiInputEntry entry = history.at(i);
            auto* row = new QHBoxLayout;
            auto* pick = new QPushButton(this);
            pick->setObjectName(QStringLiteral("ai-recent-row-%1").arg(i));
            pick->setAccessibleName(entry.text());
            pick->setFlat(true);
            auto* pickLayout = new QVBoxLayout(pick);
            QLabel* text = aiui::text(QStringLiteral("ai-recent-text"), pick);
            // A label with selectable text handles mouse presses itself; without interaction the
            // click reaches the button underneath.
            text->setTextInteractionFlags(Qt::NoTextInteraction);
            // At most three lines, cut with an ellipsis.
            const QFontMetrics metrics(text->font());
            // elidedText() measures a single line, so three lines are expressed as one width of 3
            // * 420 = 1260 pixels. Line breaks become spaces, because they would take up lines
            // without using any of that width. The accessible name and the chosen text stay
            // complete.
            const QString elided = metrics.elidedText(QString(entry.text()).replace(QLatin1Char('\n'), QLatin1Char(' ')),
                                                      Qt::ElideRight, 3 * 420);
            text->setText(elided);
            QLabel* when = aiui::text(QStringLiteral("ai-recent-when"), pick, formatDate(zone_.local(entry.sentAt())));
            when->setTextInteractionFlags(Qt::NoTextInteraction);
            theme::setTextRole(when, theme::TextRole::Hint);
            pickLayout->addWidget(text);
            pickLayout->addWidget(when);
            // A push button derives its size from its own text and icon, not from a layout placed
            // inside it. Without this minimum, the flat button would be too low for its two
            // labels.
            pick->setMinimumHeight(pickLayout->sizeHint().height());
            connect(pick, &QPushButton::clicked, this, [this, entry] {
                chosen_ = entry.text();
                accept();
            });
            auto* remove = aiui::button(QStringLiteral("ai-recent-delete-%1").arg(i), QStringLiteral("删除"), this);
            remove->setToolTip(QStringLiteral("删除这条记录"));
            remove->setAccessibleName(QStringLiteral("删除这条记录"));
            connect(remove, &QPushButton::clicked, this, [this, entry] {
                if (inputs_)
                    inputs_->deleteEntry(entry);
            });
            row->addWidget(pick, 1);
            row->addWidget(remove, 0, Qt::AlignTop);
            rows_->addLayout(row);
        }
        rows_->addStretch(1);
        message_->setVisible(inputs_->message().has_value());
        message_->setText(inputs_->message().value_or(QString()));
        clearAll_->setEnabled(!history.isEmpty());
    }

    // Tested before each use, as the controller belongs to the screen and is destroyed together
    // with it.
    QPointer<AiInputController> inputs_;
    // Held by reference, so the zone must outlive the dialog.
    const DeviceZone& zone_;
    QVBoxLayout* rows_;
    QLabel* message_;
    QPushButton* clearAll_;
    std::optional<QString> chosen_;
};

} // namespace

QCoro::Task<> AiScreen::recentInputs(QPointer<AiScreen> self)
{
    self->input_->clearFocus();
    auto* dialog = new RecentInputsDialog(*self->inputs_, *self->environment_.zone, self);
    // The choice is copied out while the dialog reports its acceptance, so the code after the wait
    // does not need the dialog any more. The shared pointer keeps the value alive for both the
    // handler and the coroutine.
    auto chosen = std::make_shared<std::optional<QString>>();
    connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->chosen(); });
    auto opening = openDialog(dialog);
    co_await opening;
    // The state is examined again after the wait: the screen may be gone, no row may have been
    // picked, or a request or review may have begun meanwhile. In the last case, replacing the
    // text would end a turn in progress.
    if (!self || !*chosen || self->occupied() || self->reviewing_)
        co_return;
    self->replaceInput(**chosen);
    self->editInput();
}

QCoro::Task<> AiScreen::openSettings(QPointer<AiScreen> self)
{
    // An unsent supplement is merged into the request before the dialog opens, so its text is kept
    // even if the question disappears. If the two cannot be joined, the settings stay closed and
    // the message is shown instead.
    if (self->supplement_ && !self->supplement_->toPlainText().trimmed().isEmpty()) {
        QString joined;
        try {
            joined = AiFollowUp::compose(self->input_->toPlainText(), self->supplement_->toPlainText());
        } catch (const FormatError& error) {
            self->inputError_ = QString::fromUtf8(error.what());
            self->rebuild();
            co_return;
        }
        self->replaceInput(joined);
    }
    auto* dialog = new AiSettingsDialog(*self->ai_, *self->sponsored_, self);
    auto opening = openDialog(dialog);
    co_await opening;
    if (self)
        self->rebuild();
}

QCoro::Task<> AiScreen::review(QPointer<AiScreen> self)
{
    // The reference is copied and held until the end. It keeps the draft alive while the editor is
    // open, even if the controller moves on to another proposal, and it later tells finishTasks()
    // which proposal was saved. validateDraft() returns a reason when the draft may no longer be
    // used, so a value means stop.
    const AiProposalRef proposal = self->ai_->proposal();
    if (self->reviewing_ || !proposal || !proposal->draft || self->ai_->validateDraft(&*proposal->draft))
        co_return;
    // Blocks a second editor and, through rebuild(), locks the input, the recent inputs and
    // sending for as long as the editor is open.
    self->reviewing_ = true;
    self->rebuild();
    auto saved = std::make_shared<std::optional<VeloTask>>();
    TaskEditor::Options options;
    options.academic = self->academic_.data();
    options.draft = *proposal->draft;
    QPointer<AiTaskController> ai(self->ai_.get());
    // Points into the held proposal, not at the copy given to the editor. The check concerns the
    // draft the controller handed out, whatever the user changes in the editor.
    const AiTaskDraft* shown = &*proposal->draft;
    // Asked again just before the write: the draft must still be the current one of today.
    options.draftCheck = [ai, proposal, shown]() -> std::optional<QString> {
        // A missing controller has to give a refusal, since an empty result would mean that the
        // draft may be saved.
        if (!ai)
            return QStringLiteral("草稿已失效或日期、空间发生变化，请返回 AI 页面重新生成。");
        return ai->validateDraft(shown);
    };
    options.onSaved = [saved](const VeloTask& task) { *saved = task; };
    options.ai = self->ai_.get();
    QPointer<AiScreen> screen = self;
    options.reminderHint = [screen](std::optional<qint64> start, std::optional<qint64> due) {
        return screen ? screen->reminderHint(start, due) : QString();
    };
    auto editing = TaskEditor::edit(self, *self->tasks_, std::move(options));
    const bool accepted = co_await editing;
    if (!self)
        co_return;
    // Reset before tasksSaved(), which rebuilds the page and would otherwise leave the fields
    // locked until the next rebuild. An accepted dialog counts as a save only if onSaved has also
    // delivered the task.
    self->reviewing_ = false;
    if (accepted && *saved)
        self->tasksSaved(proposal, {**saved}, false);
    self->rebuild();
}

// Brings the page in line with the controllers and may be called at any time and repeatedly.
// Permanent widgets are updated in place; the mode card is refilled on each call. No text field
// may be changed from here, as that would count as an edit by the user and lead back into this
// method.
void AiScreen::rebuild()
{
    const bool busy = occupied();
    const bool starting = ai_->loading();
    const bool generating = ai_->generating();
    const QString request = input_->toPlainText();

    settings_->setEnabled(!busy && !starting);
    input_->setReadOnly(busy || reviewing_);
    input_->setEnabled(!busy && !reviewing_);
    counter_->setText(QStringLiteral("%1/%2").arg(perceived(request)).arg(kInputLimit));

    // One button serves for sending and for fetching a finished sponsored result; its label tells
    // which of the two a click will do.
    if (generating)
        generate_->setText(QStringLiteral("正在生成…"));
    else if (ai_->mode() == AiServiceMode::sponsored && sponsored_->hasResult())
        generate_->setText(QStringLiteral("读取已生成结果"));
    else
        generate_->setText(QStringLiteral("发送"));
    generate_->setAccessibleName(generate_->text());
    generate_->setEnabled(ai_->canGenerate() && !reviewing_ && !request.trimmed().isEmpty());
    recent_->setEnabled(!busy && !reviewing_ && !inputs_->loading());
    clear_->setEnabled(!busy && !reviewing_);
    cancel_->setVisible(generating);
    waiting_->setVisible(generating);

    inputMessage_->setVisible(inputs_->message().has_value());
    inputMessageText_->setText(inputs_->message().value_or(QString()));
    retryInput_->setEnabled(!inputs_->loading());

    errorBlock_->setVisible(ai_->error().has_value());
    errorText_->setText(ai_->error().value_or(QString()));
    editDescription_->setEnabled(!busy);
    // The same condition as readBack in send(), so that the label matches what the click does: ask
    // for the pending request instead of starting another one.
    const bool check = ai_->mode() == AiServiceMode::sponsored && sponsored_->pending().has_value();
    retrySend_->setText(check ? QStringLiteral("查询本次结果") : QStringLiteral("重试发送"));
    retrySend_->setAccessibleName(retrySend_->text());
    retrySend_->setEnabled(ai_->canGenerate());

    info_->setVisible(ai_->info().has_value());
    info_->setText(ai_->info().value_or(QString()));

    rebuildModeCard();
    // Saved first, because rebuildResult() updates shownProposal_ when it builds a new result.
    // Comparing the two afterwards shows whether a new answer has arrived.
    const void* shownBefore = shownProposal_;
    rebuildResult();
    rebuildOutcome();
    rebuildKnowledge();

    // A new answer or a new error is brought into view where it lies below the visible part.
    if (shownProposal_ && shownProposal_ != shownBefore)
        revealLater(resultCard_);
    // Compared with the error shown last, so repeated rebuilds do not pull the view back while the
    // user scrolls. Once the error is cleared, shownError_ becomes empty, and the same message
    // appearing later is revealed again.
    if (ai_->error() != shownError_) {
        shownError_ = ai_->error();
        if (shownError_)
            revealLater(errorBlock_);
    }
}

void AiScreen::revealLater(QWidget* block)
{
    QPointer<AiScreen> self(this);
    QPointer<QWidget> target(block);
    // Two turns: widgets a layout has just taken (the rebuilt mode card's) are shown by a queued
    // call of their own, and only then lay out at their real height above the block.
    QTimer::singleShot(0, this, [self, target] {
        if (!self)
            return;
        // The target is tested again, as it may have been deleted or hidden during the two turns.
        // isHidden() looks at the block's own state, so it does not turn true merely because a
        // parent is not on screen.
        QTimer::singleShot(0, self, [self, target] {
            if (self && target && !target->isHidden())
                revealInScrollArea(self->scroll_, target, RevealOptions{0.1, 180, true});
        });
    });
}

bool AiScreen::isTextField(const QWidget* widget) const
{
    // supplement_ exists only while a question is shown, so it may be null here.
    if (widget == input_ || (supplement_ && widget == supplement_))
        return true;
    // Anything in the knowledge panel (its title and notes).
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const AiKnowledgePanel*>(w))
            return true;
        // The walk ends at this screen; for a widget in another window it ends at the topmost
        // parent.
        if (w == this)
            break;
    }
    return false;
}

void AiScreen::applicationStateChanged(Qt::ApplicationState state)
{
    // Drafts depend on the current date, which may have changed while the application was in the
    // background, so the clock is read again on return. On the way out, pending input is written
    // at once, because a system may end a background process without running the destructor.
    if (state == Qt::ApplicationActive) {
        ai_->refreshClock();
    } else if (state == Qt::ApplicationInactive || state == Qt::ApplicationSuspended
               || state == Qt::ApplicationHidden) {
        startDetached(inputs_->flush(), "Assistant input flush");
    }
}

QString AiScreen::reminderHint(std::optional<qint64> start, std::optional<qint64> due) const
{
    // Stays at its defaults while the reminder controller is missing or still loading;
    // aiReminderHint() is told through the loaded flag whether the settings are real.
    AiReminderState state;
    if (reminders_ && reminders_->loaded()) {
        state.loaded = true;
        state.taskEnabled = reminders_->settings().taskEnabled();
        state.leadMinutes = reminders_->settings().taskLeadMinutes();
        state.canSchedule = reminders_->permission().canSchedule();
    }
    return aiReminderHint(state, start, due, environment_.clock->now(), *environment_.zone);
}

AiPanelContext AiScreen::panelContext(const AiProposalRef& proposal)
{
    // The callbacks hold the screen and the controller by QPointer and have an answer ready for
    // when they are gone: occupied reports true, readyCheck refuses and the hint is empty. A late
    // call from a panel therefore blocks the action instead of letting it through. readyCheck also
    // keeps its proposal alive and asks about exactly that one.
    AiPanelContext context;
    context.ai = ai_.get();
    QPointer<AiTaskController> ai(ai_.get());
    context.readyCheck = [ai, proposal]() -> std::optional<QString> {
        if (!ai)
            return QStringLiteral("方案已失效或日期、空间发生变化，请重新发送描述。");
        return ai->validateRequest(proposal);
    };
    QPointer<AiScreen> self(this);
    context.occupied = [self] { return !self || self->occupied(); };
    context.editInput = [self] {
        if (self)
            self->editInput();
    };
    // The turn is ended first and the texts are emptied afterwards, because clearInput() does not
    // touch ai_ itself.
    context.endTurn = [self] {
        if (!self)
            return;
        self->ai_->clear();
        self->clearInput();
    };
    context.reminderHint = [self](std::optional<qint64> start, std::optional<qint64> due) {
        return self ? self->reminderHint(start, due) : QString();
    };
    context.reveal = [self](QWidget* block) {
        if (self)
            revealInScrollArea(self->scroll_, block);
    };
    context.clock = environment_.clock;
    context.zone = environment_.zone;
    context.ids = environment_.ids;
    return context;
}

void AiScreen::tasksSaved(const AiProposalRef& proposal, const QList<VeloTask>& tasks, bool batch)
{
    // Refused when the proposal is no longer the current one: the tasks stay saved, the texts stay.
    if (!ai_->finishTasks(proposal, tasks, batch))
        return;
    // The flush writes the emptied draft without delay, so that the request just carried out does
    // not return as a draft at the next start.
    clearInput();
    startDetached(inputs_->flush(), "Assistant input flush");
    QPointer<AiScreen> self(this);
    // A copy, since the controller's own value may change before the timer fires. The outcome card
    // sits at the top of the page; the view moves there in the next turn, unless the user has
    // ended the turn or the number of saved tasks differs by then.
    const std::optional<QList<VeloTask>> shown = ai_->savedTasks();
    QTimer::singleShot(0, this, [self, shown] {
        if (self && self->ai_->savedTasks() && shown && self->ai_->savedTasks()->size() == shown->size())
            self->scroll_->verticalScrollBar()->setValue(0);
    });
}

void AiScreen::knowledgeSaved(const AiProposalRef& proposal, const AiKnowledgeDraft& draft)
{
    // If the controller does not accept the proposal, the request text stays as it is and the view
    // does not move.
    if (!ai_->finishKnowledge(proposal, draft))
        return;
    clearInput();
    startDetached(inputs_->flush(), "Assistant input flush");
    QPointer<AiScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->ai_->savedKnowledge())
            self->scroll_->verticalScrollBar()->setValue(0);
    });
}

void AiScreen::rebuildKnowledge()
{
    const auto& saved = ai_->savedKnowledge();
    knowledgeBox_->setVisible(saved.has_value());
    // Session id and title together stand for the card on display; no saved point gives an empty
    // key. With an unchanged key, the card and the focus on its button survive a rebuild.
    const std::optional<QString> key =
        saved ? std::optional<QString>(saved->context.session.id() + QLatin1Char('/') + saved->title) : std::nullopt;
    if (key == shownKnowledge_)
        return;
    shownKnowledge_ = key;
    clearLayout(knowledgeLayout_);
    if (!saved)
        return;
    const AiKnowledgeContext& c = saved->context;
    auto* card = new AiSuccessCard(QStringLiteral("ai-knowledge-saved"), QStringLiteral("已新建知识点"), knowledgeBox_);
    QVBoxLayout* lines = card->contentLayout();
    lines->addWidget(aiui::bold(QStringLiteral("ai-knowledge-saved-title"), card, saved->title));
    lines->addWidget(aiui::text(QStringLiteral("ai-knowledge-saved-course"), card,
                                QStringLiteral("课程：") + c.course.name() + QStringLiteral(" · ") + c.course.code()));
    lines->addWidget(aiui::text(QStringLiteral("ai-knowledge-saved-semester"), card,
                                QStringLiteral("学期：") + c.semester.name()));
    // The session is given in the semester's time zone, which is named in brackets, while task
    // times on this page are shown in the device's zone.
    lines->addWidget(aiui::text(QStringLiteral("ai-knowledge-saved-session"), card,
                                QStringLiteral("课次：") + c.session.reference() + QStringLiteral(" · ")
                                    + aiui::schoolTime(c.session.start(), c.semester.timezone()) + QStringLiteral("（")
                                    + c.semester.timezone() + QStringLiteral("）")));
    if (!saved->notes.isEmpty())
        lines->addWidget(aiui::threeLines(QStringLiteral("ai-knowledge-saved-notes"), card,
                                          QStringLiteral("备注：") + saved->notes));
    lines->addWidget(aiui::text(QStringLiteral("ai-knowledge-saved-state"), card,
                                QStringLiteral("已保存到当前空间 · 初始状态：未复习")));
    lines->addWidget(aiui::text(QStringLiteral("ai-knowledge-saved-where"), card,
                                QStringLiteral("可在「课程 → 课程学习」或「复习」中查看。")));
    lines->addWidget(aiui::text(QStringLiteral("ai-knowledge-saved-history"), card,
                                QStringLiteral("原描述可从「最近输入」找回。")));
    auto* again = aiui::button(QStringLiteral("ai-continue"), QStringLiteral("继续提问"), card);
    again->setFlat(true);
    connect(again, &QPushButton::clicked, this, [this] {
        ai_->clear();
        editInput();
    });
    card->addAction(again);
    knowledgeLayout_->addWidget(card);
}

void AiScreen::rebuildOutcome()
{
    const auto& saved = ai_->savedTasks();
    outcomeCard_->setVisible(saved.has_value());
    // Emptied once when the saved tasks are gone; shownOutcome_ then stays empty, so later
    // rebuilds have nothing to do here.
    if (!saved) {
        if (shownOutcome_) {
            clearLayout(outcomeLayout_);
            shownOutcome_.reset();
        }
        return;
    }
    // The card is built again when the list of ids differs. It shows the tasks as the turn
    // controller holds them after the save, so a change reported by the task or course controllers
    // does not rebuild it.
    QStringList ids;
    for (const VeloTask& task : *saved)
        ids.append(task.id());
    if (shownOutcome_ == ids)
        return;
    shownOutcome_ = ids;
    clearLayout(outcomeLayout_);
    const QString title = ai_->savedBatch() ? QStringLiteral("已新建 %1 条任务").arg(saved->size())
                                            : QStringLiteral("已新建任务");
    auto* headingRow = new QHBoxLayout;
    auto* check = new QLabel(QStringLiteral("✓"), outcomeCard_);
    check->setAccessibleName(QStringLiteral("已完成"));
    QLabel* heading = aiui::text(QStringLiteral("ai-tasks-created-title"), outcomeCard_, title);
    QFont bold = heading->font();
    bold.setBold(true);
    scaleFont(bold, 1.15);
    heading->setFont(bold);
    check->setFont(bold);
    headingRow->addWidget(check);
    headingRow->addWidget(heading, 1);
    outcomeLayout_->addLayout(headingRow);
    const DeviceZone& zone = *environment_.zone;
    auto when = [&zone](const std::optional<qint64>& instant) { return localTime(zone, instant); };
    for (int i = 0; i < saved->size(); ++i) {
        const VeloTask& task = saved->at(i);
        if (i > 0) {
            auto* line = new QFrame(outcomeCard_);
            line->setFrameShape(QFrame::HLine);
            outcomeLayout_->addWidget(line);
        }
        auto* summary = new QWidget(outcomeCard_);
        summary->setObjectName(QStringLiteral("ai-created-task-") + task.id());
        auto* column = new QVBoxLayout(summary);
        column->setContentsMargins(0, 0, 0, 0);
        QLabel* name = aiui::text(QStringLiteral("ai-created-task-title"), summary, task.title());
        QFont medium = name->font();
        medium.setBold(true);
        name->setFont(medium);
        column->addWidget(name);
        column->addWidget(
            aiui::text(QStringLiteral("ai-created-task-category"), summary,
                       QStringLiteral("分类：%1 · 状态：%2").arg(label(task.category()), label(task.status()))));
        // Three cases are told apart: the course is found and shown with name and code; the task
        // has a course id but the course cannot be looked up, so just the link is mentioned; or
        // there is no course at all. The semester line needs the course itself.
        std::optional<Course> course;
        if (task.courseId() && academic_)
            course = academic_->course(*task.courseId());
        QString courseLine = QStringLiteral("未关联课程");
        if (course)
            courseLine = QStringLiteral("课程：%1 · %2").arg(course->name(), course->code());
        else if (task.courseId())
            courseLine = QStringLiteral("已关联课程");
        column->addWidget(aiui::text(QStringLiteral("ai-created-task-course"), summary, courseLine));
        if (course && academic_) {
            if (const auto semester = academic_->semester(course->semesterId()))
                column->addWidget(aiui::text(QStringLiteral("ai-created-task-semester"), summary,
                                             QStringLiteral("学期：") + semester->name()));
        }
        column->addWidget(aiui::text(QStringLiteral("ai-created-task-start"), summary,
                                     QStringLiteral("开始：") + when(task.startAt())));
        column->addWidget(
            aiui::text(QStringLiteral("ai-created-task-end"), summary, QStringLiteral("结束：") + when(task.endAt())));
        column->addWidget(
            aiui::text(QStringLiteral("ai-created-task-due"), summary, QStringLiteral("截止：") + when(task.dueAt())));
        if (!task.notes().isEmpty()) {
            QLabel* notes = aiui::text(QStringLiteral("ai-created-task-notes"), summary);
            // Uses the same budget of 1260 pixels as the recent inputs; longer notes end in an
            // ellipsis here.
            notes->setText(QFontMetrics(notes->font())
                               .elidedText(QStringLiteral("备注：") + task.notes(), Qt::ElideRight, 3 * 420));
            column->addWidget(notes);
        }
        outcomeLayout_->addWidget(summary);
    }
    outcomeLayout_->addWidget(aiui::text(QStringLiteral("ai-tasks-created-where"), outcomeCard_,
                                         QStringLiteral("已保存到当前空间，可在「任务」中查看。")));
    outcomeLayout_->addWidget(aiui::text(QStringLiteral("ai-tasks-created-history"), outcomeCard_,
                                         QStringLiteral("原描述可从「最近输入」找回。")));
    auto* again = aiui::button(QStringLiteral("ai-continue"), QStringLiteral("继续提问"), outcomeCard_);
    again->setFlat(true);
    connect(again, &QPushButton::clicked, this, [this] {
        ai_->clear();
        editInput();
    });
    outcomeLayout_->addWidget(again, 0, Qt::AlignLeft);
}

void AiScreen::rebuildModeCard()
{
    // The card is rebuilt from nothing each time, so whatever has to outlast a rebuild must live
    // in the screen or in a controller.
    clearLayout(modeLayout_);
    const bool busy = occupied();
    const bool starting = ai_->loading();
    auto add = [this](const QString& name, const QString& text) {
        QLabel* label = aiui::text(name, modeCard_, text);
        modeLayout_->addWidget(label);
        return label;
    };
    if (ai_->mode() == AiServiceMode::sponsored) {
        QLabel* heading = add(QStringLiteral("ai-mode-title"), QStringLiteral("DeepSeek Flash · Velorin 赠送 AI"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        // Without a relay the user learns why, if the factory gave a reason, and is pointed to
        // signing in or using an own key. The quota and its refresh button need a relay and are
        // left out.
        if (!sponsored_->hasGateway()) {
            if (gatewayProblem_)
                setError(add(QStringLiteral("ai-gateway-problem"), *gatewayProblem_));
            add(QStringLiteral("ai-login-note"),
                QStringLiteral("赠送 AI 需要登录并进入账号空间。仅本机使用时，可在 AI 设置中选择自己的 API Key。"));
        } else {
            if (const auto& quota = sponsored_->quota()) {
                add(QStringLiteral("ai-quota"), QStringLiteral("已用 %1 · 处理中 %2 · 剩余 %3 / %4")
                                                    .arg(quota->used)
                                                    .arg(quota->reserved)
                                                    .arg(quota->remaining)
                                                    .arg(quota->granted));
            }
            auto* refresh = aiui::button(QStringLiteral("ai-refresh-quota"), QStringLiteral("刷新额度"), modeCard_);
            refresh->setEnabled(!busy && !starting);
            // While the refresh runs, change signals can refill the card and remove this very
            // button. The coroutine therefore receives just the screen and uses nothing from the
            // card.
            connect(refresh, &QPushButton::clicked, this, [this] {
                QPointer<AiScreen> self(this);
                [](QPointer<AiScreen> self) -> QCoro::Task<> {
                    auto refreshing = self->sponsored_->refreshQuota();
                    co_await refreshing;
                }(self);
            });
            modeLayout_->addWidget(refresh, 0, Qt::AlignLeft);
        }
        add(QStringLiteral("ai-relay-note"), QStringLiteral("发送内容经 Velorin 转发至 DeepSeek；有效回复计 1 次。"));
        auto* privacy = new CollapsibleSection(QStringLiteral("额度与隐私说明"), privacyOpen_, modeCard_);
        privacy->setObjectName(QStringLiteral("ai-quota-privacy"));
        // The section is a new widget after each rebuild, so its state is kept in privacyOpen_ and
        // handed to the next one. Otherwise any change signal would close the text while it is
        // being read.
        connect(privacy, &CollapsibleSection::toggled, this, [this](bool open) { privacyOpen_ = open; });
        privacy->contentLayout()->addWidget(
            aiui::text(QStringLiteral("ai-quota-note"), privacy,
                       QStringLiteral("每个完成邮箱验证的账号一次性获赠 999 次，三端共用，不按月重置。"
                                      "有效回复（包括补充回答后的回复、澄清和暂不支持）每次计 1 次，一批草稿也计 1 次；"
                                      "读取最近输入、本机核对、查询与保存不再扣次。")));
        privacy->contentLayout()->addWidget(
            aiui::text(QStringLiteral("ai-privacy-note"), privacy,
                       QStringLiteral("只发送本次文字（含你补充的说明）和设备时间，不附带其他最近记录。"
                                      "服务端保存额度及请求状态，生成结果加密暂存最多 1 小时供断线取回。"
                                      "课程、任务、附件和你的 API Key 不会自动上传。")));
        modeLayout_->addWidget(privacy);
        // A pending request offers a check of its result. Discarding is offered only when a
        // finished result is there, since a request with an unknown outcome may still deliver one.
        if (sponsored_->pending()) {
            add(QStringLiteral("ai-pending-note"), sponsored_->hasResult()
                    ? QStringLiteral("有已完成的结果待取回或清除。")
                    : QStringLiteral("有尚未核对结果的请求；查询结果不会再次生成或扣次。"));
            auto* row = new QHBoxLayout;
            auto* checkResult =
                aiui::button(QStringLiteral("ai-sponsored-check"), QStringLiteral("查询本次结果"), modeCard_);
            checkResult->setEnabled(!busy && !starting);
            // The request text is read at the moment of the click and passed by value, so the
            // coroutine does not depend on the field afterwards.
            connect(checkResult, &QPushButton::clicked, this, [this] {
                QPointer<AiScreen> self(this);
                [](QPointer<AiScreen> self, QString text) -> QCoro::Task<> {
                    auto checking = self->ai_->checkSponsoredResult(std::move(text));
                    co_await checking;
                }(self, input_->toPlainText());
            });
            row->addWidget(checkResult);
            if (sponsored_->hasResult()) {
                auto* discard =
                    aiui::button(QStringLiteral("ai-sponsored-discard"), QStringLiteral("清除已取回结果"), modeCard_);
                discard->setEnabled(!busy);
                connect(discard, &QPushButton::clicked, this, [this] {
                    QPointer<AiScreen> self(this);
                    [](QPointer<AiScreen> self) -> QCoro::Task<> {
                        auto discarding = self->ai_->discardSponsoredResult();
                        co_await discarding;
                    }(self);
                });
                row->addWidget(discard);
            }
            row->addStretch(1);
            modeLayout_->addLayout(row);
        }
        // These messages come from the sponsored controller; those of the turn controller appear
        // in the error block and the information line further down.
        if (const auto& error = sponsored_->error())
            setError(add(QStringLiteral("ai-sponsored-error"), *error));
        if (const auto& info = sponsored_->info())
            add(QStringLiteral("ai-sponsored-info"), *info);
    } else {
        // Loading is tested first, because whether a key exists is not known until the
        // configuration has been read. For the same reason the button for entering a key is held
        // back while loading, so it does not flash up for users who have one.
        QLabel* heading = add(QStringLiteral("ai-mode-title"),
                              starting         ? QStringLiteral("正在读取 AI 配置…")
                                  : ai_->hasKey() ? QStringLiteral("DeepSeek Flash · 已配置 API Key")
                                                  : QStringLiteral("尚未配置 DeepSeek API Key"));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        add(QStringLiteral("ai-own-key-note"),
            QStringLiteral("点击「发送」会将本次文字（含你补充的说明）和设备时间直接发送给 DeepSeek，费用由你的 API "
                           "账号承担。其他最近记录及本机资料不会自动发送。"));
        if (!ai_->hasKey() && !starting) {
            auto* configure =
                aiui::button(QStringLiteral("ai-configure-key"), QStringLiteral("配置 API Key"), modeCard_);
            connect(configure, &QPushButton::clicked, this, [this] { openSettings(this); });
            modeLayout_->addWidget(configure, 0, Qt::AlignLeft);
        }
    }
}

void AiScreen::rebuildResult()
{
    const AiProposalRef& proposal = ai_->proposal();
    resultCard_->setVisible(bool(proposal));
    // The proposal is compared by address, and its widgets stay as long as it is the same one.
    // This is essential for the supplement: each keystroke there calls rebuild(), and building the
    // result again would throw away the field together with its text and focus.
    if (proposal.get() != shownProposal_)
        buildResult();
    // What changes while the same proposal stays: the enabling and the checks' sentences.
    const bool busy = occupied();
    // At least one character of room must remain: 2000 - 7 - 1 = 1992. A request of 1992 leaves
    // one character for the supplement, and one of 1993 disables the field.
    if (supplement_) {
        const int length = int(input_->toPlainText().trimmed().size());
        supplement_->setEnabled(!busy && !reviewing_ && length <= kInputLimit - kJoinLength - 1);
    }
    if (sendSupplement_)
        sendSupplement_->setEnabled(ai_->canGenerate());
    if (inputErrorLabel_) {
        inputErrorLabel_->setVisible(inputError_.has_value());
        inputErrorLabel_->setText(inputError_.value_or(QString()));
    }
    // Worked out again on each rebuild, since the reminder settings or the time may have changed
    // while the draft is displayed.
    if (draftHint_ && proposal && proposal->draft)
        draftHint_->setText(reminderHint(proposal->draft->startLocal, proposal->draft->dueLocal));
    // The draft can become invalid while it is on screen, so it is checked on each rebuild and the
    // reason is shown above the button. review() checks again on the click, and the editor does so
    // once more before it writes.
    if (confirm_ && proposal && proposal->draft) {
        const std::optional<QString> invalid = ai_->validateDraft(&*proposal->draft);
        draftInvalid_->setVisible(invalid.has_value());
        draftInvalid_->setText(invalid.value_or(QString()));
        confirm_->setEnabled(!reviewing_ && tasks_ && !tasks_->busy() && tasks_->loaded() && !invalid);
    }
}

void AiScreen::buildResult()
{
    const AiProposalRef& proposal = ai_->proposal();
    clearLayout(resultLayout_);
    // These pointers refer to widgets just removed with the layout, and the other methods take a
    // non-null pointer to mean that the widget is on screen. A new pointer to a widget inside the
    // result card must be reset here too.
    supplement_ = nullptr;
    sendSupplement_ = nullptr;
    inputErrorLabel_ = nullptr;
    confirm_ = nullptr;
    draftInvalid_ = nullptr;
    draftHint_ = nullptr;
    // Recorded before the early return, so that an empty result also counts as shown and is not
    // built again. The address serves for comparison and is not dereferenced.
    shownProposal_ = proposal.get();
    if (!proposal)
        return;

    const AiTaskProposal& p = *proposal;
    QString heading;
    // The first kind that applies gives the heading. The unsupported case comes after the usable
    // kinds, so a proposal that also carries a draft or a query is named after that. What remains
    // at the end is a question back to the user.
    if (p.batch)
        heading = QStringLiteral("多条任务草稿 · 尚未保存");
    else if (p.draft)
        heading = QStringLiteral("任务草稿 · 尚未保存");
    else if (p.courseTask)
        heading = QStringLiteral("核对本机课程与课次");
    else if (p.query)
        heading = QStringLiteral("查找与修改本机任务");
    else if (p.review)
        heading = QStringLiteral("查找与修改知识点复习状态");
    else if (p.knowledge)
        heading = QStringLiteral("新建知识点");
    else if (p.unsupported)
        heading = QStringLiteral("暂不支持这项操作");
    else
        heading = QStringLiteral("请补充一点信息");
    QLabel* title = aiui::text(QStringLiteral("ai-result-heading"), resultCard_, heading);
    QFont bold = title->font();
    bold.setBold(true);
    scaleFont(bold, 1.15);
    title->setFont(bold);
    resultLayout_->addWidget(title);
    if (!p.message.isEmpty())
        resultLayout_->addWidget(aiui::text(QStringLiteral("ai-result-message"), resultCard_, p.message));

    if (p.isClarify()) {
        buildClarification();
        return;
    }
    // Shown as a dead end only when nothing usable comes with it; otherwise the draft or panel
    // below is built as usual.
    if (p.unsupported && !p.draft && !p.batch && !p.courseTask && !p.query && !p.review && !p.knowledge) {
        auto* edit = aiui::button(QStringLiteral("ai-edit-description"), QStringLiteral("修改描述"), resultCard_);
        connect(edit, &QPushButton::clicked, this, &AiScreen::editInput);
        resultLayout_->addWidget(edit, 0, Qt::AlignLeft);
        return;
    }
    if (p.draft) {
        buildDraft(*p.draft);
        return;
    }
    buildPanel(proposal);
}

// A question back: the supplement to send with the original request.
void AiScreen::buildClarification()
{
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-supplement-hint"), resultCard_,
                                        QStringLiteral("直接补充即可，发送时会带上上面的原请求。")));
    auto* label = new QLabel(QStringLiteral("补充说明"), resultCard_);
    resultLayout_->addWidget(label);
    supplement_ = new QPlainTextEdit(resultCard_);
    supplement_->setObjectName(QStringLiteral("ai-supplement"));
    supplement_->setAccessibleName(QStringLiteral("补充说明"));
    supplement_->setTabChangesFocus(true);
    // One to four lines plus 16 pixels: with a line spacing of 20, that is 36 to 96 pixels.
    const int line = supplement_->fontMetrics().lineSpacing();
    supplement_->setMinimumHeight(line + 16);
    supplement_->setMaximumHeight(line * 4 + 16);
    label->setBuddy(supplement_);
    // What the request leaves free: a request of 1500 gives 2000 - 7 - 1500 = 493 characters. The
    // lower bound of 1 keeps the limit positive when the request nearly fills the space, as 1999
    // would give -6; rebuildResult() disables the field in that case.
    keepWithin(supplement_, [this] {
        const int l = int(input_->toPlainText().trimmed().size());
        return std::clamp(kInputLimit - kJoinLength - l, 1, kInputLimit);
    });
    // Connected after keepWithin(), so the shortened text is what gets stored. Unlike an edit of
    // the request, this does not clear the turn: that would remove the question while it is being
    // answered.
    connect(supplement_, &QPlainTextEdit::textChanged, this, [this] {
        rememberInput();
        rebuild();
    });
    resultLayout_->addWidget(supplement_);
    inputErrorLabel_ = aiui::text(QStringLiteral("ai-input-error"), resultCard_);
    setError(inputErrorLabel_);
    resultLayout_->addWidget(inputErrorLabel_);
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-supplement-cost"), resultCard_,
                                        QStringLiteral("补充后会再次请求 AI，沿用当前模式的计次或计费规则。")));
    auto* row = new QHBoxLayout;
    auto* sendIt = aiui::button(QStringLiteral("ai-send-supplement"), QStringLiteral("补充并发送"), resultCard_);
    sendSupplement_ = sendIt;
    connect(sendIt, &QPushButton::clicked, this, &AiScreen::sendSupplement);
    auto* edit = aiui::button(QStringLiteral("ai-edit-request"), QStringLiteral("修改原请求"), resultCard_);
    connect(edit, &QPushButton::clicked, this, &AiScreen::editInput);
    row->addWidget(sendIt);
    row->addWidget(edit);
    row->addStretch(1);
    resultLayout_->addLayout(row);
}

// A single task draft, checked in the task editor before it is saved.
void AiScreen::buildDraft(const AiTaskDraft& d)
{
    // Shows the draft read-only; changes are made in the task editor that review() opens.
    const DeviceZone& zone = *environment_.zone;
    QLabel* name = aiui::text(QStringLiteral("ai-draft-title"), resultCard_, d.title);
    QFont larger = name->font();
    scaleFont(larger, 1.2);
    name->setFont(larger);
    resultLayout_->addWidget(name);
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-draft-category"), resultCard_,
                                        QStringLiteral("分类：%1 · 状态：待办").arg(label(d.category))));
    QString course;
    // A draft tied to a session already has its course. Otherwise the wording depends on whether
    // the category demands one: then it must be chosen before saving, else the link is optional.
    if (d.courseContext)
        course = QStringLiteral("课程：") + d.courseContext->courseLabel;
    else if (needsCourse(d.category))
        course = QStringLiteral("课程：待选择（作业保存前必须关联课程）");
    else
        course = QStringLiteral("课程：未关联（可在核对窗口选择）");
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-draft-course"), resultCard_, course));
    // These lines exist only for a draft derived from a class session, and so does the reminder
    // hint; draftHint_ stays null for the others, which rebuildResult() allows for.
    if (const auto& c = d.courseContext) {
        resultLayout_->addWidget(
            aiui::text(QStringLiteral("ai-draft-session"), resultCard_,
                       QStringLiteral("参考课次：%1 — %2（本机时区）")
                           .arg(formatDate(zone.local(c->sessionStart)), formatDate(zone.local(c->sessionEnd)))));
        resultLayout_->addWidget(aiui::text(
            QStringLiteral("ai-draft-timing"), resultCard_,
            QStringLiteral("任务%1：%2 %3 分钟").arg(fieldLabel(c->timing), phrase(c->timing)).arg(c->offsetMinutes)));
        resultLayout_->addWidget(
            aiui::text(QStringLiteral("ai-draft-course-note"), resultCard_,
                       needsAssignmentInstance(d.category)
                           ? QStringLiteral("保存后为单次课程作业；之后调课不会自动修改本作业时间。")
                           : QStringLiteral("保存后为普通任务；之后调课不会自动修改本任务时间。")));
        draftHint_ =
            aiui::text(QStringLiteral("ai-draft-reminder"), resultCard_, reminderHint(d.startLocal, d.dueLocal));
        resultLayout_->addWidget(draftHint_);
        auto* again =
            aiui::button(QStringLiteral("ai-reselect-course"), QStringLiteral("重新选择课程与时间"), resultCard_);
        connect(again, &QPushButton::clicked, this, [this] { ai_->refreshCourses(); });
        resultLayout_->addWidget(again, 0, Qt::AlignLeft);
    }
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-draft-start"), resultCard_,
                                        QStringLiteral("开始：") + localTime(zone, d.startLocal)));
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-draft-end"), resultCard_,
                                        QStringLiteral("结束：") + localTime(zone, d.endLocal)));
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-draft-due"), resultCard_,
                                        QStringLiteral("截止：") + localTime(zone, d.dueLocal)));
    if (!d.notes.isEmpty())
        resultLayout_->addWidget(
            aiui::text(QStringLiteral("ai-draft-notes"), resultCard_, QStringLiteral("备注：") + d.notes));
    resultLayout_->addWidget(aiui::text(QStringLiteral("ai-draft-hint"), resultCard_,
                                        QStringLiteral("时间按设备本地时区显示。请核对 AI 的理解；"
                                                       "提醒沿用本机「任务提醒」设置，不会自动开启。")));
    // Left empty on purpose: rebuildResult() continues right after buildResult() and sets this
    // text, its visibility and the state of the confirm button.
    draftInvalid_ = aiui::text(QStringLiteral("ai-draft-invalid"), resultCard_);
    setError(draftInvalid_);
    resultLayout_->addWidget(draftInvalid_);
    auto* row = new QHBoxLayout;
    auto* confirm = aiui::button(QStringLiteral("ai-review-draft"), QStringLiteral("核对并保存"), resultCard_);
    confirm_ = confirm;
    connect(confirm, &QPushButton::clicked, this, [this] { review(this); });
    auto* discard = aiui::button(QStringLiteral("ai-discard-draft"), QStringLiteral("放弃草稿"), resultCard_);
    // Drops the draft but leaves the request in the input field, so it can be reworded and sent
    // again.
    connect(discard, &QPushButton::clicked, this, [this] { ai_->clear(); });
    row->addWidget(confirm);
    row->addWidget(discard);
    row->addStretch(1);
    resultLayout_->addLayout(row);
}

// The kinds that need local look-ups go to their panels.
void AiScreen::buildPanel(const std::shared_ptr<const AiTaskProposal>& proposal)
{
    const AiTaskProposal& p = *proposal;
    // The panels take these controllers by reference, so without them the card keeps just its
    // heading and message.
    if (!tasks_ || !academic_)
        return;
    // Batch and knowledge panels report a save through a callback that holds both the screen and
    // the proposal, so the controller can tell whether that proposal is still the current one. The
    // other panels get no such callback; they can end the turn through endTurn in their context.
    QPointer<AiScreen> self(this);
    if (p.batch) {
        auto created = [self, proposal](const QList<VeloTask>& tasks) {
            if (self)
                self->tasksSaved(proposal, tasks, true);
        };
        resultLayout_->addWidget(new AiBatchPanel(panelContext(proposal), *p.batch, *tasks_, created, resultCard_));
    } else if (p.query) {
        resultLayout_->addWidget(new AiExistingTaskPanel(panelContext(proposal), *p.query, *tasks_, *academic_, resultCard_));
    } else if (p.review) {
        resultLayout_->addWidget(new AiReviewPanel(panelContext(proposal), *p.review, *academic_, resultCard_));
    } else if (p.knowledge) {
        auto saved = [self, proposal](const AiKnowledgeDraft& draft) {
            if (self)
                self->knowledgeSaved(proposal, draft);
        };
        resultLayout_->addWidget(new AiKnowledgePanel(panelContext(proposal), *p.knowledge, *academic_, saved, resultCard_));
    } else if (p.courseTask) {
        resultLayout_->addWidget(new AiCourseQueryPanel(panelContext(proposal), resultCard_));
    }
}

} // namespace velorin
