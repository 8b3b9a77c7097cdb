#pragma once

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QPushButton;

namespace velorin {

// A yes/no question. A destructive question (deletions) shows its yes button emphasised in the
// error colour beside a plain keep/cancel button. A click outside, like Escape, closes it as
// no, unless outsideClickAnswersNo is false: then it is window-modal and only its buttons
// answer.
//
//     const bool remove = co_await ConfirmDialog::ask(this, {
//         .title = QStringLiteral("删除这项任务？"),
//         .text = QStringLiteral("“") + title + QStringLiteral("”将从任务列表移除（当前没有恢复入口）。…"),
//         .noText = QStringLiteral("保留"),
//         .yesText = QStringLiteral("删除"),
//         .destructive = true});
//     if (!self || !remove) co_return;
//
// Keys: "confirm-dialog", "confirm-title", "confirm-text", "confirm-no", "confirm-yes" (or the
// request's keys for the buttons).
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    struct Request {
        QString title;
        // Plain text; outside text in it (titles, names) is never read as markup.
        QString text;
        QString noText = QStringLiteral("取消");
        QString yesText = QStringLiteral("确定");
        bool destructive = false;
        bool outsideClickAnswersNo = true;
        QString yesKey;
        QString noKey;
    };

    explicit ConfirmDialog(const Request& request, QWidget* parent = nullptr);

    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }
    bool outsideClickAnswersNo() const { return outsideClickAnswersNo_; }

    // Opens the question over the parent's window and completes with true only for yes.
    static QCoro::Task<bool> ask(QWidget* parent, Request request);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* yes_;
    QPushButton* no_;
    bool outsideClickAnswersNo_;
};

} // namespace velorin
