#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace velorin {

// Base of every editor: a modal dialog that calls one controller operation and closes only
// when it succeeded.
//
// - A click outside never closes it (it is window-modal); Escape and the window's close button
//   are refused while it works.
// - While it works every control in it is disabled and the main button shows its progress
//   words ("保存中…" by default).
// - One error line above the buttons: local refusals set by the subclass, or after a failed
//   operation the controller's message, else the dialog's documented fallback, else
//   "操作未完成，请稍后重试。". A write asked for while the controller does not accept one (busy
//   or not loaded: it would refuse silently) shows "操作未完成，请稍后重试。" without calling it;
//   a dialog set to show the message only shows the controller's message or nothing instead.
// - Input is kept on failure; the dialog accepts (closes with QDialog::Accepted) on success.
//   When the work ends with the dialog still open (a refusal, a declined preview), the focus is
//   back on the control that had it when the work began, or on the first field.
// - It opens with the focus on the first field of its body (or the main button when the body has
//   none), scrolled into view; Tab goes through the body's controls in the order they are shown
//   and reaches the button row after them.
//
// A subclass adds its fields to body(), implements submit() and, when it checks input locally,
// validate(). Open it with openDialog() (open_dialog.h) and co_await the result:
//
//     auto* editor = new TaskEditor(*tasks_, this);
//     QPointer<HomeScreen> self(this);
//     const bool saved = co_await openDialog(editor) == QDialog::Accepted;
//     if (!self) co_return;
//
// Keys: "editor-title", "editor-body", "editor-error", "editor-cancel", "editor-submit".
class EditorDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kGenericFailure = QStringLiteral("操作未完成，请稍后重试。");
    static inline const QString kSavingText = QStringLiteral("保存中…");

    explicit EditorDialog(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;

    // The scrolling column of fields (460 px wide by default; narrower on a narrow window).
    QVBoxLayout* body() const { return body_; }
    QWidget* bodyWidget() const { return bodyWidget_; }
    void setBodyWidth(int width);

    QPushButton* submitButton() const { return submit_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The main button's words when idle and while working ("保存任务" / "保存中…").
    void setSubmitTexts(const QString& idle, const QString& working = kSavingText);
    // Another action at the left of the button row (disabled while working with the rest).
    QPushButton* addButton(const QString& text, const QString& objectName);

    // The controller's message, read after a failed operation (none or empty: no message).
    void setMessageSource(std::function<std::optional<QString>()> message);
    // Whether the controller accepts a write now (loaded and idle).
    void setReadiness(std::function<bool()> ready);
    // The dialog's documented sentence for a failure without a message.
    void setFallbackMessage(const QString& sentence);
    // For dialogs documented to show only the controller's message: a refusal without a new
    // reason (busy or not loaded) shows the message the controller still holds, or nothing.
    void setMessageOnly() { messageOnly_ = true; }
    // Both sources from a controller of the usual shape (message(), loaded(), busy()): its
    // message after a failure, and ready while loaded and idle. The controller is not owned.
    template <typename Controller>
    void useController(Controller& controller)
    {
        QPointer<Controller> guard(&controller);
        setMessageSource([guard]() -> std::optional<QString> {
            return guard ? std::optional<QString>(guard->message()) : std::nullopt;
        });
        setReadiness([guard] { return guard && guard->loaded() && !guard->busy(); });
    }

    // The error line (plain text; empty hides it).
    void setError(const QString& text);
    void clearError() { setError(QString()); }
    QString error() const;

    bool isWorking() const { return working_; }

    // What the main button does: clears the error line, runs validate(), then the operation.
    void trigger();
    // Cancels, unless the dialog is working.
    void reject() override;

Q_SIGNALS:
    void workingChanged(bool working);

protected:
    // Local checks before anything is written; false stops (show the reason with setError or
    // under the field). May also close the dialog itself (a draft applied without a write).
    virtual bool validate() { return true; }
    // The controller operation. It runs after the dialog turned busy. Build the call from the
    // dialog's values synchronously and return the controller's task, or co_await inside
    // without touching the dialog after the first suspension: the dialog may be gone by then.
    virtual QCoro::Task<bool> submit() = 0;
    // Runs after a successful operation while the dialog still exists, before it closes.
    virtual void succeeded() {}

    // Runs another controller operation under the same rules (disabled while working, failure
    // sentence, close on success), such as restoring fields or deleting from inside the editor.
    void perform(std::function<QCoro::Task<bool>()> operation);
    // The running operation asked the user something (a preview) and was declined: when it
    // answers false, the dialog goes back to editing without an error line.
    void markDeclined() { declined_ = true; }

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    // Work of the dialog's own that is no controller operation (picking a file): the same
    // disabled state, without closing afterwards.
    void setWorking(bool working);

private:
    static QCoro::Task<> run(QPointer<EditorDialog> self, std::function<QCoro::Task<bool>()> operation);
    void changeWorking(bool working, bool restoreFocus);
    // Back to the control that had the focus when the work began, once the dialog is editing
    // again (else to the first field).
    void giveFocusBack();
    void showFailure();
    void fitToWindow();
    void placeExtraButtons(int width);
    void focusFirstField();
    // The controls a Tab reaches, in order: the body's as shown, then the rest (the buttons).
    QList<QWidget*> tabStops() const;

    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* bodyWidget_;
    QVBoxLayout* body_;
    QLabel* error_;
    QWidget* buttons_;
    QHBoxLayout* buttonRow_;
    QHBoxLayout* narrowRow_;
    QWidget* extras_;
    QHBoxLayout* extraButtons_;
    QPushButton* cancel_;
    QPushButton* submit_;
    QString idleText_ = QStringLiteral("保存");
    QString workingText_ = kSavingText;
    std::function<std::optional<QString>()> message_;
    std::function<bool()> ready_;
    QString fallback_;
    QPointer<QWidget> focusBeforeWork_;
    int bodyWidth_ = 460;
    bool working_ = false;
    bool declined_ = false;
    bool messageOnly_ = false;
};

} // namespace velorin
