#pragma once

// The attachment store and pending picks come with the controller that holds them.
#include "application/academic/academic_controller.h"
#include "models/attachments/local_attachment.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTextBrowser>

namespace velorin {

struct MarkdownElement;

// The Markdown body of a course page, read-only and selectable (courseMarkdownTree). The
// document is built node by node, never from HTML, so raw HTML in the body shows as text.
// Attachment images come from the pending picks (in memory), else from the saved attachments'
// managed files; every other image is a "网络图片：…" link that opens the browser and is never
// fetched. Link taps open attachments through the store and http(s) addresses in the browser;
// everything else is refused with a snack-bar sentence. Sizes itself to its content.
//
// Keys: "course-markdown".
class CourseMarkdown : public QTextBrowser {
    Q_OBJECT

public:
    static inline const QString kMissingImage = QStringLiteral("此附件仅在原设备可用，或图片已失效。请重新添加。");
    static constexpr int kMaxImageHeight = 360;

    CourseMarkdown(QString body, QList<LocalAttachment> attachments, LocalAttachmentStore& store,
                   QList<PendingAttachment> pending, QWidget* parent = nullptr);

    // The tap handler of links and remote-image buttons; reports only through snack bars.
    QCoro::Task<> open(QString text);

    // What the last build showed, for tests: images drawn, missing-image boxes, remote images.
    int shownImages() const { return shownImages_; }
    int missingImages() const { return missingImages_; }
    const QStringList& remoteImages() const { return remoteImages_; }
    // The target behind each link of the document, in order.
    const QStringList& linkTargets() const { return targets_; }
    // Runs the tap of the n-th link (as a click would).
    void activateLink(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Builder;
    void rebuild();
    void fitHeight();
    void onAnchor(const QUrl& url);
    void message(const QString& text);

    QString body_;
    QList<LocalAttachment> attachments_;
    LocalAttachmentStore* store_;
    QList<PendingAttachment> pending_;
    QStringList targets_;
    QStringList remoteImages_;
    int shownImages_ = 0;
    int missingImages_ = 0;
    int builtWidth_ = -1;
};

} // namespace velorin
