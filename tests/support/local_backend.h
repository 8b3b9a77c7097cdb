#pragma once

#include "platform/json_value.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace velorin::test {

// The planner's backend for one test: a PostgreSQL cluster in a temporary folder (reached over a
// Unix socket only) with the sync schema installed, and the local front of backend/devserver
// serving HTTPS on 127.0.0.1 with the test CA's server certificate. As root the cluster runs as
// the "postgres" user (initdb refuses root). A cluster made once by initdb is kept as a template
// under the temporary folder and copied for each test.
//
// Check ready() first; the reason is in why() when the machine cannot run it. A migration the
// database refuses is no reason to skip: the constructor throws the front's report, which names
// the file, the line and the statement.
class LocalBackend {
public:
    struct Options {
        bool confirmEmail = false;
        int tokenLifetimeSeconds = 3600;
        // Only the first this many migrations of backend/migrations (in name order); all when negative.
        int migrations = -1;
        // The folder the migrations are read from, when not backend/migrations.
        QString migrationsFolder;
        // Without the front and without the schema: the cluster alone, for installSchema().
        bool front = true;
    };

    LocalBackend();
    explicit LocalBackend(Options options);
    ~LocalBackend();
    LocalBackend(const LocalBackend&) = delete;
    LocalBackend& operator=(const LocalBackend&) = delete;

    bool ready() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

    // "https://127.0.0.1:<port>"
    QString projectUrl() const;
    // The relay base of the same front.
    QString relayUrl() const { return projectUrl() + QStringLiteral("/api/cloud/v1"); }
    const QString& publishableKey() const { return key_; }

    // Runs SQL as the cluster's superuser in one session; the output of every statement, unaligned,
    // tuples only. Throws on an error.
    QString sql(const QString& statements, const QString& database = QStringLiteral("postgres")) const;
    // libpq connection string of a database as the cluster's superuser.
    QString connectionString(const QString& database = QStringLiteral("postgres")) const;
    // Installs the schema into a database of the cluster as the front does (what a hosted project
    // provides, then the first `migrations` migrations, or all when negative, as the project's
    // owner without superuser rights). Throws on an error, with the front's report of a refused
    // migration.
    void installSchema(const QString& database, int migrations = -1, const QString& folder = QString()) const;
    // Replaces the front's faults (its test hooks): a JSON array of {"path", "action", …}.
    void setFaults(const JsonValue& faults);
    void confirmEmail(const QString& email);
    // A JSON call to the front as the planner makes it (the publishable key, and the bearer token
    // when given), for fixtures that set up an account's cloud; the answer's body as JSON.
    JsonValue post(const QString& path, const JsonValue& body, const QString& token = {}) const;

private:
    QString start(const Options& options);
    QString startCluster();
    QString startFront(const Options& options);
    void stop();
    void postHook(const QString& path, const JsonValue& body);

    QString why_;
    QString bin_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString data_;
    bool clusterRunning_ = false;
    QProcess front_;
    quint16 port_ = 0;
    QString key_;
};

} // namespace velorin::test
