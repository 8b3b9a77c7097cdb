#include "platform/sqlite.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

using namespace velorin;

TEST(Sqlite, KeepsValueTypesAndNull)
{
    test::TempDir dir;
    Database db = Database::open(dir.file("a.db"));
    db.exec("CREATE TABLE t (a, b, c, d, e)");
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
               {QVariant(qint64(9007199254740993LL)), QVariant(16.0), QVariant(QStringLiteral("课")), QVariant(),
                QVariant(QByteArray("\0x", 2))});
    RowMap row = *db.queryOne("SELECT a, b, c, d, e FROM t");
    EXPECT_EQ(row.keys(), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(row.value("a").typeId(), QMetaType::LongLong);
    EXPECT_EQ(row.value("a").toLongLong(), 9007199254740993LL);
    EXPECT_EQ(row.value("b").typeId(), QMetaType::Double);
    EXPECT_EQ(row.value("c").toString(), QStringLiteral("课"));
    EXPECT_FALSE(row.value("d").isValid());
    EXPECT_EQ(row.value("e").toByteArray(), QByteArray("\0x", 2));
}

// A row read by column sees what its row map holds: the kinds, and for a repeated name the last
// column of it, whatever the order the columns are asked for.
TEST(Sqlite, ARowReadByColumnIsItsRowMap)
{
    Database db = Database::open(":memory:");
    Statement query = db.prepare("SELECT 9007199254740993 AS a, 16.0 AS b, '课' AS c, NULL AS d, x'00' AS e, "
                                 "1 AS f, 2 AS f");
    ASSERT_TRUE(query.step());
    const RowMap row = query.row();
    for (const char* name : {"f", "e", "a", "c", "b", "d", "a", "f", "x"}) {
        SCOPED_TRACE(name);
        const int column = query.columnIndex(QLatin1StringView(name));
        const QVariant* value = row.find(QLatin1StringView(name));
        ASSERT_EQ(column >= 0, value != nullptr);
        if (!value)
            continue;
        EXPECT_TRUE(sameSqlValue(query.column(column), *value));
        switch (query.columnKind(column)) {
        case Statement::Kind::integer:
            EXPECT_EQ(query.columnInteger(column), value->toLongLong());
            break;
        case Statement::Kind::text:
            EXPECT_EQ(query.columnText(column), value->toString());
            break;
        case Statement::Kind::null:
            EXPECT_FALSE(value->isValid());
            break;
        case Statement::Kind::real:
        case Statement::Kind::blob:
            EXPECT_TRUE(value->isValid());
            break;
        }
    }
    EXPECT_EQ(query.columnIndex(QLatin1StringView("f")), 6);
}

// Names are remembered by the address of the text asked with; a buffer that is asked with again
// holding another name, and names beyond ASCII, still find their own columns, row after row.
TEST(Sqlite, AColumnIsFoundByItsNameWhateverTheTextLivesIn)
{
    Database db = Database::open(":memory:");
    Statement query = db.prepare("SELECT 1 AS alpha, 2 AS beta, 3 AS \"gr\u00fc\u00df\", 4 AS \"\u8bfe\" "
                                 "UNION ALL SELECT 5, 6, 7, 8");
    char buffer[8] = {};
    const QByteArray latin = QStringLiteral("gr\u00fc\u00df").toLatin1();
    for (const qint64 first : {1, 5}) {
        SCOPED_TRACE(first);
        ASSERT_TRUE(query.step());
        for (const auto& [name, offset] : {std::pair{"alpha", 0}, {"beta", 1}, {"alpha", 0}, {"beta", 1}}) {
            std::strcpy(buffer, name);
            const int column = query.columnIndex(QLatin1StringView(buffer));
            ASSERT_GE(column, 0) << name;
            EXPECT_EQ(query.columnInteger(column), first + offset) << name;
        }
        EXPECT_EQ(query.columnIndex(QLatin1StringView(latin)), 2);
        EXPECT_EQ(query.columnIndex(QLatin1StringView("gamma")), -1);
        std::strcpy(buffer, "beta");
        EXPECT_EQ(query.columnIndex(QLatin1StringView(buffer)), 1);
        std::strcpy(buffer, "delta");
        EXPECT_EQ(query.columnIndex(QLatin1StringView(buffer)), -1);
    }
}

