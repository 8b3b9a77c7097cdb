#include "ovu_course_window.h"

#include "school_fetch_result.h"
#include "window_fit.h"

#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

namespace velorin::host {

namespace {

const QString kWelcome = QStringLiteral("请在澜岫大学官方页面登录。登录成功后自动获取课表和考试。");
const QString kBlocked =
    QStringLiteral("已阻止离开通行证或本科教务官方站点。若学校更改登录方式，请取消后使用手动导入。");
const QString kConnectFailed = QStringLiteral("学校网页连接失败，请检查网络后重新登录。");
const QString kLoadFailed = QStringLiteral("学校网页加载失败，可重新登录或取消。");
const QString kReading = QStringLiteral("正在读取当前学期课表与考试，请稍候…");
const QString kScriptFailed = QStringLiteral("课表读取失败，请检查网络后重试，或取消后手动导入。");
const QString kNote = QStringLiteral(
    "登录信息仅在本机临时网页中使用。课程和考试返回 Velorin 预览，确认后才保存。关闭窗口会结束本次网页会话。");

// The font of the window's note: a step below the window's own text (12 against 13), in
// whichever unit that text is set.
QFont secondaryFont(const QFont& text)
{
    QFont small = text;
    if (text.pixelSize() > 0)
        small.setPixelSize(std::max(1, qRound(text.pixelSize() * 12.0 / 13.0)));
    else if (text.pointSizeF() > 0)
        small.setPointSizeF(text.pointSizeF() * 12.0 / 13.0);
    return small;
}

} // namespace

// The page: every navigation, redirects and frames included, goes through the allow-list.
class OvuCourseWindow::Page final : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, OvuCourseWindow* owner) : QWebEnginePage(profile), owner_(owner) {}
    void release() { owner_ = nullptr; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        return owner_ && owner_->navigationAllowed(url);
    }

private:
    OvuCourseWindow* owner_;
};

OvuCourseWindow::OvuCourseWindow(Config config, SchoolFetchRequest request, SchoolFetchCompletion completion)
    : config_(std::move(config)), request_(std::move(request)), completion_(std::move(completion))
{
}

OvuCourseWindow::~OvuCourseWindow()
{
    finish(QVariant());
}

void OvuCourseWindow::show(QWidget* parent)
{
    QFile file(config_.scriptPath);
    QString script;
    if (file.open(QIODevice::ReadOnly)) {
        QStringDecoder decoder(QStringDecoder::Utf8);
        script = decoder.decode(file.readAll());
        if (decoder.hasError())
            script.clear();
    }
    if (script.trimmed().isEmpty()) {
        finish(
            PlatformError(QStringLiteral("school_script_missing"), QStringLiteral("教务组件不完整，请重新安装应用。")));
        return;
    }
    script_ = script;

    // No storage name: the profile is off the record and keeps nothing on disk.
    profile_ = new QWebEngineProfile();
    auto* page = new Page(profile_, this);
    page_ = page;

    auto* window = new QWidget(parent, Qt::Window);
    window_ = window;
    window->setObjectName(QStringLiteral("school-login-window"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("澜岫大学通行证 · 本科课表 · ") + QString::number(request_.year) +
                           QChar(0x2013) + QString::number(request_.year + 1) + QStringLiteral("学年秋冬学期"));
    window->setMinimumSize(760, 560);
    window->installEventFilter(this);

    auto* cancel = new QPushButton(QStringLiteral("取消并关闭登录"), window);
    cancel->setObjectName(QStringLiteral("school-cancel"));
    auto* login = new QPushButton(QStringLiteral("重新登录"), window);
    login->setObjectName(QStringLiteral("school-login"));
    fetchButton_ = new QPushButton(QStringLiteral("获取课程与考试"), window);
    fetchButton_->setObjectName(QStringLiteral("school-fetch"));
    fetchButton_->setEnabled(false);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(QVariant()); });
    connect(login, &QPushButton::clicked, this, [this] { loadLoginPage(); });
    connect(fetchButton_, &QPushButton::clicked, this, [this] { runFetchScript(); });

    status_ = new QLabel(kWelcome, window);
    status_->setObjectName(QStringLiteral("school-status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setMaximumHeight(status_->fontMetrics().lineSpacing() * 3 + 4);
    auto* note = new QLabel(kNote, window);
    note->setObjectName(QStringLiteral("school-note"));
    note->setWordWrap(true);
    note->setFont(secondaryFont(status_->font()));
    note->setForegroundRole(QPalette::PlaceholderText);

    loginTimer_ = new QTimer(window);
    loginTimer_->setSingleShot(true);
    loginTimer_->setInterval(config_.loginTimeoutMilliseconds);
    connect(loginTimer_, &QTimer::timeout, this, &OvuCourseWindow::onLoginTimeout);

    view_ = new QWebEngineView(window);
    view_->setObjectName(QStringLiteral("school-web"));
    view_->setAccessibleName(QStringLiteral("学校登录网页"));
    view_->setPage(page);

    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            onLoadStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            onLoadFinished(true, true);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // Connection and certificate failures end before a page is committed.
            onLoadFinished(false, info.errorDomain() == QWebEngineLoadingInfo::HttpErrorDomain);
            break;
        default:
            break;
        }
    });
    connect(page, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        // An invalid certificate is never accepted.
        QWebEngineCertificateError refused = error;
        refused.rejectCertificate();
    });
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // No second window: an allowed address opens in place, any other is dropped.
        if (view_ && isAllowedSchoolUrl(request.requestedUrl(), config_.hosts))
            view_->page()->load(request.requestedUrl());
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        finish(PlatformError(QStringLiteral("school_browser_closed"), QStringLiteral("学校网页已关闭，请重新获取。")));
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addWidget(login);
    buttons->addWidget(fetchButton_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(window);
    layout->addLayout(buttons);
    layout->addWidget(status_);
    layout->addWidget(note);
    layout->addWidget(view_, 1);

    // Centred over the planner, inside the screen however small it is.
    fitWindow(window, QSize(1020, 760), WindowSizing::Client, parent ? parent->frameGeometry() : QRect());
    window->show();
    window->raise();
    window->activateWindow();
    loadLoginPage();
}

