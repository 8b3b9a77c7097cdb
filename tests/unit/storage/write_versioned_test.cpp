/*
 * Runs writeVersioned against a real semesters table in a temporary database, to pin which
 * revision may be inserted or may replace a stored row, and what is undone when a write fails.
 * Rows start as a Semester turned into a RowMap, go through a transaction, and are read back as a
 * map to be compared whole. The error type tells the cases apart: StateError for a revision that
 * does not fit, SqliteError for the database's own refusal, FormatError for a revision that is not
 * an integer.
 */
#include "data/space_database.h"
#include "data/write_versioned.h"
#include "models/academic/semester.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Compared with the whole text of the StateError, so a new wording in the writer has to be copied
// here.
const QString kChanged = QStringLiteral("记录已变化，请重新打开后重试。");

// The update time grows with the revision, 1'002 for revision 2, so a row left from another
// revision differs in more than the revision column.
Semester term(qint64 revision, const QString& name, std::optional<qint64> deletedAt = std::nullopt)
{
    return Semester(RecordMeta("sem-1", 1'000, 1'000 + revision, revision, QString("user-1"), deletedAt),
                    name, "2026-09-14", "2027-01-10", "2026-09-14", "Asia/Shanghai", 16);
}

class WriteVersionedTest : public ::testing::Test {
protected:
    void SetUp() override { db = initializeDatabase(dir.file("velorin_data.db")); }

    void write(const RowMap& row)
    {
        db.transaction([&](Transaction& tx) { writeVersioned(tx, "semesters", row); });
    }

    // Only StateError is caught; another exception leaves the helper and fails the test.
    QString refusal(const RowMap& row)
    {
        try {
            write(row);
        } catch (const StateError& error) {
            return error.text();
        }
        return QStringLiteral("<written>");
    }

    RowMap stored()
    {
        // Names the columns that the map of a Semester holds, because the tests compare whole
        // maps: a column added to one side only makes them fail.
        const std::optional<RowMap> row = db.queryOne(
            "SELECT id, created_at, updated_at, revision, user_id, deleted_at, name, start_date, "
            "end_date, week1_monday, week_count, timezone, archived_at FROM semesters WHERE id=?",
            {QString("sem-1")});
        return row.value_or(RowMap());
    }

    // Stands before db because members are destroyed in reverse order, so the database goes before
    // its folder.
    test::TempDir dir;
    Database db;
};

} // namespace

TEST_F(WriteVersionedTest, InsertsAtRevisionOneThenUpdatesOneRevisionAtATime)
{
    write(term(1, "秋").toMap());
    EXPECT_EQ(stored(), term(1, "秋").toMap());

    write(term(2, "秋 改").toMap());
    EXPECT_EQ(stored(), term(2, "秋 改").toMap());

    // A second editor that also read revision 1 loses, and nothing changes.
    EXPECT_EQ(refusal(term(2, "另一改").toMap()), kChanged);
    EXPECT_EQ(stored(), term(2, "秋 改").toMap());
    // A revision cannot be skipped, nor go back.
    EXPECT_EQ(refusal(term(4, "跳").toMap()), kChanged);
    EXPECT_EQ(refusal(term(0, "零").toMap()), kChanged);
    EXPECT_EQ(refusal(term(-1, "负").toMap()), kChanged);
    EXPECT_EQ(stored().value("revision"), QVariant(qint64(2)));
}

TEST_F(WriteVersionedTest, ADeletedRowCannotBeChanged)
{
    write(term(1, "秋").toMap());
    write(term(2, "秋", 5'000).toMap()); // soft deletion is an ordinary revision
    EXPECT_EQ(stored().value("deleted_at"), QVariant(qint64(5'000)));
    // Revision 3 is the right next number here, so it is the deletion mark that refuses the write,
    // whether the new row clears the mark or moves it.
    EXPECT_EQ(refusal(term(3, "秋").toMap()), kChanged);
    EXPECT_EQ(refusal(term(3, "秋", 6'000).toMap()), kChanged);
    EXPECT_EQ(stored(), term(2, "秋", 5'000).toMap());
}

TEST_F(WriteVersionedTest, NewRowKeepsEveryColumnOfItsMap)
{
    const RowMap deleted = term(1, "已删", 9'000).toMap();
    write(deleted);
    EXPECT_EQ(stored(), deleted);
}

TEST_F(WriteVersionedTest, DatabaseErrorsPassUnchangedAndRollBack)
{
    write(term(1, "秋").toMap());
    try {
        // Revision 1 means insert, so a taken id meets the table's constraint and not the revision
        // check.
        write(term(1, "重复").toMap());
        FAIL() << "a second insert of one id must fail";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.primaryCode(), SQLITE_CONSTRAINT);
    }
    // A CHECK violation (blank name) fails the whole transaction, earlier writes included.
    Semester other(RecordMeta("sem-2", 1, 1, 1, std::nullopt), "别", "2026-09-14", "2027-01-10",
                   "2026-09-14", "Asia/Shanghai", 16);
    EXPECT_THROW(db.transaction([&](Transaction& tx) {
        writeVersioned(tx, "semesters", other.toMap());
        writeVersioned(tx, "semesters", term(2, "   ").toMap());
    }),
                 SqliteError);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM semesters").toLongLong(), 1);
    EXPECT_EQ(stored(), term(1, "秋").toMap());

    // A stale revision inside a larger transaction undoes the rest of it too.
    EXPECT_THROW(db.transaction([&](Transaction& tx) {
        writeVersioned(tx, "semesters", other.toMap());
        // The stored row is at revision 1 and would take only 2; the refusal also takes back the
        // insert of sem-2.
        writeVersioned(tx, "semesters", term(3, "旧").toMap());
    }),
                 StateError);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM semesters").toLongLong(), 1);
}

TEST_F(WriteVersionedTest, RevisionMustBeAnInteger)
{
    RowMap row = term(1, "秋").toMap();
    row.insert("revision", QString("1"));
    EXPECT_THROW(write(row), FormatError);
    row.insert("revision", QVariant());
    EXPECT_THROW(write(row), FormatError);
    row.remove("revision");
    EXPECT_THROW(write(row), FormatError);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM semesters").toLongLong(), 0);
}