// A column's text is shared with the row before when it holds the same value; every row still reads
// its own value, whatever the row before held (texts of the same length, beyond ASCII, empty).
TEST(Sqlite, EachRowReadsItsOwnTextWhenTheRowBeforeHeldAnother)
{
    Database db = Database::open(":memory:");
    db.exec("CREATE TABLE t (n INTEGER PRIMARY KEY, v TEXT)");
    const QStringList values{"owner-1", "owner-1", "owner-2", "",     "",   QStringLiteral("é"),
                             QStringLiteral("é"), "e",     QStringLiteral("课程"), QStringLiteral("课程"),
                             "ab",      QStringLiteral("é"), "owner-1"};
    for (int i = 0; i < values.size(); ++i)
        db.execute("INSERT INTO t VALUES (?, ?)", {QVariant(qint64(i)), QVariant(values.at(i))});
    // A byte that is no UTF-8 after a one-letter text whose code unit has the same number.
    db.execute("INSERT INTO t VALUES (99, ?)", {QVariant(QStringLiteral("é"))});
    db.exec("INSERT INTO t VALUES (100, CAST(x'e9' AS TEXT)), (101, CAST(x'e9' AS TEXT))");
    Statement query = db.prepare("SELECT v FROM t ORDER BY n");
    QStringList read;
    while (query.step())
        read.append(query.columnText(0));
    QStringList expected = values;
    expected << QStringLiteral("é") << QString::fromUtf8("\xe9", 1) << QString::fromUtf8("\xe9", 1);
    EXPECT_EQ(read, expected);
    EXPECT_NE(read.at(13), read.at(14));
}

TEST(Sqlite, TransactionCommitsOrRollsBack)
{
    test::TempDir dir;
    Database db = Database::open(dir.file("a.db"));
    db.exec("CREATE TABLE t (a INTEGER)");
    db.transaction([](Transaction& tx) { tx.execute("INSERT INTO t VALUES (1)"); });
    EXPECT_THROW(db.transaction([](Transaction& tx) {
        tx.execute("INSERT INTO t VALUES (2)");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(db.scalar("SELECT group_concat(a) FROM t").toString(), "1");
    EXPECT_FALSE(db.inTransaction());
    EXPECT_THROW(db.transaction([&](Transaction&) { db.transaction([](Transaction&) {}); }), std::logic_error);
    int value = db.transaction([](Transaction& tx) { return int(tx.scalar("SELECT count(*) FROM t").toLongLong()); });
    EXPECT_EQ(value, 1);
}

TEST(Sqlite, ReportsExtendedCodesAndTriggerTexts)
{
    test::TempDir dir;
    Database db = Database::open(dir.file("a.db"));
    db.exec("CREATE TABLE t (a INTEGER NOT NULL UNIQUE);"
            "CREATE TRIGGER g BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'no deletes'); END;");
    db.execute("INSERT INTO t VALUES (1)");
    try {
        db.execute("INSERT INTO t VALUES (1)");
        FAIL() << "duplicate accepted";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.primaryCode(), SQLITE_CONSTRAINT);
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_UNIQUE);
    }
    try {
        db.execute("DELETE FROM t");
        FAIL() << "delete accepted";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.message(), "no deletes");
    }
    EXPECT_THROW(db.execute("SELECT ?", {}), SqliteError);
}

TEST(Sqlite, StringLiteralDoublesQuotes)
{
    EXPECT_EQ(sqlStringLiteral("o'brien"), "'o''brien'");
    test::TempDir dir;
    Database db = Database::open(dir.file("a.db"));
    EXPECT_EQ(db.scalar("SELECT " + sqlStringLiteral("x'); DROP TABLE y; --")).toString(), "x'); DROP TABLE y; --");
}

