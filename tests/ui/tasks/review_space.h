#pragma once

// Knowledge points across current and archived courses for the review screens' tests. The clock
// stands at kNow, 2026-09-01 08:00 in Shanghai, the zone of both semesters and of the device.

#include "support/screenshot.h"
#include "support/ui_space.h"
#include "ui/widgets/page_stack.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace velorin::test {

inline constexpr qint64 kDay = 24 * kHour;

// An instant as wall time in Shanghai (UTC+8 all year).
inline qint64 shanghai(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch()
           - 8 * kHour;
}

inline CourseSession sessionOf(const QString& id, const QString& courseId, qint64 lesson, qint64 start,
                               const QString& status = QStringLiteral("active"))
{
    return CourseSession(header(id), courseId, std::nullopt, QStringLiteral("2026-09-16"), std::nullopt, lesson, start,
                         start + 90 * kMinute, QStringLiteral("B201"), SessionType::lecture, status, 0,
                         QStringLiteral("standalone"));
}

inline CourseContent pointOf(const QString& id, const QString& sessionId, const QString& title, qint64 position = 1,
                             const QString& notes = QString(), std::optional<qint64> deletedAt = std::nullopt)
{
    return CourseContent(header(id, 1, deletedAt), sessionId, title, notes, position);
}

inline ReviewItem reviewOf(const QString& id, const QString& contentId, ReviewStatus status,
                           std::optional<QString> next = std::nullopt, std::optional<qint64> last = std::nullopt,
                           std::optional<qint64> deletedAt = std::nullopt)
{
    return ReviewItem(header(id, 1, deletedAt), contentId, status, last, std::move(next));
}

// A review action of a review item of course c1, with its window.
inline VeloTask actionOf(const QString& id, const QString& title, qint64 from, qint64 until,
                         TaskStatus status = TaskStatus::todo, qint64 createdAt = 1'000,
                         const QString& reviewId = QStringLiteral("ri1"), std::optional<qint64> start = std::nullopt,
                         std::optional<qint64> end = std::nullopt, std::optional<qint64> due = std::nullopt,
                         const QString& notes = QString(), const QString& courseId = QStringLiteral("c1"))
{
    const std::optional<qint64> completed =
        status == TaskStatus::done ? std::optional<qint64>(createdAt + kHour) : std::nullopt;
    return VeloTask(id, title, notes, TaskCategory::study, status, due, start, end, createdAt, createdAt, completed,
                    kUser, courseId, 1, std::nullopt, std::nullopt, reviewId, from, until);
}

class ReviewSpaceTest : public UiSpaceTest {
protected:
    // Semester sem-1 "2026 秋" with 高等数学 (c1), 大学物理 (c2) and the archived 旧课 (c-arch);
    // the archived semester sem-old "2026 春" with 化学 (c-old). Knowledge points:
    //   k1 极限     (c1, s1)        not reviewed, next 2026-09-01 (today: due)
    //   k2 导数     (c1, s1)        in progress, next 2026-09-10
    //   k3 牛顿定律 (c2, s2)        reviewed, no date
    //   k4 积分     (c1, cancelled) not reviewed, next 2026-08-30 (due)
    //   k5 旧知识   (c-arch, s3)    in progress, next 2026-08-01
    //   k6 化学键   (c-old, s4)     reviewed, next 2026-03-01
    void seedReviews()
    {
        putTerm();
        put(term("sem-old", 1, "2026-02-23", "2026-06-28", 18, "Asia/Shanghai", kNow - kDay, "2026 春"));
        put(course("c1", "MATH101", "高等数学"));
        put(course("c2", "PHY101", "大学物理"));
        put(course("c-arch", "OLD1", "旧课", "sem-1", 1, kNow - kDay));
        put(course("c-old", "CHEM101", "化学", "sem-old"));
        put(sessionOf("s1", "c1", 1, shanghai(2026, 9, 16, 14)));
        put(sessionOf("s2", "c2", 1, shanghai(2026, 9, 15, 8)));
        put(sessionOf("s-cancel", "c1", 2, shanghai(2026, 9, 23, 14), QStringLiteral("cancelled")));
        put(sessionOf("s3", "c-arch", 1, shanghai(2026, 9, 14, 10)));
        put(sessionOf("s4", "c-old", 1, shanghai(2026, 3, 2, 10)));
        put(pointOf("k1", "s1", QStringLiteral("极限"), 1, QStringLiteral("教材第 12 页，参考 https://example.org/limits")));
        put(reviewOf("ri1", "k1", ReviewStatus::notReviewed, QStringLiteral("2026-09-01")));
        put(pointOf("k2", "s1", QStringLiteral("导数"), 2));
        put(reviewOf("ri2", "k2", ReviewStatus::inProgress, QStringLiteral("2026-09-10"), shanghai(2026, 8, 28, 21, 5)));
        put(pointOf("k3", "s2", QStringLiteral("牛顿定律"), 1));
        put(reviewOf("ri3", "k3", ReviewStatus::reviewed, std::nullopt, shanghai(2026, 8, 30, 9)));
        put(pointOf("k4", "s-cancel", QStringLiteral("积分"), 1));
        put(reviewOf("ri4", "k4", ReviewStatus::notReviewed, QStringLiteral("2026-08-30")));
        put(pointOf("k5", "s3", QStringLiteral("旧知识"), 1));
        put(reviewOf("ri5", "k5", ReviewStatus::inProgress, QStringLiteral("2026-08-01")));
        put(pointOf("k6", "s4", QStringLiteral("化学键"), 1));
        put(reviewOf("ri6", "k6", ReviewStatus::reviewed, QStringLiteral("2026-03-01")));
    }

    // A shown page stack of the window's size with the page as its first page.
    template <typename Page>
    Page* inStack(Page* page, QSize size = kWideWindow)
    {
        stack = std::make_unique<PageStack>();
        stack->resize(size);
        stack->push(page);
        stack->show();
        flushEvents();
        return page;
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* widget = findByName<T>(stack.get(), name);
        EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
        return widget;
    }

    QString textOf(const QString& name) const
    {
        auto* label = find<QLabel>(name);
        return label && label->isVisible() ? label->text() : QStringLiteral("<hidden>");
    }

    void TearDown() override
    {
        stack.reset();
        UiSpaceTest::TearDown();
    }

    std::unique_ptr<PageStack> stack;
};

} // namespace velorin::test