bool OvuCourseWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close)
        finish(QVariant());
    // A button outside a dialog ignores Return and Enter, and the key comes up to the window:
    // pressed there, as in the planner's dialogs, for a student who uses the keyboard alone. Keys
    // typed into the page never reach a button.
    if (watched == window_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(window_->focusWidget());
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & ~Qt::KeypadModifier)
            && button && button->isEnabled() && button->isVisible()) {
            key->accept();
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool OvuCourseWindow::navigationAllowed(const QUrl& url)
{
    if (isAllowedSchoolUrl(url, config_.hosts))
        return true;
    setStatus(kBlocked);
    return false;
}

void OvuCourseWindow::loadLoginPage()
{
    if (fetching_ || !view_)
        return;
    attempted_ = false;
    fetchButton_->setEnabled(false);
    view_->load(schoolLoginUrl(config_.hosts));
    loginTimer_->start();
}

void OvuCourseWindow::onLoginTimeout()
{
    // The login page (with its redirects) did not finish in time: give it up as a failed
    // connection; the user can sign in again or cancel.
    if (!view_)
        return;
    view_->stop();
    setStatus(kConnectFailed);
}

void OvuCourseWindow::onLoadStarted()
{
    ++navigationGeneration_;
    fetching_ = false;
    if (fetchButton_)
        fetchButton_->setEnabled(false);
}

void OvuCourseWindow::onLoadFinished(bool succeeded, bool committed)
{
    if (!view_)
        return;
    loginTimer_->stop();
    if (!succeeded) {
        setStatus(committed ? kLoadFailed : kConnectFailed);
        return;
    }
    const QUrl url = view_->url();
    const bool onAcademic = url.isValid() && url.host().toLower() == config_.hosts.academic;
    const bool mainPage = onAcademic && url.path().contains(QLatin1String("index_initMenu"));
    fetchButton_->setEnabled(onAcademic && !fetching_);
    setStatus(QStringLiteral("官方站点：") + url.host() + QStringLiteral(" · 请完成登录或验证码。"));
    if (mainPage && !attempted_) {
        attempted_ = true;
        runFetchScript();
    }
}

void OvuCourseWindow::runFetchScript()
{
    if (fetching_ || script_.isEmpty() || !view_)
        return;
    const QUrl url = view_->url();
    if (!isAllowedSchoolUrl(url, config_.hosts) || url.host().toLower() != config_.hosts.academic)
        return;
    fetching_ = true;
    fetchButton_->setEnabled(false);
    setStatus(kReading);
    const qint64 generation = navigationGeneration_;
    const qint64 run = ++runs_;
    // The script body runs as an async function in the isolated application world; its outcome
    // is kept there under the run number until it is read back. A body that does not parse
    // fails the whole runner, which then answers no boolean.
    const QString runner =
        QStringLiteral("(function () {\n"
                       "  const runs = globalThis.__velorinFetchRuns || (globalThis.__velorinFetchRuns = {});\n"
                       "  runs[%1] = { done: false };\n"
                       "  (async function (year, term) {\n")
            .arg(run) +
        script_ +
        QStringLiteral("\n  })(%1, %2).then(\n"
                       "    (value) => { runs[%3] = { done: true, ok: true, value: value }; },\n"
                       "    () => { runs[%3] = { done: true, ok: false }; });\n"
                       "  return true;\n"
                       "})();")
            .arg(request_.year)
            .arg(request_.term)
            .arg(run);
    QPointer<OvuCourseWindow> self(this);
    view_->page()->runJavaScript(runner, QWebEngineScript::ApplicationWorld,
                                 [self, generation, run](const QVariant& started) {
                                     if (!self)
                                         return;
                                     if (started.metaType().id() != QMetaType::Bool) {
                                         self->handleFetchResult(generation, std::nullopt);
                                         return;
                                     }
                                     self->poll(generation, run);
                                 });
}

void OvuCourseWindow::poll(qint64 generation, qint64 run)
{
    if (!view_ || !completion_ || generation != navigationGeneration_)
        return;
    const QString reader = QStringLiteral("(function () {\n"
                                          "  const runs = globalThis.__velorinFetchRuns || {};\n"
                                          "  const entry = runs[%1];\n"
                                          "  if (!entry || !entry.done) return { done: false };\n"
                                          "  delete runs[%1];\n"
                                          "  return entry;\n"
                                          "})();")
                               .arg(run);
    QPointer<OvuCourseWindow> self(this);
    view_->page()->runJavaScript(
        reader, QWebEngineScript::ApplicationWorld, [self, generation, run](const QVariant& entry) {
            if (!self)
                return;
            const QVariantMap map = entry.toMap();
            if (entry.metaType().id() != QMetaType::QVariantMap ||
                map.value(QStringLiteral("done")) != QVariant(true)) {
                // The page's world went away or the script still runs: look again later.
                QTimer::singleShot(self->config_.pollMilliseconds, self, [self, generation, run] {
                    if (self)
                        self->poll(generation, run);
                });
                return;
            }
            if (map.value(QStringLiteral("ok")) != QVariant(true))
                self->handleFetchResult(generation, std::nullopt);
            else
                self->handleFetchResult(generation, map.value(QStringLiteral("value")));
        });
}

void OvuCourseWindow::handleFetchResult(qint64 generation, const std::optional<QVariant>& value)
{
    if (!completion_ || generation != navigationGeneration_)
        return;
    fetching_ = false;
    if (fetchButton_)
        fetchButton_->setEnabled(true);
    if (!value) {
        setStatus(kScriptFailed);
        return;
    }
    const SchoolScriptVerdict verdict = readFetchScriptResult(*value, request_.year, request_.term);
    if (verdict.result) {
        finish(QVariant(*verdict.result));
        return;
    }
    setStatus(verdict.status);
}

void OvuCourseWindow::setStatus(const QString& text)
{
    if (status_)
        status_->setText(text);
}

void OvuCourseWindow::finish(SchoolFetchOutcome outcome)
{
    if (!completion_)
        return;
    SchoolFetchCompletion completion = std::exchange(completion_, nullptr);
    if (view_)
        view_->stop();
    // The window (with the view) goes first, then the page, then the off-the-record profile, so
    // nothing of this session is left; the page is not owned by the view, so it is let go here
    // even when the window was already destroyed with its parent.
    if (window_) {
        window_->removeEventFilter(this);
        window_->hide();
        window_->deleteLater();
    }
    window_ = nullptr;
    view_ = nullptr;
    if (page_) {
        static_cast<Page*>(page_.data())->release();
        disconnect(page_, nullptr, this, nullptr);
        if (profile_) {
            profile_->cookieStore()->deleteAllCookies();
            profile_->clearHttpCache();
            profile_->clearAllVisitedLinks();
            connect(page_, &QObject::destroyed, profile_, &QObject::deleteLater);
        }
        page_->deleteLater();
    } else if (profile_) {
        profile_->deleteLater();
    }
    page_ = nullptr;
    completion(std::move(outcome));
}

// The module's entry: QPluginLoader finds this object and hands it to the host as its
// SchoolLoginModule.
class SchoolLoginPlugin final : public QObject, public SchoolLoginModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VELORIN_SCHOOL_LOGIN_MODULE_IID)
    Q_INTERFACES(velorin::host::SchoolLoginModule)
public:
    // The web engine shares its drawing with the windows through a context that a program linking
    // it sets up before its application object; loaded later, it is set up here, before any page.
    SchoolLoginPlugin() { QtWebEngineQuick::initialize(); }

    std::unique_ptr<SchoolLoginWindow> createWindow(const SchoolLoginSettings& settings,
                                                    const SchoolFetchRequest& request,
                                                    SchoolFetchCompletion completion) override
    {
        return std::make_unique<OvuCourseWindow>(settings, request, std::move(completion));
    }
};

} // namespace velorin::host

#include "ovu_course_window.moc"
