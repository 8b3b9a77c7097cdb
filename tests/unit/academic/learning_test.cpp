/*
 * Checks how knowledge points and their review items are stored, first directly through the
 * repository and then through the controller. A point and its review item form a pair that is
 * created, edited and deleted together, while review status has a write of its own. Writes
 * proposed by the assistant also pass a context of records, which the repository compares with the
 * stored rows before it accepts them. The controller tests add trimming, length limits, positions,
 * progress labels and due dates.
 */
#include "support/academic/academic_controller_fixture.h"
#include "domain/ai/ai_learning_context.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

const QString kPair = QStringLiteral("知识点与复习项信息不匹配。");
const QString kParent = QStringLiteral("课次不可编辑，请检查课程是否已归档或课次是否已删除。");
const QString kAiSession = QStringLiteral("课次或所属课程资料已变化，请重新读取后核对。");
const QString kAiReview = QStringLiteral("复习项或所属课程资料已变化，请重新读取后预览。");

CourseContent point(const QString& id, const QString& title, qint64 revision = 1,
                    std::optional<qint64> deletedAt = std::nullopt, const QString& session = "s1")
{
    return CourseContent(header(id, revision, deletedAt), session, title, QString(), 0);
}

// The last review time is left empty whatever status is passed, so tests that need one build the
// item themselves.
ReviewItem reviewOf(const QString& id, const QString& contentId, qint64 revision = 1,
                    std::optional<qint64> deletedAt = std::nullopt,
                    std::optional<QString> next = std::nullopt,
                    ReviewStatus status = ReviewStatus::notReviewed)
{
    return ReviewItem(header(id, revision, deletedAt), contentId, status, std::nullopt, std::move(next));
}

class LearningRepositoryTest : public AcademicDatabaseTest {
protected:
    void SetUp() override
    {
        AcademicDatabaseTest::SetUp();
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(course("c-arch", "OLD1", "旧课", "sem-1", 1, kNow));
        put(manualSession("s1", "c1", 1));
        put(manualSession("s-arch", "c-arch", 1));
    }
    qint64 rows(const char* table) { return count(QStringLiteral("SELECT count(*) FROM ") + table); }
};

} // namespace

TEST_F(LearningRepositoryTest, PairRulesAndTheFirstFailingCheckWins)
{
    struct Case {
        const char* name;
        CourseContent content;
        ReviewItem review;
        QString expected;
    };
    const QString longest(160, u'知');
    // The first case stores k1 with r1, and the last one edits that point with another review
    // item, so the order matters. The k6 case breaks two rules at once, an impossible date and an
    // archived course, and the date has to be reported. The blank title includes U+3000, the wide
    // space used in Chinese text.
    const Case cases[] = {
        {"160 characters", point("k1", longest), reviewOf("r1", "k1"), "<done>"},
        {"161 characters", point("k2", longest + u'x'), reviewOf("r2", "k2"), kPair},
        {"blank title", point("k3", "  \u3000 "), reviewOf("r3", "k3"), kPair},
        {"review of another point", point("k4", "极限"), reviewOf("r4", "k1"), kPair},
        {"review deleted, point live", point("k5", "极限"), reviewOf("r5", "k5", 1, kNow), kPair},
        {"bad date checked before the parent", point("k6", "极限", 1, std::nullopt, "s-arch"),
         reviewOf("r6", "k6", 1, std::nullopt, "2026-02-30"), QStringLiteral("下次复习日期无效。")},
        {"archived course", point("k7", "极限", 1, std::nullopt, "s-arch"), reviewOf("r7", "k7"), kParent},
        {"missing session", point("k8", "极限", 1, std::nullopt, "s-none"), reviewOf("r8", "k8"), kParent},
        {"new at revision 2", point("k9", "极限", 2), reviewOf("r9", "k9", 2),
         QStringLiteral("新知识点信息无效。")},
        {"edit with another review", point("k1", "改", 2), reviewOf("r-other", "k1", 2),
         QStringLiteral("知识点关联不可更改。")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorText([&] { repository.saveLearning(c.content, c.review); }), c.expected)
            << c.name;
    }
    // Only the first case was accepted, so a refused pair must not leave one half behind.
    EXPECT_EQ(rows("course_contents"), 1);
    EXPECT_EQ(rows("review_items"), 1);

    // Deleting both at the same instant is an ordinary versioned write.
    EXPECT_EQ(stateErrorText([&] {
                  // Both records carry the same deletion time. A deleted review beside a live
                  // point was refused above.
                  repository.saveLearning(point("k1", longest, 2, kNow), reviewOf("r1", "k1", 2, kNow));
              }),
              "<done>");
    EXPECT_EQ(count("SELECT count(*) FROM review_items WHERE deleted_at=?", {kNow}), 1);
    // A deleted pair is never changed again.
    EXPECT_EQ(stateErrorText([&] {
                  repository.saveLearning(point("k1", "新", 3, kNow), reviewOf("r1", "k1", 3, kNow));
              }),
              QStringLiteral("记录已变化，请重新打开后重试。"));
}

