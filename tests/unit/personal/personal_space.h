/*
 * Gives each test its own temporary database with a controllable clock and id source. SetUp
 * prepares the store, opens the guarded connection and builds a repository on it; the raw
 * connection opens only when first used. Helpers swap the fake import rules, count rows, log the
 * order of writes and prepare a plan from the current snapshot.
 */
#pragma once

#include "data/data_space_store.h"
#include "data/personal/personal_schedule_repository.h"
#include "data/space_database.h"
#include "personal_builders.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/fake_personal_import_service.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace velorin::test {

// An account data space of kOwner opened the way the workspace opens it (schema v18, owner
// check, write gate), with a repository over it and a second, unguarded connection to the same
// file for fixtures the gate would refuse.
class PersonalSpace : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.initialize();
        db = store.open(space);
        repository = std::make_unique<SqlitePersonalScheduleRepository>(db, kOwner, clock,
                                                                         fakeImportServices(importRules));
    }

    // Runs SQL on the unguarded connection; returns SQLite's message or the empty text.
    QString raw(const QString& sql, const QVariantList& params = {})
    {
        // The second connection is opened on first use and then kept, so later calls share it.
        if (!rawDb.isOpen())
            rawDb = initializeDatabase(store.databasePath(space));
        try {
            rawDb.execute(sql, params);
            return QString();
        } catch (const SqliteError& error) {
            // Only SQLite errors become text, so a test can compare the refusal message. Other
            // exceptions pass through to the test.
            return error.message();
        }
    }

    void useImportRules(QList<FakeImportRule> rules)
    {
        importRules = std::move(rules);
        // The list is assigned first because the new repository is built from it. The old
        // repository is destroyed here, so don't keep a pointer to it; the data in db stays.
        repository = std::make_unique<SqlitePersonalScheduleRepository>(db, kOwner, clock,
                                                                         fakeImportServices(importRules));
    }

    qint64 count(const char* table)
    {
        // A table name can't be a bound parameter, so it is joined into the SQL. Soft-deleted rows
        // are counted too.
        return db.scalar(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).toLongLong();
    }

    // Writes of the two tables in the order they happen, as "<table> <operation>".
    void logWrites()
    {
        // Temporary triggers belong to the connection that creates them, so writes made through
        // raw aren't logged. They fire once per row, so two inserted schedules give two entries.
        // Call this before the writes of interest and once per test, because a second CREATE of
        // the same table fails.
        db.exec(QStringLiteral(
            "CREATE TEMP TABLE write_log (entry TEXT);"
            "CREATE TEMP TRIGGER log_rule_insert AFTER INSERT ON main.schedule_rules BEGIN INSERT INTO write_log VALUES ('rule insert'); END;"
            "CREATE TEMP TRIGGER log_rule_update AFTER UPDATE ON main.schedule_rules BEGIN INSERT INTO write_log VALUES ('rule update'); END;"
            "CREATE TEMP TRIGGER log_schedule_insert AFTER INSERT ON main.schedules BEGIN INSERT INTO write_log VALUES ('schedule insert'); END;"
            "CREATE TEMP TRIGGER log_schedule_update AFTER UPDATE ON main.schedules BEGIN INSERT INTO write_log VALUES ('schedule update'); END;"));
    }
    QStringList writeLog()
    {
        QStringList entries;
        for (const RowMap& row : db.query(QStringLiteral("SELECT entry FROM write_log ORDER BY rowid")))
            entries.append(row.value("entry").toString());
        return entries;
    }

    PersonalSchedulePlan preview(const PersonalScheduleRule& rule,
                                 const PersonalRemovalChoices& choices = {})
    {
        // The engine gets a snapshot, the clock and an id source but no database handle, so
        // storing the plan is a separate step.
        const PersonalScheduleEngine engine([this] { return clock.now(); },
                                            [this] { return ids.newId(); }, kOwner);
        return engine.prepare(repository->loadSnapshot(), rule, choices);
    }

    // Declared first because store builds its paths from it, and destroyed last, after the
    // database handles.
    TempDir dir;
    DataSpaceStore store{dir.file("support"), dir.file("databases/velorin_data.db")};
    DataSpace space{AccountIdentity{QStringLiteral("https://project.example.com"), kOwner,
                                    QStringLiteral("a@example.com")}};
    Database db;
    Database rawDb;
    FakeClock clock{at("2026-09-01", "00:00")};
    FakeIdSource ids{QStringLiteral("occ-")};
    QList<FakeImportRule> importRules;
    std::unique_ptr<SqlitePersonalScheduleRepository> repository;
};

} // namespace velorin::test
