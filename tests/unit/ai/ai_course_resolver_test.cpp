/*
 * Checks the three steps by which AiCourseResolver turns a described course task into a draft:
 * find matches courses by text, resolve picks the sessions of a week, and draft computes the
 * task's time from one of them. The steps build on each other, since draft needs the resolution
 * that resolve returned. Snapshots are built in memory, and the current instant is passed in, so
 * nothing depends on the clock. Refusals are checked by their exact message through stateText.
 */
#include "domain/ai/ai_course_resolver.h"
#include "platform/errors.h"
#include "support/academic/academic_builders.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

qint64 at(const char* date, const char* time, const char* zone = "Asia/Shanghai")
{
    return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate),
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm")), QTimeZone(zone))
        .toMSecsSinceEpoch();
}

// Every session lasts 90 minutes. The literal date stays the same whatever the start, so the weeks
// expected below follow from the start instant alone. The patch can override the stored status and
// times.
CourseSession session(const QString& id, qint64 start, const QString& courseId = QStringLiteral("c1"),
                      JsonObject patch = {}, std::optional<QString> owner = kUser)
{
    return CourseSession(header(id, 1, std::nullopt, owner), courseId, std::nullopt, QStringLiteral("2026-09-14"),
                         std::nullopt, 1, start, start + 90 * kMinute, QStringLiteral("A101"), SessionType::lecture,
                         QStringLiteral("active"), 0, QStringLiteral("standalone"), std::move(patch));
}

// An empty ordinal asks for the last session of the week, a number for the session at that
// position, counted from 1.
AiCourseTaskRequest request(const QString& week, std::optional<int> ordinal,
                            AiCourseTiming timing = AiCourseTiming::afterEnd, const QString& query = QStringLiteral("线性代数"))
{
    AiCourseTaskRequest r;
    r.title = QStringLiteral("拿作业");
    r.category = TaskCategory::study;
    r.query = query;
    r.week = week;
    r.ordinal = ordinal;
    r.timing = timing;
    return r;
}

// Returns a marker when nothing is thrown, so a missing refusal shows up as a plain text mismatch.
// Exceptions unrelated to StateError pass through and fail the test.
QString stateText(const std::function<void()>& action)
{
    try {
        action();
        return QStringLiteral("<done>");
    } catch (const StateError& error) {
        return error.text();
    }
}

class CourseResolverTest : public ::testing::Test {
protected:
    // An empty list of courses or semesters means the default: course c1 in one term. A snapshot
    // without courses therefore cannot be made through this helper.
    AcademicSnapshot snapshot(QList<CourseSession> sessions, QList<Course> courses = {}, QList<Semester> semesters = {})
    {
        if (courses.isEmpty())
            courses = {course("c1", "MATH201", "线性代数")};
        if (semesters.isEmpty())
            semesters = {term()};
        return AcademicSnapshot(semesters, fourPeriods(), courses, {}, {}, {}, std::move(sessions), {}, {}, {}, {});
    }

    // Sunday 2026-09-20 22:00 in Shanghai: already Monday 02:00 in Auckland.
    const qint64 sundayEvening = at("2026-09-20", "22:00");
    // Two sessions fall in the week from 2026-09-14 and two in the week from 2026-09-21, so
    // positions 1 and 2 exist in both and position 3 in neither.
    const QList<CourseSession> twoWeeks{session("mon", at("2026-09-14", "08:00")),
                                        session("wed", at("2026-09-16", "14:00")),
                                        session("next-mon", at("2026-09-21", "08:00")),
                                        session("next-thu", at("2026-09-24", "10:00"))};
};

