/*
 * Tests two checks of a knowledge context: whether its session, course and semester can be used by
 * a given user, and whether a new knowledge point with its review item may be created from them.
 * The helpers build a set of records that passes. Each refusal then changes one thing in that set,
 * so a failing line points at the one condition that was lost.
 */
#include "domain/ai/ai_learning_context.h"
#include "support/academic/academic_builders.h"

#include <gtest/gtest.h>

using namespace velorin;
using namespace velorin::test;

namespace {

// The session is fixed to s1 of course c1; cases vary the course or semester by argument and
// replace the session afterwards.
AiKnowledgeContext context(Course c = course("c1", "MATH201", "线性代数"), Semester s = term())
{
    return {manualSession("s1", "c1", 1), std::move(c), std::move(s)};
}

ReviewItem reviewOf(ReviewStatus status, std::optional<qint64> last = std::nullopt,
                    std::optional<QString> next = std::nullopt, qint64 revision = 1)
{
    return ReviewItem(header("r1", revision), QStringLiteral("k1"), status, last, std::move(next));
}

TEST(AiKnowledgeEvidence, AvailableOnlyForLinkedLiveRecordsOfTheOwner)
{
    EXPECT_TRUE(context().available(kUser));
    EXPECT_FALSE(context().available(kOtherUser));
    EXPECT_FALSE(context().available(std::nullopt));
    EXPECT_FALSE(context(course("c1", "MATH201", "线性代数", "sem-1", 1, 5)).available(kUser));
    EXPECT_FALSE(context(course("c1", "MATH201", "线性代数", "sem-1", 1, std::nullopt, 7)).available(kUser));
    // The course names a different semester from the one supplied, so the link is broken although
    // neither record is marked deleted.
    EXPECT_FALSE(context(course("c1", "MATH201", "线性代数", "sem-2")).available(kUser));
    EXPECT_FALSE(context(course("c1", "MATH201", "线性代数"), term("sem-1", 1, "2026-09-14", "2027-01-10", 16,
                                                                   "Asia/Shanghai", 5))
                     .available(kUser));
    AiKnowledgeContext deletedSession = context();
    deletedSession.session = manualSession("s1", "c1", 1, 9);
    EXPECT_FALSE(deletedSession.available(kUser));
}

// Only a fresh knowledge point with an untouched, not yet reviewed item may be created.
TEST(AiKnowledgeEvidence, CreationNeedsAFreshPair)
{
    const AiKnowledgeContext c = context();
    const CourseContent content = knowledgePoint("k1", "s1");
    EXPECT_TRUE(c.allowsCreation(content, reviewOf(ReviewStatus::notReviewed)));
    EXPECT_FALSE(c.allowsCreation(content, reviewOf(ReviewStatus::inProgress)));
    EXPECT_FALSE(c.allowsCreation(content, reviewOf(ReviewStatus::reviewed)));
    EXPECT_FALSE(c.allowsCreation(content, reviewOf(ReviewStatus::notReviewed, 5)));
    EXPECT_FALSE(c.allowsCreation(content, reviewOf(ReviewStatus::notReviewed, std::nullopt, QStringLiteral("2026-10-01"))));
    // Revision 2 alone is enough to refuse, even with the status and both dates untouched.
    EXPECT_FALSE(c.allowsCreation(content, reviewOf(ReviewStatus::notReviewed, std::nullopt, std::nullopt, 2)));
    EXPECT_FALSE(c.allowsCreation(knowledgePoint("k1", "s2"), reviewOf(ReviewStatus::notReviewed)));
}

} // namespace