TEST(Sqlite, KeptStatementsRunAgainAfterFailuresAndSchemaChanges)
{
    test::TempDir dir;
    Database db = Database::open(dir.file("a.db"));
    db.exec("CREATE TABLE t (a INTEGER PRIMARY KEY, b TEXT NOT NULL)");
    const QString insert = QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)");
    db.transaction([&](Transaction& tx) {
        EXPECT_EQ(tx.executeCached(insert, {qint64(1), QStringLiteral("一")}), 1);
        EXPECT_EQ(tx.executeCached(insert, {qint64(2), QStringLiteral("二")}), 1);
    });
    EXPECT_THROW(db.executeCached(insert, {qint64(2), QStringLiteral("重复")}), SqliteError);
    EXPECT_THROW(db.executeCached(insert, {qint64(3)}), SqliteError); // wrong number of values
    EXPECT_EQ(db.executeCached(insert, {qint64(3), QStringLiteral("三")}), 1);
    // A trigger added later is part of the next run.
    db.exec("CREATE TABLE log (b TEXT); CREATE TRIGGER t_log AFTER INSERT ON t BEGIN INSERT INTO log VALUES (NEW.b); END;");
    EXPECT_EQ(db.executeCached(insert, {qint64(4), QStringLiteral("四")}), 1);
    EXPECT_EQ(db.scalar("SELECT group_concat(b) FROM log").toString(), "四");
    EXPECT_EQ(db.executeCached("UPDATE t SET b = ? WHERE a > ?", {QStringLiteral("多"), qint64(1)}), 3);
    db.close(); // kept statements are finalized first
    EXPECT_FALSE(db.isOpen());
}

// A link as the file itself could send our writes (and a new file) anywhere: it is never followed.
TEST(Sqlite, RefusesALinkAsTheDatabaseFileAndLeavesItsTargetAlone)
{
    test::TempDir dir;
    {
        Database db = Database::open(dir.file("real.db"));
        db.exec("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    }
    QFile real(dir.file("real.db"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray before = real.readAll();
    real.close();

    const struct {
        const char* link;
        const char* target;
    } cases[] = {{"to-existing.db", "real.db"}, {"dangling.db", "missing.db"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        ASSERT_TRUE(QFile::link(dir.file(c.target), dir.file(c.link)));
        try {
            Database db = Database::open(dir.file(c.link));
            db.exec("CREATE TABLE intruder (x)");
            ADD_FAILURE() << "link opened";
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.code(), SQLITE_CANTOPEN_SYMLINK);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing.db")));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    EXPECT_EQ(real.readAll(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"dangling.db", "real.db", "to-existing.db"}));
}

// Only the file is refused as a link: folders above it may be links (a home folder reached
// through one), and what is opened is the file in the folder the link leads to.
TEST(Sqlite, OpensThroughLinkedFoldersButNeverALinkedFile)
{
    test::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("real/inner")));
    ASSERT_TRUE(QFile::link(dir.file("real"), dir.file("home")));
    ASSERT_TRUE(QFile::link(dir.file("home/inner"), dir.file("shortcut")));
    const struct {
        const char* path;
        const char* created;
    } cases[] = {{"home/a.db", "real/a.db"}, {"home/inner/b.db", "real/inner/b.db"}, {"shortcut/c.db", "real/inner/c.db"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        {
            Database db = Database::open(dir.file(c.path));
            db.exec("CREATE TABLE t (a); INSERT INTO t VALUES (1);");
            EXPECT_EQ(db.path(), dir.file(c.path));
        }
        EXPECT_TRUE(QFileInfo(dir.file(c.created)).isFile());
        EXPECT_FALSE(QFileInfo(dir.file(c.created)).isSymLink());
        EXPECT_EQ(Database::open(dir.file(c.path)).scalar("SELECT a FROM t").toLongLong(), 1);
    }

    // Behind a linked folder, a linked file is still refused and its target left alone.
    ASSERT_TRUE(QFile::link(dir.file("real/a.db"), dir.file("real/inner/linked.db")));
    const QByteArray before = [&] {
        QFile file(dir.file("real/a.db"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    try {
        Database db = Database::open(dir.file("shortcut/linked.db"));
        db.exec("CREATE TABLE intruder (x)");
        ADD_FAILURE() << "link opened";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.code(), SQLITE_CANTOPEN_SYMLINK);
    }
    QFile target(dir.file("real/a.db"));
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    EXPECT_EQ(target.readAll(), before);

    // What is not a file of ours goes to SQLite unchanged.
    EXPECT_EQ(Database::open(":memory:").scalar("SELECT 7").toLongLong(), 7);
}