TEST_F(CourseResolverTest, FindPrefersExactMatchesAndSortsByLabel)
{
    const QList<Course> courses{course("c1", "MATH201", "线性代数"), course("c2", "MATH202", "线性代数（二）"),
                                course("c3", "CS101", "Linear Algebra"), course("c4", "X1", "高等数学", "sem-1", 1, 5)};
    const AcademicSnapshot s = snapshot({}, courses);
    // Spaces are dropped even inside the text, so this equals the name of c1. As an exact match
    // exists, c2, whose name merely contains the text, is left out.
    QList<AiCourseMatch> found = AiCourseResolver::find(s, QStringLiteral(" 线性 代数 "), kUser);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.front().course.id(), "c1");
    EXPECT_EQ(found.front().label(), QStringLiteral("线性代数 · MATH201 · 2026 秋"));

    // No name or code equals this text, so partial matches count, here the codes MATH201 and
    // MATH202.
    found = AiCourseResolver::find(s, QStringLiteral("math"), kUser);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].course.id(), "c1"); // "线性代数 · …" sorts before "线性代数（二）· …"
    EXPECT_EQ(found[1].course.id(), "c2");
    EXPECT_EQ(AiCourseResolver::find(s, QStringLiteral("LINEARALGEBRA"), kUser).size(), 1);
    EXPECT_TRUE(AiCourseResolver::find(s, QStringLiteral("高等数学"), kUser).isEmpty()); // archived course
    EXPECT_TRUE(AiCourseResolver::find(s, QStringLiteral("线性代数"), kOtherUser).isEmpty());
    // A search of blanks finds nothing; it is not taken as a wish for all courses.
    EXPECT_TRUE(AiCourseResolver::find(s, QStringLiteral(" \u3000"), kUser).isEmpty());

    // The course itself is live here, so only its archived term can exclude it. The next snapshot
    // turns this round and deletes the course in a live term.
    const AcademicSnapshot archivedTerm = snapshot({}, courses, {term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", 5)});
    EXPECT_TRUE(AiCourseResolver::find(archivedTerm, QStringLiteral("线性代数"), kUser).isEmpty());
    const AcademicSnapshot deleted = snapshot({}, {course("c1", "MATH201", "线性代数", "sem-1", 1, std::nullopt, 9)});
    EXPECT_TRUE(AiCourseResolver::find(deleted, QStringLiteral("线性代数"), kUser).isEmpty());
}

// On Sunday evening "this week" is the week of the semester's zone, whatever the device says.
TEST_F(CourseResolverTest, SundayEveningWeekIsTheSemesterZones)
{
    const AcademicSnapshot s = snapshot(twoWeeks);
    // No ordinal is given, so the later of the two sessions, on Wednesday, is chosen. It is
    // already over, which is allowed because the task is timed after the end of the class.
    const AiCourseResolution thisWeek =
        AiCourseResolver::resolve(s, request("this_week", std::nullopt), "c1", sundayEvening, kUser);
    EXPECT_EQ(thisWeek.weekStart, "2026-09-14");
    EXPECT_EQ(thisWeek.weekEnd, "2026-09-20");
    ASSERT_EQ(thisWeek.sessions.size(), 1);
    EXPECT_EQ(thisWeek.sessions.front().id(), "wed");
    EXPECT_EQ(thisWeek.scheduleFingerprint, s.scheduleFingerprint("sem-1"));

    const AiCourseResolution nextWeek = AiCourseResolver::resolve(s, request("next_week", 1), "c1", sundayEvening, kUser);
    EXPECT_EQ(nextWeek.weekStart, "2026-09-21");
    EXPECT_EQ(nextWeek.sessions.front().id(), "next-mon");

    // The same instant for a semester kept in Auckland is already its Monday.
    const AcademicSnapshot auckland =
        snapshot({session("nz", at("2026-09-22", "09:00", "Pacific/Auckland"))}, {},
                 {term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Pacific/Auckland")});
    // In this term the week has moved on to 2026-09-21, so the session on 2026-09-22 counts as
    // this week's, although the instant asked about is unchanged.
    const AiCourseResolution nz = AiCourseResolver::resolve(auckland, request("this_week", 1), "c1", sundayEvening, kUser);
    EXPECT_EQ(nz.weekStart, "2026-09-21");

    // A class already over is refused for a task due before it.
    EXPECT_EQ(stateText([&] {
                  AiCourseResolver::resolve(s, request("this_week", std::nullopt, AiCourseTiming::beforeStart), "c1",
                                            sundayEvening, kUser);
              }),
              QStringLiteral("指定课次已经开始或结束，请改用未来课次。"));
}

TEST_F(CourseResolverTest, MissingOrdinalNamesTheWeek)
{
    const AcademicSnapshot s = snapshot(twoWeeks);
    EXPECT_EQ(stateText([&] { AiCourseResolver::resolve(s, request("next_week", 3), "c1", sundayEvening, kUser); }),
              QStringLiteral("2026-09-21 至 2026-09-27 没有第 3 次有效课次。请检查「排课与课次」或调整描述。"));
    // With no session at all, the message speaks of the last session, because the request carried
    // no number.
    const AcademicSnapshot empty = snapshot({});
    EXPECT_EQ(stateText([&] { AiCourseResolver::resolve(empty, request("this_week", std::nullopt), "c1", sundayEvening, kUser); }),
              QStringLiteral("2026-09-14 至 2026-09-20 没有最后一次有效课次。请检查「排课与课次」或调整描述。"));
    // An unknown course id is refused with its own message before any talk of weeks or sessions.
    EXPECT_EQ(stateText([&] { AiCourseResolver::resolve(s, request("this_week", 1), "c9", sundayEvening, kUser); }),
              QStringLiteral("课程已变化或不在当前空间，请重新选择。"));
    const AcademicSnapshot mars = snapshot(twoWeeks, {}, {term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Mars/Olympus")});
    // A bad zone raises FormatError, which is why this case has its own try block in place of
    // stateText. The explicit failure catches a call that returns normally.
    try {
        AiCourseResolver::resolve(mars, request("this_week", 1), "c1", sundayEvening, kUser);
        ADD_FAILURE() << "unknown zone accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("学校时区无效。"));
    }
}

TEST_F(CourseResolverTest, EffectiveStatusAndStartCount)
{
    // Counting uses effective values. Stored, moved would be the first session of the week, but
    // its patch puts it on 2026-09-25, after a on 2026-09-22. The cancelled session and the two
    // that belong to another owner or course all lie between them, so counting any of these would
    // make the second one wrong.
    const AcademicSnapshot s = snapshot({
        session("a", at("2026-09-22", "08:00")),
        session("cancelled", at("2026-09-22", "10:00"), "c1", JsonObject{{"status", "cancelled"}}),
        session("moved", at("2026-09-21", "08:00"), "c1",
                JsonObject{{"start_at", at("2026-09-25", "08:00")}, {"end_at", at("2026-09-25", "09:30")}}),
        session("other-owner", at("2026-09-23", "08:00"), "c1", {}, kOtherUser),
        session("other-course", at("2026-09-23", "08:00"), "c2"),
    });
    const AiCourseResolution second = AiCourseResolver::resolve(s, request("next_week", 2), "c1", sundayEvening, kUser);
    ASSERT_EQ(second.sessions.size(), 1);
    EXPECT_EQ(second.sessions.front().id(), "moved");
    // Only two sessions count, so a third does not exist although five are stored.
    EXPECT_EQ(stateText([&] { AiCourseResolver::resolve(s, request("next_week", 3), "c1", sundayEvening, kUser); }),
              QStringLiteral("2026-09-21 至 2026-09-27 没有第 3 次有效课次。请检查「排课与课次」或调整描述。"));
}

TEST_F(CourseResolverTest, DraftFromTheChosenSession)
{
    const qint64 inOneMinute = sundayEvening + kMinute;
    // Both sessions start at the same instant, so the last one of the week is ambiguous. resolve
    // then returns both, ordered by id although z was given first, and the caller has to choose.
    const AcademicSnapshot s = snapshot({session("z", inOneMinute), session("a", inOneMinute)});
    const AiCourseTaskRequest before = request("this_week", std::nullopt, AiCourseTiming::beforeStart);
    const AiCourseResolution resolution = AiCourseResolver::resolve(s, before, "c1", sundayEvening, kUser);
    ASSERT_EQ(resolution.sessions.size(), 2);
    EXPECT_EQ(resolution.sessions[0].id(), "a");

    // With two candidates an empty session id is refused; draft does not fall back to the first.
    EXPECT_EQ(stateText([&] { AiCourseResolver::draft(before, resolution, QString(), 0, sundayEvening); }),
              QStringLiteral("请选择具体课次。"));
    // Five minutes before a class at 22:01 is 21:56, which has passed at 22:00.
    EXPECT_EQ(stateText([&] { AiCourseResolver::draft(before, resolution, "a", 5, sundayEvening); }),
              QStringLiteral("计算出的任务截止时间已经过去，请调整相对时间或课次。"));
    // The offsets lie one step outside each end of the permitted range; 0 and 10080 themselves are
    // accepted below.
    for (qint64 offset : {-1, 10081})
        EXPECT_EQ(stateText([&] { AiCourseResolver::draft(before, resolution, "a", offset, sundayEvening); }),
                  QStringLiteral("请填写 0–10080 分钟的相对时间。"));
    // An offset of 0 puts the due time exactly on the start of the class. A task timed before the
    // class gets a due time only, with no start or end.
    const AiTaskDraft due = AiCourseResolver::draft(before, resolution, "z", 0, sundayEvening);
    EXPECT_EQ(due.dueLocal, inOneMinute);
    EXPECT_FALSE(due.startLocal || due.endLocal);
    ASSERT_TRUE(due.courseContext);
    EXPECT_EQ(due.courseContext->courseId, "c1");
    EXPECT_EQ(due.courseContext->semesterId, "sem-1");
    EXPECT_EQ(due.courseContext->courseLabel, QStringLiteral("线性代数 · MATH201 · 2026 秋"));
    EXPECT_EQ(due.courseContext->scheduleFingerprint, s.scheduleFingerprint("sem-1"));
    // The context still matches the snapshot it was resolved from, whose schedule fingerprint it
    // carries.
    EXPECT_TRUE(due.courseContext->matches(s));
    EXPECT_EQ(due.title, QStringLiteral("拿作业"));

    const AiCourseTaskRequest after = request("this_week", std::nullopt, AiCourseTiming::afterEnd);
    // The resolution made for the other timing is reused, so the timing must come from the request
    // passed to draft. The start is the end of the class plus the offset: 22:01 plus 90 minutes is
    // 23:31, moved on by 10080 minutes, or seven days.
    const AiTaskDraft start = AiCourseResolver::draft(after, resolution, "a", 10080, sundayEvening);
    EXPECT_EQ(start.startLocal, inOneMinute + 90 * kMinute + 10080 * kMinute);
    EXPECT_FALSE(start.dueLocal);
    EXPECT_EQ(start.courseContext->taskTime(), *start.startLocal);
    // The class ends 90 minutes after its start and the current time is set to 91 minutes after
    // it, so the start has passed by one minute. The message names the start time here, not the
    // due time.
    EXPECT_EQ(stateText([&] { AiCourseResolver::draft(after, resolution, "a", 0, inOneMinute + 91 * kMinute); }),
              QStringLiteral("计算出的任务开始时间已经过去，请调整相对时间或课次。"));
}

} // namespace
