/*
 * Shows what an update controller has to tell: the release it offers, or else its error text, or
 * nothing. A change in the controller, a new host scope, a new or newly shown parent and
 * setAllowed() all end in rebuild(), which reads the controller afresh instead of keeping a copy
 * of its state. The card and the error line are built there on first need, then only filled, shown
 * or hidden. Clicks look the controller up again and start its tasks detached, so no handler waits
 * for a result.
 */
#include "ui/updates/app_update_notice.h"

#include "application/updates/app_update_controller.h"
#include "platform/detached.h"
#include "ui/look/theme.h"
#include "ui/updates/app_update_host.h"
#include "ui/updates/open_update_link.h"
#include "ui/widgets/card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/follow_source.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/selectable_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The visible text doubles as the accessible name, while key becomes the object name. Auto-default
// is off so that Enter in a surrounding dialog does not press one of these buttons.
QPushButton* button(const QString& text, const QString& key, theme::ButtonKind kind, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(key);
    result->setAccessibleName(text);
    result->setAutoDefault(false);
    // As tall as the text buttons beside them.
    result->setProperty("compact", true);
    theme::setButtonKind(result, kind);
    return result;
}

} // namespace

AppUpdateNotice::AppUpdateNotice(AppUpdateController* controller, QWidget* parent)
    : QWidget(parent), fixed_(controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (fixed_)
        connect(fixed_, &AppUpdateController::changed, this, &AppUpdateNotice::rebuild);
    // A parent change during the base constructor cannot reach this class's event(), so the first
    // parent's filter is installed here by hand.
    watchedParent_ = parentWidget();
    if (watchedParent_)
        watchedParent_->installEventFilter(this);
    // Without a given controller this only hides the notice, as host_ is still null; attach()
    // looks for the host later.
    rebuild();
}

// Most starts have no release to offer and no error to tell: the card and the error line are made
// the first time there is one, not with every home page.
void AppUpdateNotice::buildCard()
{
    // Leaves the title and summary empty; rebuild() fills them directly after this returns.
    card_ = new Card(this);
    card_->setObjectName(QStringLiteral("app-update-notice"));
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* icon = new QLabel(card_);
    icon->setPixmap(icons::pixmap(QStringLiteral("info"), 20, theme::kPrimary, devicePixelRatioF()));
    icon->setFixedSize(20, 20);
    heading->addWidget(icon, 0, Qt::AlignVCenter);
    title_ = new QLabel(card_);
    title_->setObjectName(QStringLiteral("app-update-title"));
    // Plain text, so that markup characters in a version are shown as they are.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    theme::setTextRole(title_, theme::TextRole::Subtitle);
    heading->addWidget(title_, 1);
    card_->contentLayout()->addLayout(heading);

    summary_ = new SelectableLabel(QString(), card_);
    summary_->setObjectName(QStringLiteral("app-update-summary"));
    theme::setTextRole(summary_, theme::TextRole::Body);
    card_->contentLayout()->addWidget(summary_);

    auto* buttons = new QWidget(card_);
    auto* flow = new FlowLayout(8, 8, buttons);
    flow->setContentsMargins(0, 4, 0, 0);
    download_ = button(QStringLiteral("前往下载"), QStringLiteral("app-update-download"), theme::ButtonKind::Filled, buttons);
    notes_ = button(QStringLiteral("查看更新说明"), QStringLiteral("app-update-notes"), theme::ButtonKind::Outlined,
                    buttons);
    remindLater_ = button(QStringLiteral("稍后提醒"), QStringLiteral("app-update-remind-later"),
                          theme::ButtonKind::Text, buttons);
    ignore_ = button(QStringLiteral("忽略此版本"), QStringLiteral("app-update-ignore"), theme::ButtonKind::Text, buttons);
    for (QPushButton* each : {download_, notes_, remindLater_, ignore_})
        flow->addWidget(each);
    card_->contentLayout()->addWidget(buttons);
    // Above the error line.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, card_);

    // The controller and its candidate are looked up at the click, not captured, since either may
    // have changed or gone since the card was filled.
    connect(download_, &QPushButton::clicked, this, [this] {
        if (AppUpdateController* c = this->controller(); c && c->candidate())
            openLink(c->candidate()->downloadUrl());
    });
    connect(notes_, &QPushButton::clicked, this, [this] {
        if (AppUpdateController* c = this->controller(); c && c->candidate())
            openLink(c->candidate()->notesUrl());
    });
    connect(remindLater_, &QPushButton::clicked, this, [this] {
        if (AppUpdateController* c = this->controller())
            startDetached(c->remindLater(), "Reminding of an update later");
    });
    connect(ignore_, &QPushButton::clicked, this, [this] {
        if (AppUpdateController* c = this->controller())
            startDetached(c->ignoreVersion(), "Ignoring an update");
    });
}

