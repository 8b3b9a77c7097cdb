// The day timeline's tiles out of view as a screen reader and the keyboard reach them: velorin in
// a returning student's home under a virtual X server with no window manager, checked through
// AT-SPI by timeline_reach.py beside this file.
#include "a11y_session.h"

#include "data/data_space_store.h"
#include "data/tasks/sqlite_task_repository.h"
#include "platform/errors.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

using velorin::test::a11y::failedClientCheck;

namespace {

// The home's offline space with the welcome done and, on the days around today (a check run near
// midnight finds them all the same), the tasks the client looks for, at local times.
std::string homeWithADayOfTasks(const QString& home)
{
    using namespace velorin;
    const QString root = QDir(home).filePath(QStringLiteral(".local/share/Velorin"));
    try {
        DataSpaceStore store(root, QDir(root).filePath(QStringLiteral("databases/velorin_data.db")));
        store.initialize();
        store.completeWelcome();
        Database db = store.open(DataSpace::offline());
        SqliteTaskRepository tasks(db);
        const struct {
            const char* title;
            int hour;
        } day[] = {{"夜读", 1}, {"早起背词", 3}, {"早读", 8}, {"社团准备", 18}, {"晚间复盘", 23}};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        int n = 0;
        for (int offset = -1; offset <= 1; ++offset) {
            const QDate date = QDate::currentDate().addDays(offset);
            for (const auto& task : day) {
                const qint64 start = QDateTime(date, QTime(task.hour, 0)).toMSecsSinceEpoch();
                tasks.save(VeloTask(QStringLiteral("timeline-%1").arg(++n), QString::fromUtf8(task.title), QString(),
                                    TaskCategory::study, TaskStatus::todo, std::nullopt, start, start + 3'600'000,
                                    now, now, std::nullopt, std::nullopt, std::nullopt, 1));
            }
        }
    } catch (const VelorinError& error) {
        return "the home could not be filled: " + error.text().toStdString();
    } catch (const std::exception& error) {
        return std::string("the home could not be filled: ") + error.what();
    }
    return {};
}

} // namespace

// The blocks at 03:00 and 18:00 lie out of view when 今日 opens (its timeline shows 07:00 on): a
// screen reader finds them in the tree as buttons with their names; Tab from the block at 08:00
// reaches the one at 18:00 and brings it into view; pressing the one at 03:00 opens its entry.
TEST(TimelineReachTest, TilesOutOfViewAreInTheTreeAndReachedByTab)
{
    const std::string failure = failedClientCheck("timeline_reach.py", "tiles", {}, homeWithADayOfTasks);
    EXPECT_TRUE(failure.empty()) << failure;
}