TEST_F(LearningRepositoryTest, AssistantEvidenceIsProvedInsideTheTransaction)
{
    const AcademicSnapshot stored = repository.load();
    // The context holds the records as they were loaded, and its course and session must belong
    // together. The two assertions below make sure that the first entries are the ones meant.
    const AiKnowledgeContext context{stored.sessions().first(), stored.courses().first(),
                                     stored.semesters().first()};
    ASSERT_EQ(context.session.id(), "s1");
    ASSERT_EQ(context.course.id(), "c1");

    // The proposal may only create a fresh pair.
    EXPECT_EQ(stateErrorText([&] {
                  // The next review date is what refuses this pair; the same pair without a date
                  // is accepted next.
                  repository.saveLearning(point("k1", "极限"),
                                          reviewOf("r1", "k1", 1, std::nullopt, "2026-09-20"), &context);
              }),
              kAiSession);
    EXPECT_EQ(stateErrorText([&] {
                  repository.saveLearning(point("k1", "极限"), reviewOf("r1", "k1"), &context);
              }),
              "<done>");
    EXPECT_EQ(stateErrorText([&] {
                  // The evidence still matches the stored rows, but revision 2 makes this an edit,
                  // which the assistant may not do here.
                  repository.saveLearning(point("k1", "改", 2), reviewOf("r1", "k1", 2), &context);
              }),
              kAiSession);

    // The course was renamed after the proposal: the stored rows no longer equal the evidence.
    db.execute("UPDATE courses SET name='新名', revision=2 WHERE id='c1'");
    EXPECT_EQ(stateErrorText([&] {
                  repository.saveLearning(point("k2", "导数"), reviewOf("r2", "k2"), &context);
              }),
              kAiSession);
    EXPECT_EQ(count("SELECT count(*) FROM course_contents WHERE id='k2'"), 0);
}

TEST_F(LearningRepositoryTest, AssistantReviewUpdateIsOnlyAStatusChange)
{
    put(point("k1", "极限"));
    put(reviewOf("r1", "k1"));
    const AcademicSnapshot stored = repository.load();
    const AiReviewContext context{stored.reviews().first(), stored.contents().first(),
                                  stored.sessions().first(), stored.courses().first(),
                                  stored.semesters().first()};
    const ReviewItem& shown = context.reviewItem;
    // Builds the next version of the shown item and sets the review time only for the reviewed
    // status, so each call below differs just in status and date.
    const auto updated = [&](ReviewStatus status, std::optional<QString> next) {
        return ReviewItem(shown.meta().revised(kNow), "k1", status,
                          status == ReviewStatus::reviewed ? std::optional<qint64>(kNow) : std::nullopt,
                          std::move(next));
    };
    EXPECT_EQ(stateErrorText([&] {
                  repository.saveReview(updated(ReviewStatus::reviewed, "2026-09-30"), &context);
              }),
              kAiReview);
    EXPECT_EQ(stateErrorText([&] {
                  // The status equals the stored one, so there is no change to make, and that is
                  // refused as well.
                  repository.saveReview(updated(ReviewStatus::notReviewed, std::nullopt), &context);
              }),
              kAiReview);
    EXPECT_EQ(stateErrorText([&] {
                  repository.saveReview(updated(ReviewStatus::reviewed, std::nullopt), &context);
              }),
              "<done>");
    EXPECT_EQ(db.scalar("SELECT last_reviewed_at FROM review_items WHERE id='r1'").toLongLong(), kNow);

    // A deleted review item is never written through the review write.
    EXPECT_EQ(stateErrorText([&] {
                  // No context is passed, so this is the ordinary write, and it answers with its
                  // own text. Deletion has to go through the pair.
                  repository.saveReview(ReviewItem(header("r1", 3, kNow), "k1", ReviewStatus::reviewed,
                                                   kNow, std::nullopt));
              }),
              QStringLiteral("知识点已变化，请重新打开。"));
}

