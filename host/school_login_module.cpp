#include "school_login_module.h"

#include "platform/program_modules.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString schoolLoginModulePath() { return programModulePath(kModuleFile); }

SchoolLoginModuleFile::SchoolLoginModuleFile(QString path) : path_(std::move(path))
{
    if (QFileInfo(path_).isAbsolute())
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
}

SchoolLoginModuleFile::~SchoolLoginModuleFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

SchoolLoginModule* loadSchoolLoginModule(const SchoolLoginModuleFile& file)
{
    // A loaded module stays for the run: the web engine cannot be unloaded.
    static QHash<QString, QObject*> loaded;
    if (const auto found = loaded.constFind(file.path()); found != loaded.constEnd())
        return qobject_cast<SchoolLoginModule*>(*found);
    struct stat info {};
    if (file.descriptor() < 0 || ::fstat(file.descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
        qCWarning(lcSchoolModule, "The university login module is missing.");
        return nullptr;
    }
    // Loaded through the open file, which stays the same file whatever has replaced it at its path
    // since (QPluginLoader would resolve the name back to the path). The loader knows a library
    // by the name it was opened under: the descriptor in that name stays open while the library
    // is loaded, so that no other file ever comes under the same name.
    const int named = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(named);
    void* library = named >= 0 ? ::dlopen(opened.constData(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    using Instance = QObject* (*)();
    const auto instance = library ? reinterpret_cast<Instance>(::dlsym(library, "qt_plugin_instance")) : nullptr;
    QObject* root = instance ? instance() : nullptr;
    auto* module = qobject_cast<SchoolLoginModule*>(root);
    if (!module) {
        qCWarning(lcSchoolModule, "The university login module did not load.");
        // A library that made no object of its own can go again; one that did stays.
        if (!root) {
            if (library)
                ::dlclose(library);
            if (named >= 0)
                ::close(named);
        }
        return nullptr;
    }
    loaded.insert(file.path(), root);
    return module;
}

SchoolLoginModule* loadSchoolLoginModule(const QString& path)
{
    return loadSchoolLoginModule(SchoolLoginModuleFile(path));
}

SchoolWindowFactory ovuCourseWindowFactory(const QString& hostsSetting, const QString& modulePath)
{
    const std::optional<SchoolHosts> hosts = parseSchoolHosts(hostsSetting);
    // Opened with the main window, at the program's start.
    auto moduleFile = std::make_shared<SchoolLoginModuleFile>(modulePath);
    return [hosts, moduleFile](const SchoolFetchRequest& request,
                               SchoolFetchCompletion completion) -> std::unique_ptr<SchoolLoginWindow> {
        if (!hosts)
            return std::make_unique<RefusingWindow>(
                request.requestId, std::move(completion),
                PlatformError(QStringLiteral("school_not_configured"),
                              QStringLiteral("此版本未配置学校导入，请使用手动导入。")));
        SchoolLoginModule* module = loadSchoolLoginModule(*moduleFile);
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
