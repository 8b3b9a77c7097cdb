/*
 * Runs a throwaway PostgreSQL cluster for a test and, if the options ask for it, a Python HTTPS
 * front on top. The cluster is a copy of a template that test processes share, reached through a
 * Unix socket in its own temporary folder. The front is started second and reports its port and
 * key on standard output, which projectUrl and post then use. What the machine lacks is returned
 * as text and kept in why_, while a migration that the database refuses is thrown. The front is
 * stopped before the cluster it is connected to.
 */
#include "support/local_backend.h"

#include "platform/http_client.h"
#include "support/async.h"
#include "support/test_certificates.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace velorin::test {

namespace {

using namespace std::chrono_literals;

const QString kOwner = QStringLiteral("velorin");
// The front's exit status when the database refused a migration (MIGRATION_FAILED).
constexpr int kMigrationFailed = 3;

// PostgreSQL refuses to run as root, so under root the cluster's folders and tools go to the
// "postgres" user.
bool runningAsRoot() { return ::geteuid() == 0; }

// The newest PostgreSQL of the machine: VELORIN_PG_BINDIR, else Debian's /usr/lib/postgresql/<n>/bin.
QString postgresBin()
{
    const QString configured = qEnvironmentVariable("VELORIN_PG_BINDIR");
    if (!configured.isEmpty())
        return configured;
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would come ahead of "16". A folder name that is not a
    // number counts as 0 and lands at the end.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
    for (const QString& version : versions) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        // A version without initdb, such as one with only the client programs, is passed over for
        // the next older one.
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

// Gives a folder to the cluster's user when running as root.
bool handOver(const QString& path)
{
    // Without root the tools run as the user who made the folder, so nothing has to change hands.
    if (!runningAsRoot())
        return true;
    const passwd* user = ::getpwnam("postgres");
    if (!user)
        return false;
    return ::chown(QFile::encodeName(path).constData(), user->pw_uid, user->pw_gid) == 0
           && ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// exitCode stays -1 when the tool crashed, timed out or could not be started, so callers need only
// compare it with 0.
struct Run {
    int exitCode = -1;
    QByteArray output;
};

// Runs a PostgreSQL tool, as the "postgres" user when running as root.
Run runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    // Error output is merged in, so that the messages built from output carry the tool's own
    // complaint.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                              QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    Run run;
    // False also when the program could not be started at all. The second wait reaps the killed
    // process before QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.output = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll();
    return run;
}

// initdb once per machine user and PostgreSQL version; later tests copy the result.
QString templateCluster(const QString& bin, QString* why)
{
    // The version is the name of the folder above bin: /usr/lib/postgresql/16/bin gives 16.
    const QString version = QFileInfo(bin).dir().dirName();
    const QString folder = QDir(QDir::tempPath())
                               .filePath(QStringLiteral("velorin-test-pg-%1-%2").arg(::geteuid()).arg(version));
    // Test processes may run side by side: one builds the template while the others wait here, up
    // to two minutes, and then find it ready.
    QLockFile lock(folder + QStringLiteral(".lock"));
    // With 0 the lock does not expire by age, so a slow initdb does not lose it to a waiting
    // process.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(120000)) {
        *why = QStringLiteral("template lock not taken");
        return {};
    }
    const QString data = folder + QStringLiteral("/data");
    // The marker is written last. A folder without it was left by a build that broke off, and is
    // removed and built anew.
    if (QFileInfo::exists(folder + QStringLiteral("/ready")))
        return data;
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder) || !handOver(folder)) {
        *why = QStringLiteral("template folder not made");
        return {};
    }
    // The trust method lets the test process connect as kOwner without a password, whichever
    // system user runs the cluster.
    const Run init = runTool(bin + QStringLiteral("/initdb"),
                             {QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                              QStringLiteral("-U"), kOwner, QStringLiteral("-E"), QStringLiteral("UTF8"),
                              QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")});
    if (init.exitCode != 0) {
        *why = QStringLiteral("initdb failed: ") + QString::fromUtf8(init.output.right(400));
        return {};
    }
    QFile ready(folder + QStringLiteral("/ready"));
    ready.open(QIODevice::WriteOnly);
    return data;
}

} // namespace

LocalBackend::LocalBackend() : LocalBackend(Options{}) {}

LocalBackend::LocalBackend(Options options)
{
    // No destructor runs for a constructor that throws, so whatever was already started is stopped
    // here before the exception goes on.
    try {
        why_ = start(options);
    } catch (...) {
        stop();
        throw;
    }
}

LocalBackend::~LocalBackend() { stop(); }

void LocalBackend::stop()
{
    // Asked to end first, and killed only after five seconds without an exit.
    if (front_.state() != QProcess::NotRunning) {
        front_.terminate();
        if (!front_.waitForFinished(5000)) {
            front_.kill();
            front_.waitForFinished(5000);
        }
    }
    // Immediate mode skips the closing checkpoint, as the data is thrown away with its folder. The
    // -w makes pg_ctl wait until the server is gone, so the folder is not removed under it.
    if (clusterRunning_)
        runTool(bin_ + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), data_, QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
                 QStringLiteral("stop")},
                30000);
    // Makes a second stop() skip the cluster.
    clusterRunning_ = false;
}

