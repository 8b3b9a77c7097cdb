#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <QPoint>
#include <QPointer>

#include <optional>

class QPushButton;

namespace velorin {

// A short list of actions in a small light-dismiss dialog window below the button that opened
// it, or at the pointer for a context menu. It stands in for a QMenu, whose popup window screen
// readers do not find among the windows: here the window is a dialog named by its title and each
// entry is a button with a Press action. Choosing an entry closes it (accepted) with the entry's key; a click outside or
// Escape closes it with none. Up and Down move between the entries, as in a menu.
//
//     auto* menu = new MenuDialog(QStringLiteral("更多操作"), {{"编辑任务", "task-menu-edit"}}, this);
//     menu->setAnchor(button);
//     connect(menu, &QDialog::accepted, ...menu->chosen()...);
//     co_await openDialog(menu);
//
// Keys: "menu-dialog" unless the caller names it; each entry's key.
class MenuDialog : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QString key;
    };

    MenuDialog(const QString& title, const QList<Entry>& entries, QWidget* parent = nullptr);

    // The widget it opens below (centred on the window without one).
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }
    // The point of the screen it opens at, as a context menu does (instead of an anchor).
    void setAnchorPoint(const QPoint& global) { anchorPoint_ = global; }
    // The entry's button, or null.
    QPushButton* entry(const QString& key) const;
    QList<QPushButton*> entries() const { return buttons_; }
    // The key of the chosen entry; empty until one is chosen.
    QString chosen() const { return chosen_; }
    // Chooses the entry as a click would (ignored for an unknown or disabled key).
    void choose(const QString& key);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<QPushButton*> buttons_;
    QPointer<QWidget> anchor_;
    std::optional<QPoint> anchorPoint_;
    QString chosen_;
};

} // namespace velorin
