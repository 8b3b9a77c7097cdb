/*
 * Checks how the reminder repository stores settings and hands out notification numbers, against a
 * real SQLite database opened by the fixture. Two stores are involved: settings and key
 * registrations live in the account's database, while the next free number lives in the store's
 * registry and reaches the repository through a callback. Most refusals are therefore checked
 * twice, by the error raised and by the rows left behind.
 */
#include "platform/errors.h"
#include "unit/reminders/reminder_space.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Compared in full with the database error's message, so a change to the gate's wording breaks the
// last test.
const QString kGate = QStringLiteral("Data space is inactive or owner mismatch");

class ReminderRepositoryTest : public ReminderSpace {
protected:
    // Only an exception of type Error is turned into text; one of another type escapes and fails
    // the test. The placeholder returned when nothing is thrown makes a missing refusal show up as
    // a text mismatch.
    template <typename Error = VelorinError> QString failure(const std::function<void()>& fn)
    {
        try {
            fn();
        } catch (const Error& error) {
            return error.text();
        }
        return QStringLiteral("<no error>");
    }
    // Reads the number the next reservation will get, without consuming it.
    qint64 counter()
    {
        return store.registry().scalar(QStringLiteral("SELECT next_notification_id FROM state")).toLongLong();
    }
    void setCounter(qint64 value)
    {
        store.registry().execute(QStringLiteral("UPDATE state SET next_notification_id = ?"), {value});
    }
};

TEST_F(ReminderRepositoryTest, SettingsStartAtTheDefaultsAndSaveAgainstTheirRevision)
{
    EXPECT_EQ(repository->loadSettings(), ReminderSettings());
    const ReminderSettings next(2, 30, 0, 1440, true, false, true);
    // The second argument is the revision the edit was based on, and the new settings carry the
    // one after it: 2 over 1.
    repository->saveSettings(next, 1);
    EXPECT_EQ(repository->loadSettings(), next);

    const QString before = tableRows(db, {"reminder_settings"});
    // Revision 5 over 3 skips a step, so it is refused as malformed rather than as a conflict.
    EXPECT_EQ(failure([&] { repository->saveSettings(ReminderSettings(5, 15, 5, 5, false, false, false), 3); }),
              QStringLiteral("提醒设置版本无效，请重新读取后保存。"));
    EXPECT_EQ(failure([&] { repository->saveSettings(ReminderSettings(1, 15, 5, 5, false, false, false), 0); }),
              QStringLiteral("提醒设置版本无效，请重新读取后保存。"));
    // 4 over 3 is a proper step, but the stored revision is 2, so this is the conflict case.
    EXPECT_EQ(failure([&] { repository->saveSettings(ReminderSettings(4, 15, 5, 5, false, false, false), 3); }),
              QStringLiteral("提醒设置已变化，请重新读取后保存。"));
    // The revisions fit here, leaving 1441 as the sole fault; 1440 was accepted above.
    EXPECT_EQ(failure([&] { repository->saveSettings(ReminderSettings(3, 15, 1441, 5, false, false, false), 2); }),
              QStringLiteral("提前时间须为 0–1440 分钟的整数。"));
    EXPECT_EQ(tableRows(db, {"reminder_settings"}), before);
}

TEST_F(ReminderRepositoryTest, AMissingSettingsRowIsReportedAsSuch)
{
    db.execute(QStringLiteral("DELETE FROM reminder_settings"));
    EXPECT_EQ(failure<StateError>([&] { repository->loadSettings(); }),
              QStringLiteral("提醒设置缺失，请重新打开应用。"));
}

TEST_F(ReminderRepositoryTest, AKeyKeepsItsIdAndTakesOneNumberOfTheSharedCounter)
{
    const qint64 first = counter();
    const qint64 id = repository->reserveId(QStringLiteral("course:s1"));
    EXPECT_EQ(id, first);
    // A known key gets its stored number back and leaves the counter alone, hence first + 1 after
    // two calls.
    EXPECT_EQ(repository->reserveId(QStringLiteral("course:s1")), id);
    EXPECT_EQ(counter(), first + 1);
    EXPECT_EQ(repository->reserveId(QStringLiteral("task:due:t1")), first + 1);
    EXPECT_EQ(registrations(), QStringList({QStringLiteral("%1=course:s1").arg(first),
                                            QStringLiteral("%1=task:due:t1").arg(first + 1)}));
}

TEST_F(ReminderRepositoryTest, MalformedKeysAreRefusedAndWriteNothing)
{
    // Surrounding spaces are refused, not trimmed. The long key has 257 characters, 7 of prefix
    // and 250 of filler.
    for (const QString& key : {QStringLiteral("course:"), QStringLiteral(" course:x"), QStringLiteral("course:x "),
                               QString(QStringLiteral("course:") + QString(250, QLatin1Char('x'))),
                               QStringLiteral("task:soon:1"), QStringLiteral("exam:1")}) {
        EXPECT_EQ(failure<FormatError>([&] { repository->reserveId(key); }), QStringLiteral("提醒来源编号无效。"))
            << key.toStdString();
    }
    EXPECT_TRUE(registrations().isEmpty());
}

TEST_F(ReminderRepositoryTest, TheLastNumberIsHandedOutOnceAndABrokenCounterRegistersNothing)
{
    setCounter(2147483645);
    EXPECT_EQ(repository->reserveId(QStringLiteral("course:last")), 2147483645);
    EXPECT_EQ(failure<StateError>([&] { repository->reserveId(QStringLiteral("course:more")); }),
              QStringLiteral("系统提醒编号已用尽。"));
    EXPECT_EQ(registrations(), QStringList({QStringLiteral("2147483645=course:last")}));

    // This repository shares the database but has its own allocator, so the refusal of 0 comes
    // from the repository and not from the registry's counter.
    SqliteReminderRepository broken(db, [] { return qint64(0); });
    EXPECT_EQ(failure<StateError>([&] { broken.reserveId(QStringLiteral("course:zero")); }),
              QStringLiteral("系统提醒编号已用尽或无效，未登记新的提醒。"));
    EXPECT_EQ(registrations().size(), 1);
}

TEST_F(ReminderRepositoryTest, AHalfClosedGateLetsReminderBookkeepingThroughAndAClosedOneDoesNot)
{
    // With true, reminder writes still pass; the false further down shuts them out too.
    DataSpaceStore::pauseWrites(db, true);
    EXPECT_GT(repository->reserveId(QStringLiteral("personal:p1")), 0);
    repository->saveSettings(ReminderSettings(2, 15, 5, 5, true, false, false), 1);
    // Everything else stays shut.
    EXPECT_THROW(insertRow(db, QStringLiteral("semesters"), term().toMap()), SqliteError);

    DataSpaceStore::pauseWrites(db, false);
    // Caught by hand because the gate's wording is read from message(), whereas failure() returns
    // text().
    try {
        repository->reserveId(QStringLiteral("personal:p2"));
        ADD_FAILURE() << "reserved";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.message(), kGate);
    }
    EXPECT_EQ(registrations().size(), 1);
}

} // namespace