QString LocalBackend::start(const Options& options)
{
    bin_ = postgresBin();
    if (bin_.isEmpty())
        return QStringLiteral("PostgreSQL is not installed");
    // Checked early to give a plain reason; handOver would fail on the same lack, but only as a
    // folder that was not made.
    if (runningAsRoot() && !::getpwnam("postgres"))
        return QStringLiteral("no postgres user to run the cluster as");
    const QString why = startCluster();
    if (!why.isEmpty() || !options.front)
        return why;
    return startFront(options);
}

QString LocalBackend::startCluster()
{
    QString why;
    const QString source = templateCluster(bin_, &why);
    if (source.isEmpty())
        return why;
    // The folder lives as long as this object and holds the data, the socket, the log and the
    // front's certificate files.
    dir_ = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("velorin-pg-XXXXXX")));
    if (!dir_->isValid() || !handOver(dir_->path()))
        return QStringLiteral("cluster folder not made");
    data_ = dir_->filePath(QStringLiteral("data"));
    // Copied by the user who will run the server, with modes kept, because PostgreSQL refuses a
    // data folder that it does not own or that is open to others. data_ must not exist yet, or cp
    // would place the copy inside it.
    const Run copy = runTool(QStringLiteral("cp"), {QStringLiteral("-a"), source, data_});
    if (copy.exitCode != 0)
        return QStringLiteral("cluster copy failed");
    // An empty listen_addresses turns TCP off, and the socket lies in this cluster's own folder,
    // so clusters running at once do not compete for a port. The other settings trade survival of
    // a crash for speed.
    const QString settings = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=off "
                                            "-c synchronous_commit=off -c full_page_writes=off")
                                 .arg(dir_->path());
    const Run started = runTool(bin_ + QStringLiteral("/pg_ctl"),
                                {QStringLiteral("-D"), data_, QStringLiteral("-o"), settings, QStringLiteral("-w"),
                                 QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-l"),
                                 dir_->filePath(QStringLiteral("postgres.log")), QStringLiteral("start")});
    if (started.exitCode != 0)
        return QStringLiteral("pg_ctl start failed: ") + QString::fromUtf8(started.output.right(400));
    clusterRunning_ = true;
    return {};
}

QString LocalBackend::startFront(const Options& options)
{
    // Done before the launch, which hands the front the paths of its certificate and key in this
    // folder.
    TestCertificates::shared().writeServerFiles(dir_->path());
    TestCertificates::shared().trustInThisProcess();
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return QStringLiteral("python3 is not installed");
    QStringList arguments{
        QStringLiteral(VELORIN_SOURCE_ROOT "/backend/devserver/velorin_devserver.py"),
        QStringLiteral("--db"),
        QStringLiteral("host=%1 dbname=postgres user=%2").arg(dir_->path(), kOwner),
        QStringLiteral("--cert"),
        dir_->filePath(QStringLiteral("server.pem")),
        QStringLiteral("--key"),
        dir_->filePath(QStringLiteral("server.key")),
        QStringLiteral("--init-schema"),
        QStringLiteral("--test-hooks"),
        QStringLiteral("--token-lifetime"),
        QString::number(options.tokenLifetimeSeconds),
    };
    // A limit of 0 is passed on as well; only a negative count leaves the flag out.
    if (options.migrations >= 0)
        arguments << QStringLiteral("--migration-limit") << QString::number(options.migrations);
    if (!options.migrationsFolder.isEmpty())
        arguments << QStringLiteral("--migrations") << options.migrationsFolder;
    if (options.confirmEmail)
        arguments.append(QStringLiteral("--confirm-email"));
    // A test that crashes or is killed leaves neither the front nor the cluster behind.
    QStringList stop;
    if (runningAsRoot())
        stop << QStringLiteral("runuser") << QStringLiteral("-u") << QStringLiteral("postgres") << QStringLiteral("--");
    stop << bin_ + QStringLiteral("/pg_ctl") << QStringLiteral("-D") << data_ << QStringLiteral("-m")
         << QStringLiteral("immediate") << QStringLiteral("-w") << QStringLiteral("stop");
    // The whole command travels as a single argument, so each word is quoted to keep a path with
    // spaces in one piece. No word may contain a single quote itself.
    for (QString& word : stop)
        word = QLatin1Char('\'') + word + QLatin1Char('\'');
    arguments << QStringLiteral("--exit-with-parent") << QStringLiteral("--stop-cluster") << stop.join(QLatin1Char(' '));
    // Standard output stays readable either way, since the ready line comes through it. With the
    // variable set, errors go straight to the test's own error output and the failure texts below
    // stay without them.
    front_.setProcessChannelMode(qEnvironmentVariableIsSet("VELORIN_TEST_FRONT_LOG") ? QProcess::ForwardedErrorChannel
                                                                                     : QProcess::SeparateChannels);
    front_.setProgram(python);
    front_.setArguments(arguments);
    front_.start();
    if (!front_.waitForStarted(10000))
        return QStringLiteral("front did not start");
    // Group 1 is the port and group 2 the key, so a line with port=4433 and key=abc sets port_ to
    // 4433 and key_ to "abc".
    static const QRegularExpression readyLine(QStringLiteral("VELORIN_DEVSERVER port=(\\d+) url=\\S+ key=(\\S+)"));
    QByteArray output;
    // One read may bring only part of the line, so output is gathered until a line break is in.
    // The 60 seconds apply to each wait, not to the whole start.
    while (!output.contains('\n')) {
        if (!front_.waitForReadyRead(60000)) {
            // A failed wait means silence or an exit. This gives a front that is ending the time
            // to finish, so that its exit status can be read below.
            front_.waitForFinished(5000);
            const QByteArray errors = front_.readAllStandardError();
            if (front_.state() == QProcess::NotRunning && front_.exitStatus() == QProcess::NormalExit
                && front_.exitCode() == kMigrationFailed)
                throw std::runtime_error(errors.trimmed().toStdString());
            return QStringLiteral("front failed: ") + QString::fromUtf8(errors.right(600));
        }
        output += front_.readAllStandardOutput();
    }
    const QRegularExpressionMatch match = readyLine.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return QStringLiteral("front printed no ready line");
    port_ = quint16(match.captured(1).toUInt());
    key_ = match.captured(2);
    return {};
}

