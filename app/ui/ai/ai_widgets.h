#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <initializer_list>
#include <optional>

class QVBoxLayout;

namespace velorin {

class Card;
class DeviceZone;

// What the reminder preview reads of the space's reminder controller.
struct AiReminderState {
    bool loaded = false;
    bool taskEnabled = false;
    qint64 leadMinutes = 5;
    bool canSchedule = false;
};

// The reminder preview of a task with these device-local times at now; only describes.
QString aiReminderHint(const AiReminderState& state, std::optional<qint64> start, std::optional<qint64> due,
                       qint64 now, const DeviceZone& zone);

// Small builders the assistant's panels share. Every text they show that comes from outside (the
// model, the relay, stored titles and notes) is plain text, never markup or a link.
namespace aiui {

QLabel* text(const QString& name, QWidget* parent, const QString& value = QString());
QLabel* bold(const QString& name, QWidget* parent, const QString& value, qreal scale = 1.0);
QLabel* error(const QString& name, QWidget* parent, const QString& value = QString());
// The text cut to about three lines with an ellipsis.
QLabel* threeLines(const QString& name, QWidget* parent, const QString& value);
QPushButton* button(const QString& name, const QString& value, QWidget* parent);
// The button under a list shown a page at a time.
QPushButton* moreButton(const QString& name, const QString& value, QWidget* parent, std::function<void()> onClick);
// The row under a query's results: read again, and "结束本次查询".
QLayout* queryFooter(QWidget* parent, const QString& reloadName, const QString& reloadText, bool enabled,
                     std::function<void()> onReload, std::function<void()> onEnd);
// The preview of one change, not yet saved: the heading, what fill adds, the reason it cannot be
// saved and the buttons to check it and to go back to the results. Keys "<prefix>-preview",
// "<prefix>-preview-heading", "<prefix>-preview-invalid", checkName and "ai-back-to-results".
QWidget* changePreview(QWidget* parent, const QString& prefix, const QString& checkName, bool busy,
                       const std::function<void(QVBoxLayout*, QWidget*)>& fill, const std::optional<QString>& invalid,
                       std::function<void()> onCheck, std::function<void()> onBack);
void setText(QAbstractButton* button, const QString& value);
// The wall time of the instant in a school zone; the device's reading when the zone is unknown.
QString schoolTime(qint64 instant, const QString& zone);

} // namespace aiui

// The assistant's success card: a check mark, the title as a heading, the lines under it and the
// actions in a row. Announced to assistive technology as soon as it is shown.
class AiSuccessCard : public QFrame {
    Q_OBJECT
public:
    AiSuccessCard(const QString& objectName, const QString& title, QWidget* parent = nullptr);

    QVBoxLayout* contentLayout() const { return content_; }
    void addAction(QWidget* action);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QVBoxLayout* content_;
    QWidget* actions_;
};

// A modal confirmation of one write: fixed content, a problem line and a confirm button that are
// read again whenever a watched controller changes, and no way to close it while the write runs.
class AiConfirmDialog : public QDialog {
    Q_OBJECT
public:
    struct Spec {
        QString objectName;
        QString title;
        QString confirmName;
        QString confirmText;
        QString busyText = QStringLiteral("正在保存…");
        std::function<bool()> busy;
        // The sentence under the content, or none.
        std::function<std::optional<QString>()> problem;
        std::function<bool()> canConfirm;
        // Runs the write; true closes the dialog with accepted.
        std::function<QCoro::Task<bool>()> commit;
        // Anything else to read again (tick boxes enabled while not busy).
        std::function<void()> onRefresh;

        // Reads busy, problem and confirm state from a controller with busy(), message(),
        // validate(ref) and commit(ref), and commits ref through it; all false once it is gone.
        template <class Controller, class Ref> void bind(QPointer<Controller> guard, Ref ref)
        {
            busy = [guard] { return guard && guard->busy(); };
            problem = [guard, ref]() -> std::optional<QString> {
                if (!guard)
                    return std::nullopt;
                if (!guard->busy()) {
                    if (auto text = guard->validate(ref))
                        return text;
                }
                return guard->message();
            };
            canConfirm = [guard, ref] { return guard && !guard->busy() && !guard->validate(ref); };
            commit = [guard, ref]() -> QCoro::Task<bool> {
                if (!guard)
                    return []() -> QCoro::Task<bool> { co_return false; }();
                return guard->commit(ref);
            };
        }
    };

    AiConfirmDialog(Spec spec, QWidget* parent = nullptr);
    // A dialog with fill's content, read again whenever one of watched changes (null ones are
    // skipped); ready to open.
    static AiConfirmDialog* create(Spec spec, QWidget* parent, const std::function<void(QVBoxLayout*, QWidget*)>& fill,
                                   std::initializer_list<QObject*> watched);

    QVBoxLayout* contentLayout() const { return content_; }
    // Reads the spec again whenever source emits changed().
    void watch(QObject* source);
    void reject() override;

public Q_SLOTS:
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    static QCoro::Task<> run(QPointer<AiConfirmDialog> self);

    Spec spec_;
    QWidget* scroll_;
    QVBoxLayout* content_;
    QLabel* problem_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    bool running_ = false;
};

} // namespace velorin
