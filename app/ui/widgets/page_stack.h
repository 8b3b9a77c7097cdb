#pragma once

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QStackedLayout;

namespace velorin {

class AsyncEvent;

// The app's one navigation widget: pages are pushed on top of each other, only the top one shows,
// and a page pushed for a result is awaited until it pops. The stack owns its pages.
//
// A page shown for the first time gives the focus to its first control (or its title), one shown
// again to the control that opened the page above it. Return and Enter press the focused button of
// a page, as Space does and as they do in the kit's dialogs.
class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    ~PageStack() override;

    // The nearest page stack above a widget, or none.
    static PageStack* of(const QWidget* widget);

    void push(QWidget* page);
    // Pushes the page and completes with the value it was popped with (an invalid value when it
    // was removed or the stack went away). Callers check that they still exist afterwards.
    QCoro::Task<QVariant> pushForResult(QWidget* page);
    // Pops the top page unless it is the first one.
    bool pop(const QVariant& result = {});
    void remove(QWidget* page);
    void replace(QWidget* oldPage, QWidget* newPage);

    // The system back request: pops the top page when the guard allows it and the page does
    // not block leaving.
    bool requestBack();
    // A page sets this dynamic property to true while it must not be left (one of its own
    // operations runs); back requests are refused meanwhile.
    static constexpr char kBlocksBack[] = "blocksBack";
    // Decides whether a back request may pop now (the bootstrap blocks it while busy).
    void setBackGuard(std::function<bool()> guard) { backGuard_ = std::move(guard); }

    int depth() const { return int(pages_.size()); }
    QWidget* top() const;
    QList<QWidget*> pages() const;

Q_SIGNALS:
    void pagePushed(QWidget* page);
    void pagePopped(QWidget* page);
    void pageRemoved(QWidget* page);
    void pageReplaced(QWidget* newPage, QWidget* oldPage);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Entry {
        QWidget* page = nullptr;
        std::shared_ptr<AsyncEvent> done;
        std::shared_ptr<QVariant> result;
        // The control that had the focus when a page was pushed on top of this one.
        QPointer<QWidget> focus = nullptr;
    };

    void rememberFocus();
    void showPage(QWidget* page);
    // Where a page shown afresh puts the focus.
    static QWidget* entryFocus(QWidget* page);
    void finish(Entry& entry, const QVariant& result);
    void discard(QWidget* page);

    QStackedLayout* layout_;
    QList<Entry> pages_;
    std::function<bool()> backGuard_;
};

} // namespace velorin
