/*
 * Shows the installed version, the update check with its outcome and the site links, all taken
 * from the nearest AppUpdateHost above the page. The constructor creates every widget once, and
 * rebuild() then only changes texts, visibility and the enabled state. The host is looked up when
 * the page is shown, and its scopeChanged signal leads back to rebuild(). Clicks go the other way,
 * through the host to its controller or to the browser. The host is held weakly, and without one
 * the page reports that version information is unavailable.
 */
#include "ui/updates/about_screen.h"

#include "application/updates/app_update_controller.h"
#include "platform/detached.h"
#include "ui/look/theme.h"
#include "ui/updates/app_update_host.h"
#include "ui/updates/app_update_notice.h"
#include "ui/updates/open_update_link.h"
#include "ui/widgets/card.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/follow_source.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The text doubles as the accessible name, so code that changes a button's text later must set
// both. Auto-default is off so that Enter inside a dialog does not press the button by accident.
QPushButton* button(const QString& text, const QString& key, theme::ButtonKind kind, QWidget* parent)
{
    auto* result = new QPushButton(text, parent);
    result->setObjectName(key);
    result->setAccessibleName(text);
    result->setAutoDefault(false);
    theme::setButtonKind(result, kind);
    return result;
}

} // namespace

AboutScreen::AboutScreen(QWidget* parent) : PageScaffold(QStringLiteral("关于 Velorin"), parent)
{
    setObjectName(QStringLiteral("about-page"));
    setMaxContentWidth(kMaxWidth);

    auto* header = new QWidget(column());
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 16, 0, 8);
    headerLayout->setSpacing(6);
    auto* leaf = new QLabel(header);
    leaf->setObjectName(QStringLiteral("about-icon"));
    // The icon is rendered for the device pixel ratio at construction; its logical size stays 56
    // by 56.
    leaf->setPixmap(icons::pixmap(QStringLiteral("eco"), 56, theme::kPrimary, devicePixelRatioF()));
    leaf->setFixedSize(56, 56);
    headerLayout->addWidget(leaf, 0, Qt::AlignHCenter);
    auto* name = plainLabel(QStringLiteral("Velorin"), theme::TextRole::Headline, header, QStringLiteral("about-name"));
    name->setAlignment(Qt::AlignHCenter);
    headerLayout->addWidget(name);
    auto* tagline = plainLabel(QStringLiteral("让学习有序，让成长发生。"), theme::TextRole::Hint, header,
                               QStringLiteral("about-tagline"));
    tagline->setAlignment(Qt::AlignHCenter);
    headerLayout->addWidget(tagline);
    addWidget(header);

    auto* section = new Card(column());
    section->setObjectName(QStringLiteral("about-version-section"));
    QVBoxLayout* body = section->contentLayout();
    body->setSpacing(10);
    version_ = new SelectableLabel(QString(), section);
    version_->setObjectName(QStringLiteral("about-version"));
    theme::setTextRole(version_, theme::TextRole::Subtitle);
    body->addWidget(version_);
    versionStatus_ = plainLabel(QString(), theme::TextRole::Body, section, QStringLiteral("about-version-status"));
    body->addWidget(versionStatus_);
    retry_ = button(QStringLiteral("重试"), QStringLiteral("about-version-retry"), theme::ButtonKind::Outlined, section);
    body->addWidget(retry_, 0, Qt::AlignLeft);
    schedule_ = plainLabel(QStringLiteral("完整启动时检查更新，成功检查后 1 分钟内不重复；前台每 6 小时检查，失败后 5 "
                                          "分钟重试。已发现的新版会保留在「今日」。"),
                           theme::TextRole::Hint, section, QStringLiteral("about-update-schedule"));
    body->addWidget(schedule_);
    privacy_ =
        plainLabel(QStringLiteral("检查只读取官网版本信息，无需登录，也不消耗 AI 额度。更新由你通过浏览器下载并安装。"),
                   theme::TextRole::Hint, section, QStringLiteral("about-update-privacy"));
    body->addWidget(privacy_);
    check_ = button(QStringLiteral("检查更新"), QStringLiteral("check-app-update"), theme::ButtonKind::Tonal, section);
    check_->setIcon(icons::icon(QStringLiteral("refresh"), theme::kOnSecondaryContainer));
    body->addWidget(check_, 0, Qt::AlignLeft);
    upToDate_ = plainLabel(QStringLiteral("未发现比当前版本更新的可下载版本。"), theme::TextRole::Body, section,
                           QStringLiteral("about-up-to-date"));
    body->addWidget(upToDate_);
    error_ = plainLabel(QString(), theme::TextRole::Error, section, QStringLiteral("about-update-error"));
    body->addWidget(error_);
    // Starts without a controller of its own to show; rebuild() decides through setAllowed()
    // whether the notice may appear.
    notice_ = new AppUpdateNotice(nullptr, section);
    notice_->setObjectName(QStringLiteral("about-update-notice"));
    body->addWidget(notice_);
    addWidget(section);

    links_ = new QWidget(column());
    links_->setObjectName(QStringLiteral("about-links"));
    auto* flow = new FlowLayout(4, 0, links_);
    flow->setContentsMargins(0, 0, 0, 0);
    auto* whatsNew = button(QStringLiteral("更新日志"), QStringLiteral("about-whats-new"), theme::ButtonKind::Text, links_);
    auto* site = button(QStringLiteral("项目网站"), QStringLiteral("about-site"), theme::ButtonKind::Text, links_);
    flow->addWidget(whatsNew);
    flow->addWidget(site);
    addWidget(links_);

    // The handlers read host_ at the moment of the click, because it is still null while they are
    // connected and may change or disappear later.
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (host_)
            host_->retry();
    });
    connect(check_, &QPushButton::clicked, this, [this] {
        // The controller exists only once the host has read the version, so both steps of the
        // lookup can give null, and the click then does nothing.
        if (AppUpdateController* controller = host_ ? host_->updateController() : nullptr)
            startDetached(controller->checkManually(), "Checking for updates by hand");
    });
    connect(whatsNew, &QPushButton::clicked, this, [this] { openLink(QStringLiteral("/whats-new.html")); });
    connect(site, &QPushButton::clicked, this, [this] { openLink(QStringLiteral("/")); });
    // Runs with no host yet, which puts every conditional widget into a defined state: the status
    // line reads "版本信息不可用。" and the version, checks and links are hidden.
    rebuild();
}