TEST_F(AcademicControllerTest, KnowledgePointsPositionsEditsAndDeletion)
{
    scheduleMath();
    const QString session = liveSession("2026-09-14").id();
    for (const char* title : {"  极限  ", "导数", "积分"})
        ASSERT_TRUE(run(controller->saveContent(session, title, " 笔记 ")))
            << controller->message().value_or("").toStdString();
    QList<CourseContent> listed = controller->learningContents("c1");
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].title(), "极限");
    EXPECT_EQ(listed[0].notes(), "笔记");
    EXPECT_EQ(listed[0].position(), 0);
    EXPECT_EQ(listed[2].position(), 2);
    ASSERT_TRUE(run(controller->deleteContent(listed[2])));
    // The deleted point had position 2, and the new one gets 3: positions of deleted points are
    // not given out again.
    ASSERT_TRUE(run(controller->saveContent(session, "级数", "")));
    listed = controller->learningContents(std::nullopt, session);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.last().position(), 3);
    // Deleting the point through the controller also deleted its review item.
    EXPECT_EQ(count("SELECT count(*) FROM review_items WHERE deleted_at IS NOT NULL"), 1);

    const CourseContent first = listed.first();
    ASSERT_TRUE(run(controller->saveContent(session, "极限（改）", "", first)));
    // The copy in first is still at the revision before the edit, so a second save from it is
    // stale.
    EXPECT_FALSE(run(controller->saveContent(session, "再改", "", first)));
    EXPECT_EQ(controller->message(), QStringLiteral("知识点已变化，请重新打开编辑。"));
    // Only the point's text was edited, yet the review item moved to revision 2 because the pair
    // is written together.
    EXPECT_EQ(revisionOf("review_items", controller->reviewFor(first.id())->id()), 2);

    // The last case has notes made up of 20,001 spaces. They would be empty after trimming, so the
    // refusal shows that the limit counts the text as typed.
    const struct {
        QString title;
        QString notes;
        bool saved;
    } limits[] = {{QString(160, u'a'), "", true},
                  {QString(161, u'a'), "", false},
                  {" ", "", false},
                  {"x", QString(20001, u' '), false}};
    for (const auto& c : limits) {
        EXPECT_EQ(run(controller->saveContent(session, c.title, c.notes)), c.saved) << c.title.size();
        if (!c.saved) {
            EXPECT_EQ(controller->message(), QStringLiteral("知识点标题需为 1–160 字，备注最多 20,000 字。"));
        }
    }

    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    EXPECT_FALSE(controller->canEditLearning(session));
    EXPECT_FALSE(run(controller->saveContent(session, "新", "")));
    EXPECT_EQ(controller->message(), QStringLiteral("请先恢复课程/学期，并确认课次尚未删除。"));
    EXPECT_TRUE(controller->learningContents("c1", std::nullopt, false).isEmpty());
    // Three live points plus the accepted title of 160 characters make four. Archiving the course
    // hides them only when the last argument is false.
    EXPECT_EQ(controller->learningContents("c1").size(), 4);
}

