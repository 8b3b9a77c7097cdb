// Which existing tasks a query or update names: the window test of each date field and whether a
// task still needs the requested change.

#include "application/ai/ai_existing_task_controller.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

constexpr qint64 kHour = 3'600'000;
// Monday 00:00 and Tuesday 00:00 of some week, in ms.
constexpr qint64 kMonday = 1'789'920'000'000;
constexpr qint64 kTuesday = kMonday + 24 * kHour;

// The arguments come as start, end, due, whereas the VeloTask constructor takes due before start
// and end, so they are reordered here.
VeloTask task(std::optional<qint64> start, std::optional<qint64> end, std::optional<qint64> due,
              TaskStatus status = TaskStatus::todo)
{
    return VeloTask(QStringLiteral("t"), QStringLiteral("英语作业"), QString(), TaskCategory::study, status, due, start,
                    end, 0, 0, std::nullopt, std::nullopt, std::nullopt, 1);
}

AiTaskQueryRequest window(std::optional<QString> field)
{
    AiTaskQueryRequest request;
    request.status = QStringLiteral("all");
    request.dateField = std::move(field);
    // field has been moved from by now, so the check reads the request. Without a date field both
    // bounds stay unset; with one they span Monday 00:00 up to, but not including, Tuesday 00:00.
    if (request.dateField) {
        request.fromLocal = kMonday;
        request.untilLocal = kTuesday;
    }
    return request;
}

// The result is the moment at which a task matches, or nothing if it falls outside the window or
// has no time. With "any", a span that began earlier is cut to the window: Sunday 20:00 to Monday
// 10:00 gives Monday 00:00. Both bounds are tested at their edges, with due one millisecond too
// early and start exactly at the end.
TEST(AiTaskQueryTest, MatchingTimeFollowsTheDateField)
{
    const struct {
        const char* name;
        std::optional<QString> field;
        VeloTask task;
        std::optional<qint64> expected;
    } cases[] = {
        {"no field: due first", std::nullopt, task(kMonday, std::nullopt, kMonday + kHour), kMonday + kHour},
        {"no field: start without due", std::nullopt, task(kMonday, std::nullopt, std::nullopt), kMonday},
        {"no field: neither", std::nullopt, task(std::nullopt, std::nullopt, std::nullopt), std::nullopt},
        {"start inside", QStringLiteral("start"), task(kMonday + kHour, std::nullopt, std::nullopt), kMonday + kHour},
        {"start at the exclusive end", QStringLiteral("start"), task(kTuesday, std::nullopt, std::nullopt), std::nullopt},
        {"due before the window", QStringLiteral("due"), task(std::nullopt, std::nullopt, kMonday - 1), std::nullopt},
        {"any: running over the window's beginning", QStringLiteral("any"),
         task(kMonday - 4 * kHour, kMonday + 10 * kHour, std::nullopt), kMonday},
        {"any: the earlier of start and due", QStringLiteral("any"),
         task(kMonday + 9 * kHour, std::nullopt, kMonday + 8 * kHour), kMonday + 8 * kHour},
        {"any: starting exactly at the end", QStringLiteral("any"), task(kTuesday, std::nullopt, std::nullopt),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(aiMatchingTime(window(c.field), c.task), c.expected);
    }
}

TEST(AiTaskQueryTest, AnUpdateSkipsTasksThatAlreadyHoldTheValues)
{
    // Without changes the request is a plain query, so even a finished task counts. Once changes
    // are set, a task counts only if at least one value would differ.
    AiTaskQueryRequest query = window(std::nullopt);
    EXPECT_TRUE(aiNeedsChange(query, task(std::nullopt, std::nullopt, kMonday, TaskStatus::done)));
    AiTaskQueryRequest update = query;
    update.changes = RowMap{{QStringLiteral("status"), QStringLiteral("done")}};
    EXPECT_FALSE(aiNeedsChange(update, task(std::nullopt, std::nullopt, kMonday, TaskStatus::done)));
    EXPECT_TRUE(aiNeedsChange(update, task(std::nullopt, std::nullopt, kMonday, TaskStatus::todo)));
    // Clearing a time that is already absent changes nothing; clearing a set one does.
    update.changes = RowMap{{QStringLiteral("due_at"), QVariant()}};
    EXPECT_FALSE(aiNeedsChange(update, task(std::nullopt, std::nullopt, std::nullopt)));
    EXPECT_TRUE(aiNeedsChange(update, task(std::nullopt, std::nullopt, kMonday)));
}

} // namespace
