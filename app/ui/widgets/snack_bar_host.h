#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <memory>

class QFrame;
class QLabel;

namespace velorin {

class TimerHandle;
class TimerSource;

// Shows one short sentence at the bottom of its parent for about 4 seconds (the confirmation of
// a successful write, or a notice such as a link that could not be opened). A new message
// replaces the one shown and starts the time again. The host lies over its parent and follows
// its size; clicks pass through it to the page.
//
// Keys: "snack-bar" (the message box), "snack-bar-text" (its label).
class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDuration{4000};

    // The timers come from the source so that tests run the 4 seconds in virtual time.
    explicit SnackBarHost(QWidget* parent, TimerSource* timers = nullptr);
    ~SnackBarHost() override;

    void setTimerSource(TimerSource& timers);

    // Shows the sentence as plain text; an empty sentence hides the bar.
    void showMessage(const QString& sentence);
    void dismiss();
    // The sentence shown now, or empty.
    QString message() const;
    bool isShowing() const;

    // The host of the nearest page (or the widget itself) above the widget, or none.
    static SnackBarHost* of(const QWidget* widget);
    // Shows the sentence on the nearest host; a widget outside every page gets a host on its
    // window.
    static void showOn(QWidget* widget, const QString& sentence);

Q_SIGNALS:
    void messageChanged(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    TimerSource* timers_;
    std::unique_ptr<TimerHandle> timer_;
    QFrame* bar_;
    QLabel* text_;
};

} // namespace velorin
