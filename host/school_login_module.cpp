#include "school_login_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QPluginLoader>

Q_LOGGING_CATEGORY(lcSchoolModule, "velorin.host")

namespace velorin::host {

namespace {

const QString kModuleFile = QStringLiteral("libvelorin_school_login.so");

// A fetch this program cannot serve: it is refused as soon as the window would show.
class RefusingWindow final : public SchoolLoginWindow {
public:
    RefusingWindow(QString requestId, SchoolFetchCompletion completion, PlatformError refusal)
        : requestId_(std::move(requestId)), completion_(std::move(completion)), refusal_(std::move(refusal))
    {
    }
    QString requestId() const override { return requestId_; }
    void show(QWidget*) override { finish(refusal_); }
    void finishWithNull() override { finish(QVariant()); }

private:
    void finish(SchoolFetchOutcome outcome)
    {
        if (auto completion = std::exchange(completion_, nullptr))
            completion(std::move(outcome));
    }
    QString requestId_;
    SchoolFetchCompletion completion_;
    PlatformError refusal_;
};

} // namespace

QString schoolLoginModulePath()
{
    const QDir programs(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(programs.filePath(QStringLiteral(VELORIN_MODULE_DIR) + QLatin1Char('/') + kModuleFile));
}

SchoolLoginModule* loadSchoolLoginModule(const QString& path)
{
    // A loaded module stays for the run: the web engine cannot be unloaded.
    static QHash<QString, QObject*> loaded;
    if (const auto found = loaded.constFind(path); found != loaded.constEnd())
        return qobject_cast<SchoolLoginModule*>(*found);
    const QFileInfo file(path);
    if (!file.isAbsolute() || !file.isFile()) {
        qCWarning(lcSchoolModule, "The university login module is missing.");
        return nullptr;
    }
    QPluginLoader loader(file.absoluteFilePath());
    QObject* root = loader.instance();
    auto* module = qobject_cast<SchoolLoginModule*>(root);
    if (!module) {
        qCWarning(lcSchoolModule, "The university login module did not load.");
        return nullptr;
    }
    loaded.insert(path, root);
    return module;
}

SchoolWindowFactory ovuCourseWindowFactory(const QString& hostsSetting, const QString& modulePath)
{
    const std::optional<SchoolHosts> hosts = parseSchoolHosts(hostsSetting);
    return [hosts, modulePath](const SchoolFetchRequest& request,
                               SchoolFetchCompletion completion) -> std::unique_ptr<SchoolLoginWindow> {
        if (!hosts)
            return std::make_unique<RefusingWindow>(
                request.requestId, std::move(completion),
                PlatformError(QStringLiteral("school_not_configured"),
                              QStringLiteral("此版本未配置学校导入，请使用手动导入。")));
        SchoolLoginModule* module = loadSchoolLoginModule(modulePath);
        if (!module)
            return std::make_unique<RefusingWindow>(request.requestId, std::move(completion),
                                                    PlatformError(QStringLiteral("school_module_missing"),
                                                                  QStringLiteral("教务组件不完整，请重新安装应用。")));
        SchoolLoginSettings settings;
        settings.hosts = *hosts;
        return module->createWindow(settings, request, std::move(completion));
    };
}

} // namespace velorin::host
