/*
 * Builds a modal dialog for choosing the service mode and for saving or removing the user's own
 * key. The constructor creates every widget once and connects it; rebuild() then derives
 * visibility, texts and enabled state from the controllers, first at the end of construction and
 * again on each changed signal. Mode and key changes go to AiTaskController through coroutines,
 * and a successful key change closes the dialog with Accepted. The cancel and done buttons both go
 * through reject(), which refuses while either controller is busy.
 */
#include "ui/ai/ai_settings_dialog.h"

#include "application/ai/ai_task_controller.h"
#include "application/ai/deep_seek_task_gateway.h"
#include "application/ai/sponsored_ai_controller.h"
#include "ui/ai/ai_widgets.h"
#include "ui/look/theme.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/popup_placement.h"
#include "ui/widgets/scroll_body.h"
#include "ui/widgets/wrap_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The theme sizes fonts in pixels; scales whichever size the font has.
void scaleFont(QFont& font, qreal factor)
{
    // QFont reports -1 for the unit it was not set in, so the checks pick the right one. Pixel
    // sizes are whole numbers: 14 px at 1.2 gives 16.8 and is rounded to 17, while point sizes
    // stay fractional.
    if (font.pixelSize() > 0)
        font.setPixelSize(qRound(font.pixelSize() * factor));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
}

QLabel* textLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new WrapLabel(parent);
    label->setObjectName(name);
    // A fixed plain format stops QLabel from guessing that a text is markup, which matters for the
    // controller's error text shown in error_.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

QString AiSettingsDialog::providerAddress()
{
    return DeepSeekTaskGateway::defaultBaseUrl();
}

