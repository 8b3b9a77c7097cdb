#pragma once

#include "school_channel.h"
#include "school_hosts.h"

#include <QtPlugin>

#include <memory>

namespace velorin::host {

// How a login window is set up: the university's hosts and, for tests, the fetch script and the
// waits.
struct SchoolLoginSettings {
    SchoolHosts hosts;
    // The fetch script; a Qt resource of the module.
    QString scriptPath = QStringLiteral(":/velorin/school/ovu_fetch.js");
    // How often a running script's promise is looked at.
    int pollMilliseconds = 100;
    // How long the login page may take before the load counts as a failed connection.
    int loginTimeoutMilliseconds = 60000;
};

// The university login module: the login windows and the web engine they need live in a shared
// module of their own, loaded on the first university import, so that the program starts without
// the web engine's libraries.
class SchoolLoginModule {
public:
    virtual ~SchoolLoginModule() = default;
    // A login window serving one fetch (OvuCourseWindow).
    virtual std::unique_ptr<SchoolLoginWindow> createWindow(const SchoolLoginSettings& settings,
                                                            const SchoolFetchRequest& request,
                                                            SchoolFetchCompletion completion) = 0;
};

// Where the module is: lib/velorin beside the program's bin folder, taken from the program's own
// location (never from a search path that the environment could point elsewhere). The build tree
// keeps the same layout for its programs, tests and benchmarks.
QString schoolLoginModulePath();

// The module's file, held open from when the program starts: a package upgrade that replaces the
// file while the planner runs leaves this one in place, so that a login window loaded later comes
// from the build the running program belongs to, not from one built against other libraries.
class SchoolLoginModuleFile {
public:
    explicit SchoolLoginModuleFile(QString path);
    ~SchoolLoginModuleFile();
    SchoolLoginModuleFile(const SchoolLoginModuleFile&) = delete;
    SchoolLoginModuleFile& operator=(const SchoolLoginModuleFile&) = delete;

    const QString& path() const { return path_; }
    // The open file, or -1 when there was none at the path.
    int descriptor() const { return fd_; }

private:
    QString path_;
    int fd_ = -1;
};

// The module, loaded on first use and kept for the run; none (the reason logged) when the file is
// missing or does not load. By path: the file there now.
SchoolLoginModule* loadSchoolLoginModule(const SchoolLoginModuleFile& file);
SchoolLoginModule* loadSchoolLoginModule(const QString& path = schoolLoginModulePath());

// The factory the main window's channel uses: windows for the hosts of the build setting, from the
// module at modulePath as it was when the factory was made. With the setting empty or malformed
// every fetch is refused as not configured (the module is not loaded); without a usable module
// every fetch is refused with "教务组件不完整，请重新安装应用。".
SchoolWindowFactory ovuCourseWindowFactory(const QString& hostsSetting,
                                           const QString& modulePath = schoolLoginModulePath());

} // namespace velorin::host

#define VELORIN_SCHOOL_LOGIN_MODULE_IID "org.velorin.Velorin.SchoolLoginModule/1"
Q_DECLARE_INTERFACE(velorin::host::SchoolLoginModule, VELORIN_SCHOOL_LOGIN_MODULE_IID)