QString LocalBackend::projectUrl() const { return QStringLiteral("https://127.0.0.1:") + QString::number(port_); }

QString LocalBackend::sql(const QString& statements, const QString& database) const
{
    // Runs as the test's own user even under root, which the cluster's trust method allows. It
    // needs the cluster only, not the front.
    QProcess process;
    // -X ignores the user's psqlrc, and -q -t -A leave bare values, so "select 1" returns "1".
    // ON_ERROR_STOP is what makes a failing statement end psql with an error status; otherwise it
    // would carry on and exit with 0.
    process.start(bin_ + QStringLiteral("/psql"),
                  {QStringLiteral("-h"), dir_->path(), QStringLiteral("-U"), kOwner, QStringLiteral("-d"), database,
                   QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("-A"),
                   QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-f"), QStringLiteral("-")});
    process.write(statements.toUtf8());
    // psql reads its script up to the end of input and would wait for more until the timeout if
    // the channel stayed open.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("psql failed: " + process.readAllStandardError().toStdString());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString LocalBackend::connectionString(const QString& database) const
{
    return QStringLiteral("host=%1 dbname=%2 user=%3").arg(dir_->path(), database, kOwner);
}

void LocalBackend::installSchema(const QString& database, int migrations, const QString& folder) const
{
    // The front's own script, run once against a database of the caller's choice. It works on a
    // cluster without a front, and a negative limit or an empty folder keeps the script's
    // defaults.
    QStringList arguments{QStringLiteral(VELORIN_SOURCE_ROOT "/backend/devserver/velorin_devserver.py"),
                          QStringLiteral("--db"), connectionString(database), QStringLiteral("--schema-only")};
    if (migrations >= 0)
        arguments << QStringLiteral("--migration-limit") << QString::number(migrations);
    if (!folder.isEmpty())
        arguments << QStringLiteral("--migrations") << folder;
    QProcess process;
    process.start(QStringLiteral("python3"), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error("schema not installed: " + process.readAllStandardError().right(2000).toStdString());
}

void LocalBackend::postHook(const QString& path, const JsonValue& body)
{
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(projectUrl() + path);
    request.headers = {{"content-type", "application/json"}};
    request.body = body.toUtf8();
    const HttpResponse response = test::await(client.send(request, 10s));
    // The body is read, up to 64 KiB, and dropped; the status alone decides.
    test::await(response.readBody(1 << 16, 10s));
    if (response.status() != 200)
        throw std::runtime_error("front hook refused");
}

JsonValue LocalBackend::post(const QString& path, const JsonValue& body, const QString& token) const
{
    HttpClient client;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(projectUrl() + path);
    request.headers = {{"apikey", key_.toUtf8()}, {"content-type", "application/json"}};
    // Without a token the request carries only the project key.
    if (!token.isEmpty())
        request.headers.append({"authorization", "Bearer " + token.toUtf8()});
    request.body = body.toUtf8();
    const HttpResponse response = test::await(client.send(request, 120s));
    // The status is not looked at: an error reply comes back as its parsed body, for the caller to
    // tell apart. The limit is 64 MiB.
    return JsonValue::parseUtf8(test::await(response.readBody(64 << 20, 120s)));
}

void LocalBackend::setFaults(const JsonValue& faults)
{
    postHook(QStringLiteral("/__devserver/faults"), JsonObject{{QStringLiteral("faults"), faults}});
}

void LocalBackend::confirmEmail(const QString& email)
{
    postHook(QStringLiteral("/__devserver/confirm"), JsonObject{{QStringLiteral("email"), email}});
}

} // namespace velorin::test