void AppUpdateNotice::buildError()
{
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("app-update-error"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    theme::setTextRole(error_, theme::TextRole::Error);
    // Appended at the end, while the card goes in at index 0, so the card stands above whichever
    // of the two is built first.
    layout()->addWidget(error_);
}

// A given controller wins over the host's. fixed_ and host_ are QPointers, so a destroyed object
// reads as null here; callers must expect a null result.
AppUpdateController* AppUpdateNotice::controller() const
{
    if (fixed_)
        return fixed_;
    return host_ ? host_->updateController() : nullptr;
}

void AppUpdateNotice::setAllowed(bool allowed)
{
    // Goes through attach() and not straight to rebuild(), so that the host is looked up again as
    // well.
    allowed_ = allowed;
    attach();
}

bool AppUpdateNotice::event(QEvent* event)
{
    // The notice may be built before its page is placed under the host, and stays hidden while
    // it has nothing to say; so it looks for the host whenever its parent is shown.
    if (event->type() == QEvent::ParentChange) {
        // The former parent must lose the filter, or its events would still be delivered here. The
        // pointer is null if that parent has been destroyed.
        if (watchedParent_)
            watchedParent_->removeEventFilter(this);
        watchedParent_ = parentWidget();
        if (watchedParent_)
            watchedParent_->installEventFilter(this);
        attach();
    }
    return QWidget::event(event);
}

bool AppUpdateNotice::eventFilter(QObject* watched, QEvent* event)
{
    // Only listens: the event goes on to the base class, so the parent still handles its own show.
    if (watched == watchedParent_ && event->type() == QEvent::Show)
        attach();
    return QWidget::eventFilter(watched, event);
}

void AppUpdateNotice::attach()
{
    // While a given controller lives, no host is looked up and host_ stays null, which also
    // decides the path openLink() takes.
    if (!fixed_)
        followSource(host_, AppUpdateHost::maybeOf(this), this, &AppUpdateHost::scopeChanged,
                     &AppUpdateNotice::rebuild);
    rebuild();
}

void AppUpdateNotice::rebuild()
{
    const AppUpdateController* c = this->controller();
    const bool offered = c && c->candidate();
    // An offer outranks an error: with both present, offered is true and failed is false, so the
    // card shows and the error line hides.
    const bool failed = !offered && c && c->errorText();
    if (offered && !card_)
        buildCard();
    if (failed && !error_)
        buildError();
    if (offered) {
        const AppUpdateRelease& release = *c->candidate();
        // Version 1.4.0 with build 52 gives 发现新版本 1.4.0（52）.
        title_->setText(QStringLiteral("发现新版本 ") + release.version() + QStringLiteral("（")
                        + QString::number(release.appVersion().build()) + QStringLiteral("）"));
        summary_->setText(release.summary());
        remindLater_->setEnabled(!c->checking());
        ignore_->setEnabled(!c->checking());
    }
    if (failed)
        error_->setText(*c->errorText());
    // Either part may still be null here, if it was never needed. Once built it is kept and
    // hidden, ready for the next time.
    if (card_)
        card_->setVisible(offered);
    if (error_)
        error_->setVisible(failed);
    // allowed_ gates only the notice as a whole; the parts inside are filled even while it is off.
    setVisible(allowed_ && (offered || failed));
}

void AppUpdateNotice::openLink(const QString& url)
{
    // Both ways get this notice as the context widget; without a host the link is opened directly.
    if (host_)
        startDetached(host_->openLink(this, QUrl(url)), "Opening an update link");
    else
        startDetached(openUpdateLink(this, QUrl(url)), "Opening an update link");
}

} // namespace velorin
