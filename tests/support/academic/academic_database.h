/*
 * Gives each test its own database file in a temporary directory, together with a repository that
 * works on it. SetUp() creates the schema and opens the gate for kUser; after that the put()
 * overloads seed rows directly, without going through the repository. Tests then call the
 * repository and check the outcome with count(), revisionOf() or dump(). A derived fixture that
 * overrides SetUp() must call this one first.
 */
#pragma once

#include "support/academic/academic_builders.h"
#include "support/table_rows.h"
#include "data/data_space_store.h"
#include "data/space_database.h"
#include "data/academic/sqlite_academic_repository.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "support/fake_clock.h"
#include "support/fake_id_source.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velorin::test {

// A real business database at the current schema version with the write gate of kUser's account space.
class AcademicDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = initializeDatabase(dir.file(QStringLiteral("velorin_data.db")));
        // Comes before any seeding, so the plain inserts below have to pass the gate too.
        DataSpaceStore::installGuards(db, kUser);
    }

    // Plain inserts of seed rows, whatever their revision.
    void insertRow(const QString& table, const RowMap& row) { test::insertRow(db, table, row); }
    // The record type selects the table. Skipping the repository lets a test seed states directly,
    // such as a deleted row or a high revision.
    void put(const Semester& r) { insertRow(QStringLiteral("semesters"), r.toMap()); }
    void put(const SemesterPeriod& r) { insertRow(QStringLiteral("semester_periods"), r.toMap()); }
    void put(const Course& r) { insertRow(QStringLiteral("courses"), r.toMap()); }
    void put(const CoursePage& r) { insertRow(QStringLiteral("course_pages"), r.toMap()); }
    void put(const CalendarException& r) { insertRow(QStringLiteral("calendar_exceptions"), r.toMap()); }
    void put(const CourseSession& r) { insertRow(QStringLiteral("course_sessions"), r.toMap()); }
    void put(const LocalAttachment& r) { insertRow(QStringLiteral("local_attachments"), r.toMap()); }
    void put(const CourseContent& r) { insertRow(QStringLiteral("course_contents"), r.toMap()); }
    void put(const ReviewItem& r) { insertRow(QStringLiteral("review_items"), r.toMap()); }
    void put(const CourseRule& r)
    {
        // A rule's weeks live in a table of their own, one row per week, so weeks 1 to 4 add four
        // rows after the rule's row.
        insertRow(QStringLiteral("course_rules"), r.toMap());
        for (qint64 week : r.weeks())
            db.execute(QStringLiteral("INSERT INTO course_rule_weeks (rule_id, week_number) VALUES (?, ?)"),
                       {r.id(), week});
    }
    void putTerm()
    {
        put(term());
        for (const SemesterPeriod& p : fourPeriods())
            put(p);
    }
    // Rows of another owner, which the gate refuses while kUser's space is open.
    template <typename F>
    void asOtherOwner(F&& seed)
    {
        // The seed has to build its records with kOtherUser as owner, because builders such as
        // course() use kUser. It must not throw, since the gate returns to kUser only after it has
        // finished.
        DataSpaceStore::installGuards(db, kOtherUser);
        seed();
        DataSpaceStore::installGuards(db, kUser);
    }

    qint64 count(const QString& sql, const QVariantList& params = {})
    {
        return db.scalar(sql, params).toLongLong();
    }
    qint64 revisionOf(const QString& table, const QString& id)
    {
        // A table name cannot be a bound parameter in SQLite, so it is joined into the text. A
        // result of 0 stands for a row that was not found; the builders start at revision 1.
        const QVariant value =
            db.scalar(QStringLiteral("SELECT revision FROM ") + table + QStringLiteral(" WHERE id=?"), {id});
        return value.isValid() ? value.toLongLong() : 0;
    }
    // Every row of the academic tables, to show that a refused write changed nothing.
    QString dump()
    {
        // Take one dump before the operation and one after, then compare them. A change shows only
        // in the tables listed here.
        return tableRows(db, {"semesters", "semester_periods", "courses", "course_pages", "course_rules",
                              "course_rule_weeks", "calendar_exceptions", "course_sessions",
                              "local_attachments"});
    }

    // Turns the outcome into text that one comparison can check: the StateError's text, or <done>
    // when nothing was thrown. Other exceptions pass through and fail the test.
    template <typename F>
    static QString stateErrorText(F&& operation)
    {
        try {
            operation();
        } catch (const StateError& error) {
            return error.text();
        }
        return QStringLiteral("<done>");
    }

    TempDir dir;
    Database db;
    // Starts at kNow, 13 days before the default term begins.
    FakeClock clock{kNow};
    FakeIdSource ids{QStringLiteral("new-")};
    // Members are built in declaration order, so db and clock must stay above the repository that
    // receives them, and dir above db, whose file it holds.
    SqliteAcademicRepository repository{db, clock};
};

} // namespace velorin::test