// The lookup walks up the parent chain, which may not reach the host until the page has been
// placed in the window, so it waits for the show event.
void AboutScreen::showEvent(QShowEvent* event)
{
    PageScaffold::showEvent(event);
    attach();
}

// Rebuilds even when the host is the same as before, so that each showing starts from the host's
// present state.
void AboutScreen::attach()
{
    followSource(host_, AppUpdateHost::maybeOf(this), this, &AppUpdateHost::scopeChanged, &AboutScreen::rebuild);
    rebuild();
}

// The flags build on each other: checks implies supported, and supported implies a controller. The
// later dereferences of controller rely on that order, so a new condition should start from one of
// these flags.
void AboutScreen::rebuild()
{
    const AppUpdateController* controller = host_ ? host_->updateController() : nullptr;
    const std::optional<QString> versionError = host_ ? host_->versionError() : std::nullopt;
    const bool supported = controller && controller->supported();
    // Checks need the site; a build without one only shows its version.
    const bool checks = supported && controller->checksEnabled();

    // The build number follows in full-width brackets: version 1.2.0 with build 34 reads
    // "当前版本：1.2.0（34）". Without a controller the old text stays but is hidden.
    if (controller)
        version_->setText(QStringLiteral("当前版本：") + controller->version() + QStringLiteral("（")
                          + controller->buildNumber() + QStringLiteral("）"));
    version_->setVisible(controller != nullptr);

    QString status;
    // Without a controller there are three cases: the host's error, a host still reading, or no
    // host at all. With a supported version the status stays empty, which hides the label.
    if (!controller)
        status = versionError ? *versionError : host_ ? QStringLiteral("正在读取版本信息…") : QStringLiteral("版本信息不可用。");
    else if (!supported)
        status = QStringLiteral("无法识别当前安装包版本，暂不检查更新。可在项目网站查看安装说明。");
    versionStatus_->setText(status);
    versionStatus_->setVisible(!status.isEmpty());
    // A retry makes sense only while no controller exists, since the host's open() returns at once
    // when it has one.
    retry_->setVisible(!controller && versionError.has_value());

    schedule_->setVisible(checks);
    privacy_->setVisible(checks);
    check_->setVisible(checks);
    // Disabling the button during a check stops repeated clicks from starting further manual
    // checks, and the accessible name follows the changed text.
    const bool checking = checks && controller->checking();
    check_->setText(checking ? QStringLiteral("正在检查…") : QStringLiteral("检查更新"));
    check_->setAccessibleName(check_->text());
    check_->setEnabled(!checking);
    upToDate_->setVisible(checks && controller->status() == AppUpdateStatus::upToDate);
    const bool failed = checks && controller->errorText().has_value();
    // The text is touched only on failure, since the optional may be empty otherwise; hiding the
    // label covers the old text.
    if (failed)
        error_->setText(*controller->errorText());
    error_->setVisible(failed);
    notice_->setAllowed(checks && controller->candidate().has_value());

    // Depends on the site origin alone, so the links remain usable while the version is being
    // read, or when it is unsupported.
    links_->setVisible(host_ && host_->siteOrigin());
}

// The path is appended to the origin as plain text, so it must bring its own leading slash. The
// guard repeats the visibility rule because the host may have gone since the last rebuild.
void AboutScreen::openLink(const QString& path)
{
    if (!host_ || !host_->siteOrigin())
        return;
    startDetached(host_->openLink(this, QUrl(*host_->siteOrigin() + path)), "Opening a site link");
}

} // namespace velorin