TEST_F(AcademicControllerTest, ReviewUpdatesProgressAndDueDates)
{
    scheduleMath();
    const QString session = liveSession("2026-09-14").id();
    for (const char* title : {"甲", "乙", "丙"})
        ASSERT_TRUE(run(controller->saveContent(session, title, "")));
    EXPECT_EQ(controller->progress("c1").label(), QStringLiteral("已复习 0 / 3 · 0% · 复习中 0"));
    EXPECT_EQ(ReviewProgress().label(), QStringLiteral("尚未添加内容"));
    // One of eight is 12.5 %, which the label rounds up to 13 %.
    EXPECT_EQ(ReviewProgress({8, 1, 0}).label(), QStringLiteral("已复习 1 / 8 · 13% · 复习中 0"));

    const QList<CourseContent> points = controller->learningContents("c1");
    // Reads the item again on each call, because every save creates a new revision and an older
    // copy would be refused.
    const auto itemOf = [&](int i) { return *controller->reviewFor(points[i].id()); };
    ASSERT_TRUE(run(controller->updateReview(itemOf(0), ReviewStatus::reviewed, QString())));
    const qint64 first = *itemOf(0).lastReviewedAt();
    clock.advance(kMinute);
    // Marking a reviewed item as reviewed again renews its review time; the change to in progress
    // below leaves that time alone.
    ASSERT_TRUE(run(controller->updateReview(itemOf(0), ReviewStatus::reviewed, std::nullopt)));
    EXPECT_EQ(*itemOf(0).lastReviewedAt(), first + kMinute);
    ASSERT_TRUE(run(controller->updateReview(itemOf(0), ReviewStatus::inProgress, std::nullopt)));
    EXPECT_EQ(*itemOf(0).lastReviewedAt(), first + kMinute);
    ASSERT_TRUE(run(controller->updateReview(itemOf(1), ReviewStatus::reviewed, " 2026-09-02 ")));
    EXPECT_EQ(controller->progress("c1").label(), QStringLiteral("已复习 1 / 3 · 33% · 复习中 1"));

    EXPECT_FALSE(run(controller->updateReview(itemOf(2), ReviewStatus::reviewed, "2026-02-30")));
    EXPECT_EQ(controller->message(), QStringLiteral("下次复习日期请填写 YYYY-MM-DD，或留空。"));
    const ReviewItem stale = itemOf(1);
    // The copy is current for this save and outdated for the next one. Text of spaces alone clears
    // the date.
    ASSERT_TRUE(run(controller->updateReview(stale, ReviewStatus::reviewed, "  ")));
    EXPECT_FALSE(itemOf(1).nextReviewDate().has_value());
    EXPECT_FALSE(run(controller->updateReview(stale, ReviewStatus::inProgress, std::nullopt)));
    EXPECT_EQ(controller->message(), QStringLiteral("复习记录已变化或不可编辑，请重新打开。"));

    // Due dates follow the semester's zone: 2026-09-02 begins at 16:00 UTC the day before.
    ASSERT_TRUE(run(controller->updateReview(itemOf(2), ReviewStatus::notReviewed, "2026-09-02")));
    // kNow is 2026-09-01 00:00 UTC, so sixteen hours later it is midnight of 2026-09-02 in
    // Shanghai. One millisecond earlier, an item for that date is not due.
    const qint64 shanghaiMidnight = kNow + 16 * 60 * kMinute;
    const struct {
        qint64 now;
        std::optional<QString> date;
        bool due;
    } cases[] = {{shanghaiMidnight - 1, "2026-09-02", false},
                 {shanghaiMidnight, "2026-09-02", true},
                 {shanghaiMidnight, "2026-09-01", true},
                 {shanghaiMidnight, "2026-09-03", false}};
    for (const auto& c : cases) {
        clock.set(c.now);
        const ReviewItem item = itemOf(2);
        // A changed copy that is never saved: reviewDue judges the item it is given, so the dates
        // can vary without a write.
        const ReviewItem probe(item.meta(), item.contentId(), item.status(), item.lastReviewedAt(), c.date);
        EXPECT_EQ(controller->reviewDue(probe), c.due) << c.now << " " << c.date->toStdString();
    }
    // This item has no next review date, so it does not become due.
    EXPECT_FALSE(controller->reviewDue(itemOf(0)));
}
