// Loading the backend's migrations: a statement the database refuses is reported with its file,
// the line and the statement, nothing of its migration stays, and a test backend whose migration
// fails fails its test instead of being skipped as a machine without PostgreSQL.


#include "support/backend_protocol.h"
#include "support/local_backend.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The backend's migrations and one more, in a folder of their own.
QString withMigration(const TempDir& dir, const QString& name, const QString& text)
{
    const QString source = QStringLiteral(VELORIN_SOURCE_ROOT "/backend/migrations/");
    // EXPECT, because ASSERT needs a void function. QFile::copy does not overwrite, so dir has to
    // be a fresh folder.
    for (const QString& file : backendMigrationFiles())
        EXPECT_TRUE(QFile::copy(source + file, dir.file(file)));
    QFile added(dir.file(name));
    EXPECT_TRUE(added.open(QIODevice::WriteOnly));
    // The QFile is closed when it goes out of scope on return, so the caller finds the whole text
    // on disk. Only a path is returned: dir has to outlive its use.
    added.write(text.toUtf8());
    return dir.path();
}

// Turns a thrown std::exception into its text. When nothing is thrown, the fixed answer lacks the
// expected parts, so the test fails and shows it.
std::string thrownBy(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST(BackendMigrations, ARefusedStatementIsReportedWithItsFileLineAndStatement)
{
    // The front is left out, as this test installs its schemas itself.
    LocalBackend backend(LocalBackend::Options{.front = false});
    if (!backend.ready())
        GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
    // The high number sorts the file after the backend's own migrations, so those are in place
    // when it fails.
    const QString name = QStringLiteral("9000_trial.sql");
    // Each migration starts with a statement that works, so that nothing of it may stay.
    const QString opening = QStringLiteral("-- A trial.\n\nCREATE TABLE velorin.trial (id integer);\n\n");
    struct Case {
        const char* name;
        QString text;
        // What the report holds.
        std::vector<QString> expected;
    };
    const Case cases[] = {
        {"a syntax error",
         opening + QStringLiteral("ALTER TABEL velorin.tasks\n  ADD COLUMN extra text;\n"),
         {name + QStringLiteral(":5: SQLSTATE 42601: syntax error at or near \"TABEL\""),
          QStringLiteral("in the statement at line 5: ALTER TABEL velorin.tasks")}},
        {"an error inside a function's body, at its line",
         opening + QStringLiteral("CREATE FUNCTION velorin.trial_count()\nRETURNS integer\nLANGUAGE plpgsql\nAS $$\n"
                                  "BEGIN\n  RETURN (SELECT count(*) FROM velorin.trial) +;\nEND;\n$$;\n"),
         {name + QStringLiteral(":10: SQLSTATE 42601: syntax error"),
          QStringLiteral("in the statement at line 5: CREATE FUNCTION velorin.trial_count()")}},
        {"an error the statement does not point at",
         opening +
             QStringLiteral(
                 "SELECT 1;\n-- The column is there already.\nALTER TABLE velorin.tasks ADD COLUMN title text;\n"),
         {name + QStringLiteral(":7: SQLSTATE 42701: column \"title\" of relation \"tasks\" already exists"),
          QStringLiteral("in the statement at line 7: ALTER TABLE velorin.tasks ADD COLUMN title text;")}},
        {"an error raised while a block runs, with its context",
         opening + QStringLiteral("DO $$\nBEGIN\n  PERFORM 1 / 0;\nEND;\n$$;\n"),
         {name + QStringLiteral(":5: SQLSTATE 22012: division by zero"), QStringLiteral("context: "),
          QStringLiteral("line 3"), QStringLiteral("in the statement at line 5: DO $$")}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A database for each case, trial1 to trial4, so that no case finds the migrations of the
        // one before already applied.
        const QString database = QStringLiteral("trial%1").arg(++index);
        backend.sql(QStringLiteral("CREATE DATABASE ") + database);
        TempDir dir;
        const QString folder = withMigration(dir, name, c.text);
        const QString report = QString::fromStdString(thrownBy([&] { backend.installSchema(database, -1, folder); }));
        for (const QString& part : c.expected)
            EXPECT_TRUE(report.contains(part)) << report.toStdString() << "\nlacks: " << part.toStdString();
        // The word heads a Python stack dump, which must not stand in for a readable report.
        EXPECT_FALSE(report.contains(QStringLiteral("Traceback"))) << report.toStdString();
        // The migrations before it are in, nothing of it stayed.
        EXPECT_EQ(backend.sql(QStringLiteral("SELECT string_agg(name, ',' ORDER BY name) FROM "
                                             "local_project.applied_migrations"),
                              database),
                  backendMigrationFiles().join(QLatin1Char(',')));
        // to_regclass gives null for an unknown name instead of an error, so true means that the
        // CREATE TABLE of the opening was rolled back with its migration.
        EXPECT_EQ(backend.sql(QStringLiteral("SELECT to_regclass('velorin.trial') IS NULL"), database),
                  QStringLiteral("t"));
    }
}

TEST(BackendMigrations, AFrontWhoseMigrationIsRefusedFailsTheTestThatStartsIt)
{
    TempDir dir;
    const QString folder = withMigration(dir, QStringLiteral("9000_trial.sql"),
                                         QStringLiteral("SELECT 1;\nSELECT nothing FROM nowhere;\n"));
    // The constructor itself has to throw. Were the refusal told only through ready(), the test
    // would be skipped and a broken migration would go unnoticed.
    try {
        LocalBackend backend(LocalBackend::Options{.migrationsFolder = folder});
        if (!backend.ready())
            GTEST_SKIP() << "no local backend: " << backend.why().toStdString();
        ADD_FAILURE() << "the front started over a refused migration";
    } catch (const std::runtime_error& error) {
        const QString report = QString::fromUtf8(error.what());
        EXPECT_TRUE(report.contains(QStringLiteral("9000_trial.sql:2: SQLSTATE 42P01"))) << error.what();
        EXPECT_TRUE(report.contains(QStringLiteral("in the statement at line 2: SELECT nothing FROM nowhere;")))
            << error.what();
    }
}

} // namespace