AiSettingsDialog::AiSettingsDialog(AiTaskController& ai, SponsoredAiController& sponsored, QWidget* parent)
    : QDialog(parent), ai_(&ai), sponsored_(&sponsored)
{
    setObjectName(QStringLiteral("ai-settings-dialog"));
    setWindowTitle(QStringLiteral("AI 设置"));
    setAccessibleName(QStringLiteral("AI 设置"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    const ScrollBody scroll = makeScrollBody(this);
    QWidget* body = scroll.widget;
    body->setMaximumWidth(480);
    QVBoxLayout* layout = scroll.layout;
    outer->addWidget(scroll.area, 1);
    resize(520, 460);

    auto* heading = new QLabel(QStringLiteral("AI 设置"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    scaleFont(bold, 1.2);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(textLabel(QStringLiteral("ai-settings-intro"),
                                QStringLiteral("选择 AI 使用方式，切换后立即生效；服务失败或额度耗尽时不会自动切换。"), body));
    auto* modeLabel = new QLabel(QStringLiteral("使用方式"), body);
    layout->addWidget(modeLabel);
    mode_ = new QComboBox(body);
    mode_->setObjectName(QStringLiteral("ai-service-mode"));
    mode_->setAccessibleName(QStringLiteral("使用方式"));
    // The item data carries the enum value that the activated handler reads back, but rebuild()
    // selects by position. Sponsored must therefore stay at index 0 and own key at index 1.
    mode_->addItem(QStringLiteral("Velorin 赠送 AI"), int(AiServiceMode::sponsored));
    mode_->addItem(QStringLiteral("使用自己的 API Key"), int(AiServiceMode::ownKey));
    modeLabel->setBuddy(mode_);
    layout->addWidget(mode_);
    sponsoredNote_ = textLabel(QStringLiteral("ai-settings-sponsored-note"),
                               QStringLiteral("每个完成邮箱验证的 Velorin 账号一次性 999 次，所有平台共用。"
                                              "额度用完后可自行切换 API Key；赠送模式不会读取或发送你的密钥。"),
                               body);
    layout->addWidget(sponsoredNote_);

    // Everything that concerns the key sits in one box, so rebuild() shows or hides it with a
    // single call.
    ownKeyBox_ = new QWidget(body);
    auto* own = new QVBoxLayout(ownKeyBox_);
    own->setContentsMargins(0, 0, 0, 0);
    own->addWidget(textLabel(QStringLiteral("ai-settings-provider"),
                             QStringLiteral("服务商：DeepSeek\n模型：DeepSeek Flash（deepseek-flash）\n接口：")
                                 + providerAddress(),
                             ownKeyBox_));
    own->addWidget(textLabel(QStringLiteral("ai-settings-key-note"),
                             QStringLiteral("填写自己在 DeepSeek 开放平台创建的 API Key，调用费用由该 API 账号承担。"
                                            "密钥仅保存到当前空间的本机系统安全存储；保存密钥不会发送测试请求。"),
                             ownKeyBox_));
    keyLabel_ = new QLabel(ownKeyBox_);
    own->addWidget(keyLabel_);
    key_ = new QLineEdit(ownKeyBox_);
    key_->setObjectName(QStringLiteral("ai-api-key"));
    key_->setEchoMode(QLineEdit::Password);
    key_->setMaxLength(512);
    key_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase
                              | Qt::ImhHiddenText);
    keyLabel_->setBuddy(key_);
    own->addWidget(key_);
    layout->addWidget(ownKeyBox_);

    error_ = textLabel(QStringLiteral("ai-settings-error"), QString(), body);
    theme::setTextRole(error_, theme::TextRole::Error);
    layout->addWidget(error_);
    layout->addStretch(1);

    auto* actions = new QHBoxLayout;
    remove_ = aiui::button(QStringLiteral("ai-remove-key"), QStringLiteral("移除密钥"), this);
    cancel_ = aiui::button(QStringLiteral("ai-settings-cancel"), QStringLiteral("取消"), this);
    done_ = aiui::button(QStringLiteral("ai-settings-done"), QStringLiteral("完成"), this);
    save_ = aiui::button(QStringLiteral("ai-save-key"), QStringLiteral("保存密钥"), this);
    // As in every dialog: "取消" and the other action in text, the confirmation filled.
    theme::setButtonKind(remove_, theme::ButtonKind::Text);
    theme::setButtonKind(cancel_, theme::ButtonKind::Text);
    // Both confirmations can be filled because rebuild() shows just one of them: done in sponsored
    // mode, save in own-key mode.
    for (QPushButton* confirm : {done_, save_}) {
        theme::setButtonKind(confirm, theme::ButtonKind::Filled);
        confirm->setProperty("compact", true);
    }
    actions->addWidget(remove_);
    actions->addStretch(1);
    actions->addWidget(cancel_);
    actions->addWidget(done_);
    actions->addWidget(save_);
    outer->addLayout(actions);

    QPointer<AiSettingsDialog> self(this);
    // activated fires for a user's choice and not for setCurrentIndex(), so the selection made in
    // rebuild() cannot start another mode change.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        const auto mode = AiServiceMode(mode_->itemData(index).toInt());
        if (!ai_ || mode == ai_->mode())
            return;
        // The controller and mode are passed as parameters because a coroutine copies those into
        // its frame. Captures would live in the temporary lambda, which is gone once the first
        // suspension returns here.
        [](QPointer<AiTaskController> ai, AiServiceMode mode) -> QCoro::Task<> {
            auto setting = ai->setMode(mode);
            co_await setting;
        }(ai_, mode);
    });
    connect(cancel_, &QPushButton::clicked, this, &AiSettingsDialog::reject);
    // A mode choice has already been applied by now, so there is nothing to accept; closing this
    // way gives the Rejected result.
    connect(done_, &QPushButton::clicked, this, &AiSettingsDialog::reject);
    connect(remove_, &QPushButton::clicked, this, [self] {
        [](QPointer<AiSettingsDialog> self) -> QCoro::Task<> {
            // An empty optional asks for the key's removal. The dialog may be destroyed during the
            // await, hence the check of self afterwards; a false result leaves it open.
            auto removing = self->ai_->setKey(std::nullopt);
            const bool removed = co_await removing;
            if (self && removed)
                self->done(QDialog::Accepted);
        }(self);
    });
    connect(save_, &QPushButton::clicked, this, [self] {
        [](QPointer<AiSettingsDialog> self) -> QCoro::Task<> {
            // The field is read once, before the await. After a failed save the dialog stays open
            // and the typed text remains, since rebuild() never touches the field's content.
            auto saving = self->ai_->setKey(self->key_->text());
            const bool saved = co_await saving;
            if (self && saved)
                self->done(QDialog::Accepted);
        }(self);
    });
    connect(&ai, &AiTaskController::changed, this, &AiSettingsDialog::rebuild);
    connect(&sponsored, &SponsoredAiController::changed, this, &AiSettingsDialog::rebuild);
    rebuild();
}

// A controller that no longer exists counts as idle, so its loss cannot keep the dialog from
// closing.
bool AiSettingsDialog::busy() const
{
    return (ai_ && ai_->busy()) || (sponsored_ && sponsored_->busy());
}

void AiSettingsDialog::rebuild()
{
    if (!ai_)
        return;
    const bool ownKey = ai_->mode() == AiServiceMode::ownKey;
    const bool working = busy();
    // The box follows the controller's mode, not the last click, so a choice that did not take
    // effect is reset on the next rebuild.
    mode_->setCurrentIndex(ownKey ? 1 : 0);
    sponsoredNote_->setVisible(!ownKey);
    ownKeyBox_->setVisible(ownKey);
    keyLabel_->setText(ai_->hasKey() ? QStringLiteral("替换 API Key（已有密钥不回显）") : QStringLiteral("API Key"));
    key_->setAccessibleName(keyLabel_->text());
    error_->setVisible(ai_->error().has_value());
    error_->setText(ai_->error().value_or(QString()));
    remove_->setVisible(ownKey && ai_->hasKey());
    done_->setVisible(!ownKey);
    save_->setVisible(ownKey);
    // Cancel and done are disabled too, matching the refusal in reject(). The casts give the list
    // one element type, which mixed widget pointers would not allow it to deduce.
    for (QWidget* control : {static_cast<QWidget*>(mode_), static_cast<QWidget*>(key_),
                             static_cast<QWidget*>(remove_), static_cast<QWidget*>(cancel_),
                             static_cast<QWidget*>(done_), static_cast<QWidget*>(save_)})
        control->setEnabled(!working);
}

// QDialog routes Escape and the window's close button here as well, so this one check covers every
// user route that discards the dialog. The key coroutines call done() directly and are not held
// back by it.
void AiSettingsDialog::reject()
{
    // A change in progress finishes first.
    if (busy())
        return;
    QDialog::reject();
}

void AiSettingsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // 520 × 460 where the window allows it; a narrow window gets a dialog that fits inside it.
    resize(fittedWidth(this, 520), fittedHeight(this, 460));
    // Centring comes after the resize because the position depends on the final size.
    centreOnWindow(this);
}

// Qt also calls this to move the focus away when the focused control is disabled. Returning true
// reports the move as handled, so the focus stays where it is.
bool AiSettingsDialog::focusNextPrevChild(bool next)
{
    // A control disabled while a change is made keeps the focus.
    return focusorder::keepsDisabledFocus(this) || QDialog::focusNextPrevChild(next);
}

void AiSettingsDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter in the key field never closes the dialog by a default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event ends its handling here, so QDialog never gets to look for a default
        // button to press.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace velorin
