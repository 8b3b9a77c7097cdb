/*
 * Feeds JSON text, as a model might send it, to the proposal parser and checks either the refusal
 * text or the fields it filled. Builders splice raw JSON fragments into a complete answer, so a
 * case can differ from a good answer by a single key, type or character. The tables go through
 * outcome(), which turns a parse into one string for runCases() to compare; tests that need the
 * parsed values call parse() directly. Local times are read in a zone handed in, Shanghai unless a
 * case names another.
 */
#include "domain/ai/ai_local_time.h"
#include "domain/ai/ai_task_proposal.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "support/fixed_device_zone.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// The refusal texts are repeated here as literals, so a change of wording in the parser fails
// these tests. Which one comes back depends on where the answer breaks: the outer object, a draft,
// a course or a batch item gives kGeneral, the inside of a query, review or knowledge request
// gives its own text, and an unreadable time gives kTime wherever it sits in a task or a task
// query.
const QString kGeneral = QStringLiteral("AI 返回的草稿格式不完整，请重新生成。");
const QString kTime = QStringLiteral("AI 日期或时间格式不完整。");
const QString kQuery = QStringLiteral("AI 查询或修改格式不完整。");
const QString kReview = QStringLiteral("AI 返回的复习方案格式不完整，请重新生成。");
const QString kKnowledge = QStringLiteral("AI 返回的知识点草稿格式不完整，请重新生成。");

const test::FixedDeviceZone& shanghai()
{
    static const test::FixedDeviceZone zone("Asia/Shanghai");
    return zone;
}

AiTaskProposal parse(const QString& json, const DeviceZone& zone = shanghai())
{
    return AiTaskProposal::fromJson(JsonValue::parse(json), zone);
}

// The refusal's text, or "accepted".
QString outcome(const QString& json, const DeviceZone& zone = shanghai())
{
    // Only FormatError counts as a refusal. Another exception type escapes and fails the running
    // test instead of passing for an expected answer.
    try {
        parse(json, zone);
        return QStringLiteral("accepted");
    } catch (const FormatError& error) {
        return error.text();
    }
}

// The arguments are raw JSON, so a string brings its own quotes and null is the bare word: "\"a\""
// yields "title":"a", and "null" would yield "title":null. That lets a case put a wrong type into
// a field.
QString task(const QString& title = QStringLiteral("\"阅读论文\""), const QString& start = QStringLiteral("null"),
             const QString& end = QStringLiteral("null"), const QString& due = QStringLiteral("null"))
{
    // One arg() call replaces the four markers in a single pass. Chained calls would also search
    // the text already inserted, so a title holding %2 would be filled by the next value.
    return QStringLiteral(R"({"title":%1,"notes":"","category":"study","start_local":%2,"end_local":%3,"due_local":%4})")
        .arg(title, start, end, due);
}

QString draft(const QString& taskObject) { return QStringLiteral(R"({"kind":"draft","message":"请核对","task":%1})").arg(taskObject); }

QString courseTask(const QString& course, const QString& taskObject = task())
{
    return QStringLiteral(R"({"kind":"course_task","message":"","task":%1,"course":%2})").arg(taskObject, course);
}

QString course(const QString& ordinal, const QString& offset = QStringLiteral("null"))
{
    return QStringLiteral(R"({"query":"线性代数","week":"next_week","ordinal":%1,"timing":"after_end","offset_minutes":%2})")
        .arg(ordinal, offset);
}

// Whether changes is empty picks the kind as well as the shape. An empty object is still two
// characters, so passing "{}" builds a task_update whose changes hold nothing, not a task_query.
QString taskQuery(const QString& query, const QString& changes = QString())
{
    if (changes.isEmpty())
        return QStringLiteral(R"({"kind":"task_query","message":"","query":%1})").arg(query);
    return QStringLiteral(R"({"kind":"task_update","message":"","query":%1,"changes":%2})").arg(query, changes);
}

QString query(const QString& text, const QString& status, const QString& field, const QString& from,
              const QString& until)
{
    return QStringLiteral(R"({"text":%1,"status":%2,"date_field":%3,"from_local":%4,"until_local":%5})")
        .arg(text, status, field, from, until);
}

const QString kPlainQuery = query("\"拿作业\"", "\"active\"", "null", "null", "null");

QString review(const QString& query, const QString& changes = QString())
{
    if (changes.isEmpty())
        return QStringLiteral(R"({"kind":"review_query","message":"","query":%1})").arg(query);
    return QStringLiteral(R"({"kind":"review_update","message":"","query":%1,"changes":%2})").arg(query, changes);
}

// extra is spliced in after the notes value, inside the knowledge object, so it has to begin with
// a comma. The markers follow the arguments, not the text: date fills %1, which comes last.
QString knowledge(const QString& date, const QString& extra = QString())
{
    return QStringLiteral(R"({"kind":"knowledge_create","message":"","knowledge":{"title":"矩阵乘法","notes":""%2},"course":{"query":"线性代数","semester":"","date":%1}})")
        .arg(date, extra);
}

// The index goes into the source, so the items differ from one another. itemExtra lands at the end
// of each item's object and needs a leading comma.
QString batch(int count, const QString& itemExtra = QString())
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items.append(QStringLiteral(R"({"source":"事项%1","task":%2,"clarification":""%3})")
                         .arg(QString::number(i), task(), itemExtra));
    return QStringLiteral(R"({"kind":"task_batch","message":"","items":[%1]})").arg(items.join(','));
}

struct Case {
    const char* name;
    QString json;
    QString expected;
};

void runCases(const std::vector<Case>& cases, const DeviceZone& zone = shanghai())
{
    for (const Case& c : cases)
        EXPECT_EQ(outcome(c.json, zone), c.expected) << c.name;
}

TEST(AiProposalParser, EveryKindWithItsExactKeySet)
{
    const QString accepted = QStringLiteral("accepted");
    // An update without changes fails on the outer keys, so it gives kGeneral and not the text of
    // its own part. For clarify, task may be missing or null, yet an empty object is refused. The
    // blank message mixes an ASCII space with an ideographic one, and both count as blank.
    runCases({
        {"draft", draft(task()), accepted},
        {"draft extra key", R"({"kind":"draft","message":"","task":)" + task() + R"(,"id":"x"})", kGeneral},
        {"draft missing task", R"({"kind":"draft","message":""})", kGeneral},
        {"task object extra key", draft(R"({"title":"a","notes":"","category":"study","start_local":null,"end_local":null,"due_local":null,"course_id":"c1"})"), kGeneral},
        {"task object missing key", draft(R"({"title":"a","notes":"","category":"study","start_local":null,"end_local":null})"), kGeneral},
        {"course_task", courseTask(course("1")), accepted},
        {"course_task extra key", courseTask(R"({"query":"a","week":"this_week","ordinal":1,"timing":"before_start","offset_minutes":null,"course_id":"c"})"), kGeneral},
        {"task_query", taskQuery(kPlainQuery), accepted},
        {"task_query with changes key", R"({"kind":"task_query","message":"","query":)" + kPlainQuery + R"(,"changes":{"status":"done"}})", kGeneral},
        {"task_update", taskQuery(kPlainQuery, R"({"status":"done"})"), accepted},
        {"task_update without changes", R"({"kind":"task_update","message":"","query":)" + kPlainQuery + "}", kGeneral},
        {"review_query", review(R"({"text":"","course":"线性代数","semester":"","status":"pending"})"), accepted},
        {"review_update", review(R"({"text":"矩阵乘法","course":"","semester":"","status":"all"})", R"({"status":"reviewed"})"), accepted},
        {"review_update without changes", R"({"kind":"review_update","message":"","query":{"text":"a","course":"","semester":"","status":"all"}})", kGeneral},
        {"knowledge_create", knowledge("null"), accepted},
        {"knowledge_create extra top key", R"({"kind":"knowledge_create","message":"","knowledge":{"title":"a","notes":""},"course":{"query":"b","semester":"","date":null},"task":null})", kGeneral},
        {"task_batch", batch(2), accepted},
        {"task_batch extra key", R"({"kind":"task_batch","message":"","items":[],"task":null})", kGeneral},
        {"clarify bare", R"({"kind":"clarify","message":"请补充具体几点截止。"})", accepted},
        {"clarify with null task", R"({"kind":"clarify","message":"请补充。","task":null})", accepted},
        {"clarify with empty task", R"({"kind":"clarify","message":"请补充。","task":{}})", kGeneral},
        {"clarify blank message", R"({"kind":"clarify","message":" 　","task":null})", kGeneral},
        {"clarify extra key", R"({"kind":"clarify","message":"请补充。","query":null})", kGeneral},
        {"unsupported", R"({"kind":"unsupported","message":"本版不支持。","task":null})", accepted},
        {"unknown kind", R"({"kind":"delete","message":"x"})", kGeneral},
        {"no kind", R"({"message":"x"})", kGeneral},
        {"kind not text", R"({"kind":1,"message":"x"})", kGeneral},
        {"no message", R"({"kind":"clarify"})", kGeneral},
        {"message not text", R"({"kind":"clarify","message":1})", kGeneral},
        {"not an object", R"(["clarify"])", kGeneral},
        {"a string", R"("draft")", kGeneral},
    });
}

TEST(AiProposalParser, KindsFillTheirOnePart)
{
    const AiTaskProposal d = parse(draft(task("\" 阅读论文 \"", "\"2026-10-01T15:00\"")));
    ASSERT_TRUE(d.draft);
    EXPECT_EQ(d.draft->title, QStringLiteral("阅读论文"));
    // The expected instant is worked out apart from the parser: 15:00 in Shanghai, eight hours
    // ahead of UTC, is 07:00 UTC on the same day.
    EXPECT_EQ(*d.draft->startLocal, QDateTime(QDate(2026, 10, 1), QTime(15, 0), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch());
    EXPECT_FALSE(d.draft->courseContext);
    EXPECT_FALSE(d.courseTask || d.query || d.review || d.knowledge || d.batch || d.unsupported);

    const AiTaskProposal clarify = parse(R"({"kind":"clarify","message":" 请补充。 "})");
    EXPECT_TRUE(clarify.isClarify());
    EXPECT_EQ(clarify.message, QStringLiteral("请补充。"));
    const AiTaskProposal unsupported = parse(R"({"kind":"unsupported","message":"不支持"})");
    EXPECT_TRUE(unsupported.unsupported);
    EXPECT_FALSE(unsupported.isClarify());

    // The status of a review filter is trimmed, so " pending " is read as pending; a task query
    // refuses " active" further down. The status to set goes into target as an enum value, apart
    // from the filter's status.
    const AiTaskProposal update = parse(review(R"({"text":"矩阵","course":"","semester":"","status":" pending "})", R"({"status":"in_progress"})"));
    ASSERT_TRUE(update.review);
    EXPECT_EQ(update.review->status, QStringLiteral("pending"));
    EXPECT_EQ(update.review->target, ReviewStatus::inProgress);
    EXPECT_FALSE(parse(review(R"({"text":"","course":"","semester":"","status":"all"})")).review->target);
}

TEST(AiProposalParser, LengthsCountAsReceivedAndTextsAreTrimmed)
{
    // One UTF-16 unit per character makes this exactly 120 long, the longest title accepted. A
    // space in front makes 121, which is refused although trimming would bring it back to 120: the
    // limit applies before the trim. The message rows show the same at 600 and 601.
    const QString title120 = QString(120, QChar(u'题'));
    runCases({
        {"title 120", draft(task('"' + title120 + '"')), "accepted"},
        {"title 121 with a leading space", draft(task("\" " + title120 + '"')), kGeneral},
        {"title of spaces", draft(task("\"   \"")), kGeneral},
        {"title of ideographic spaces", draft(task("\"\u3000\u3000\"")), kGeneral},
        {"message 600", R"({"kind":"clarify","message":")" + QString(600, QChar(u'好')) + "\"}", "accepted"},
        {"message 601 trimming to 600", R"({"kind":"clarify","message":")" + QString(600, QChar(u'好')) + " \"}", kGeneral},
        {"category unknown", draft(R"({"title":"a","notes":"","category":"homework","start_local":null,"end_local":null,"due_local":null})"), kGeneral},
        {"notes 2001", draft(R"({"title":"a","notes":")" + QString(2001, QChar('n')) + R"(","category":"study","start_local":null,"end_local":null,"due_local":null})"), kGeneral},
    });
}

TEST(AiProposalParser, DraftTimeRules)
{
    // An end needs a start and must be later: 16:00 to 16:00 is refused, 16:00 to 16:01 passes.
    // The due time is not tied to the start, so one a month earlier is accepted. A wrong order
    // gives kGeneral, a time in the wrong form kTime.
    runCases({
        {"end without start", draft(task("\"a\"", "null", "\"2026-10-01T16:00\"")), kGeneral},
        {"end equal to start", draft(task("\"a\"", "\"2026-10-01T16:00\"", "\"2026-10-01T16:00\"")), kGeneral},
        {"end after start", draft(task("\"a\"", "\"2026-10-01T16:00\"", "\"2026-10-01T16:01\"")), "accepted"},
        {"due before start", draft(task("\"a\"", "\"2026-10-01T16:00\"", "null", "\"2026-09-01T08:00\"")), "accepted"},
        {"bad time keeps its text", draft(task("\"a\"", "\"2026-10-01 16:00\"")), kTime},
    });
}

TEST(AiProposalParser, LocalTimeTexts)
{
    // The form is yyyy-MM-ddTHH:mm to the character, with ASCII digits, no seconds, no zone mark
    // and no space around it. The day must exist, and the years run from 2000 to 2100, whose first
    // and last minutes are both accepted.
    const std::vector<std::pair<const char*, bool>> texts{
        {"2026-09-30T24:00", false}, {"2026-02-30T10:00", false}, {"2026-9-30T08:00", false},
        {"2026-09-30T08:00:00", false}, {"2026-09-30 08:00", false}, {"2026-09-30T08:00Z", false},
        {"2026-09-30T08:60", false}, {"2026-13-01T08:00", false}, {"1999-12-31T23:59", false},
        {"2101-01-01T00:00", false}, {"２０２６-09-30T08:00", false}, {" 2026-09-30T08:00", false},
        {"2100-12-31T23:59", true}, {"2000-01-01T00:00", true}, {"2026-09-30T08:00", true},
    };
    for (const auto& [text, valid] : texts) {
        const JsonValue value(QString::fromUtf8(text));
        if (valid) {
            EXPECT_NO_THROW(parseAiLocalTime(&value, shanghai())) << text;
            continue;
        }
        // EXPECT_THROW would check the type alone, and a kGeneral refusal is a FormatError too, so
        // the text is compared as well.
        try {
            parseAiLocalTime(&value, shanghai());
            ADD_FAILURE() << text << " accepted";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.text(), kTime) << text;
        }
    }
    const JsonValue number(202609300800LL);
    EXPECT_THROW(parseAiLocalTime(&number, shanghai()), FormatError);
    // A default JsonValue and a null pointer both mean that no time was given. The result is then
    // empty and nothing is thrown, so a caller that needs a time has to check for it.
    const JsonValue null;
    EXPECT_FALSE(parseAiLocalTime(&null, shanghai()));
    EXPECT_FALSE(parseAiLocalTime(nullptr, shanghai()));
}

// When clocks go forward some wall times do not exist, and when they go back some happen twice.
// Both are refused, because the text carries no offset to settle which instant is meant.
TEST(AiProposalParser, SkippedAndRepeatedWallTimesAreRefused)
{
    const test::FixedDeviceZone berlin("Europe/Berlin");
    const test::FixedDeviceZone lordHowe("Australia/Lord_Howe"); // half-hour changes
    // The rows sit at the edges of each change. In Berlin the span from 02:00 up to but not
    // including 03:00 is refused on both days. On Lord Howe only half an hour is affected: 01:30
    // up to 02:00 happens twice in April, so 01:45 is refused while 01:29 and 02:00 pass. A check
    // that took the change to be a whole hour would wrongly refuse 01:29.
    const std::vector<std::tuple<const DeviceZone*, const char*, bool>> texts{
        // 2026-03-29 02:00 jumps to 03:00.
        {&berlin, "2026-03-29T01:59", true}, {&berlin, "2026-03-29T02:00", false},
        {&berlin, "2026-03-29T02:30", false}, {&berlin, "2026-03-29T03:00", true},
        // 2026-10-25 03:00 falls back to 02:00.
        {&berlin, "2026-10-25T01:59", true}, {&berlin, "2026-10-25T02:00", false},
        {&berlin, "2026-10-25T02:59", false}, {&berlin, "2026-10-25T03:00", true},
        // 2026-04-05 02:00 falls back to 01:30; 2026-10-04 02:00 jumps to 02:30.
        {&lordHowe, "2026-04-05T01:29", true}, {&lordHowe, "2026-04-05T01:45", false},
        {&lordHowe, "2026-04-05T02:00", true}, {&lordHowe, "2026-10-04T02:15", false},
        {&lordHowe, "2026-10-04T02:30", true},
    };
    for (const auto& [zone, text, valid] : texts) {
        const JsonValue value(QString::fromUtf8(text));
        if (valid)
            EXPECT_NO_THROW(parseAiLocalTime(&value, *zone)) << text;
        else
            EXPECT_THROW(parseAiLocalTime(&value, *zone), FormatError) << text;
    }
    // In a task, a skipped hour gives the time text.
    EXPECT_EQ(outcome(draft(task("\"a\"", "\"2026-03-29T02:30\"")), berlin), kTime);
}

TEST(AiProposalParser, CourseTaskCourseObject)
{
    // ordinal is an integer from 1 to 20 or "last", and offset_minutes an integer from 0 to 10080,
    // which is seven days of 1440 minutes. The way a number is written counts: 1.0, 30.0 and 3e1
    // are whole in value and still refused. The task may hold no times, but they are read all the
    // same, so an unreadable one gives kTime and a readable one kGeneral.
    runCases({
        {"ordinal 0", courseTask(course("0")), kGeneral},
        {"ordinal 21", courseTask(course("21")), kGeneral},
        {"ordinal first", courseTask(course("\"first\"")), kGeneral},
        {"ordinal 1.0", courseTask(course("1.0")), kGeneral},
        {"ordinal text 1", courseTask(course("\"1\"")), kGeneral},
        {"ordinal 20", courseTask(course("20")), "accepted"},
        {"offset 10080", courseTask(course("\"last\"", "10080")), "accepted"},
        {"offset 10081", courseTask(course("\"last\"", "10081")), kGeneral},
        {"offset -1", courseTask(course("\"last\"", "-1")), kGeneral},
        {"offset 30.0", courseTask(course("\"last\"", "30.0")), kGeneral},
        {"offset 3e1", courseTask(course("\"last\"", "3e1")), kGeneral},
        {"a time in the task", courseTask(course("1"), task("\"a\"", "null", "null", "\"2026-10-01T08:00\"")), kGeneral},
        {"a bad time in the task", courseTask(course("1"), task("\"a\"", "\"tomorrow\"")), kTime},
        {"week unknown", courseTask(R"({"query":"a","week":"last_week","ordinal":1,"timing":"after_end","offset_minutes":null})"), kGeneral},
        {"timing unknown", courseTask(R"({"query":"a","week":"this_week","ordinal":1,"timing":"during","offset_minutes":null})"), kGeneral},
        {"empty query", courseTask(R"({"query":" ","week":"this_week","ordinal":1,"timing":"after_end","offset_minutes":null})"), kGeneral},
    });
    const AiTaskProposal last = parse(courseTask(course("\"last\"")));
    ASSERT_TRUE(last.courseTask);
    EXPECT_FALSE(last.courseTask->ordinal);
    EXPECT_FALSE(last.courseTask->offsetMinutes);
    EXPECT_EQ(last.courseTask->ordinalLabel(), QStringLiteral("最后一次"));
    EXPECT_EQ(last.courseTask->timing, AiCourseTiming::afterEnd);
    EXPECT_EQ(parse(courseTask(course("2", "0"))).courseTask->ordinalLabel(), QStringLiteral("第 2 次"));
    // Zero is a real offset and differs from null: here the field holds 0, where the "last" answer
    // above left it empty.
    EXPECT_EQ(parse(courseTask(course("2", "0"))).courseTask->offsetMinutes, 0);
}

TEST(AiProposalParser, TaskQueriesAndUpdates)
{
    const QString from = QStringLiteral("\"2026-09-28T00:00\"");
    const QString until = QStringLiteral("\"2026-10-05T00:00\"");
    // A null date_field allows no bound, "any" needs at least one, and until must be later than
    // from. The words for filtering and for setting a status differ, so active can be searched for
    // but not set. An update needs a query text and at least one change under a known key, which
    // keeps out course_id and the stored name due_at. A bad time in a bound or a change gives
    // kTime instead of kQuery.
    runCases({
        {"any with no bounds", taskQuery(query("\"\"", "\"active\"", "\"any\"", "null", "null")), kQuery},
        {"null field with a bound", taskQuery(query("\"\"", "\"active\"", "null", from, "null")), kQuery},
        {"until equal to from", taskQuery(query("\"\"", "\"active\"", "\"due\"", from, from)), kQuery},
        {"until after from", taskQuery(query("\"\"", "\"active\"", "\"due\"", from, until)), "accepted"},
        {"one bound", taskQuery(query("\"\"", "\"all\"", "\"start\"", "null", until)), "accepted"},
        {"status with a space", taskQuery(query("\"\"", "\" active\"", "null", "null", "null")), kQuery},
        {"field unknown", taskQuery(query("\"\"", "\"all\"", "\"end\"", from, "null")), kQuery},
        {"bad bound", taskQuery(query("\"\"", "\"all\"", "\"due\"", "\"2026-09-28\"", "null")), kTime},
        {"text 121", taskQuery(query('"' + QString(121, 'x') + '"', "\"all\"", "null", "null", "null")), kQuery},
        {"query extra key", taskQuery(R"({"text":"","status":"all","date_field":null,"from_local":null,"until_local":null,"id":"t1"})"), kQuery},
        {"update with empty text", taskQuery(query("\"\"", "\"all\"", "null", "null", "null"), R"({"status":"done"})"), kQuery},
        {"changes empty", taskQuery(kPlainQuery, "{}"), kQuery},
        {"changes status active", taskQuery(kPlainQuery, R"({"status":"active"})"), kQuery},
        {"changes category", taskQuery(kPlainQuery, R"({"category":"club"})"), kQuery},
        {"changes course id", taskQuery(kPlainQuery, R"({"course_id":"c-other"})"), kQuery},
        {"changes due_at", taskQuery(kPlainQuery, R"({"due_at":1})"), kQuery},
        {"changes empty title", taskQuery(kPlainQuery, R"({"title":" "})"), kQuery},
        {"changes bad time", taskQuery(kPlainQuery, R"({"due_local":"2026-10-01T25:00"})"), kTime},
        {"changes not an object", taskQuery(kPlainQuery, R"([{"status":"done"}])"), kQuery},
    });

    // A null time in changes asks for the time to be cleared, which is not the same as leaving the
    // key out. The parser keeps the key, renamed from due_local to due_at, with an invalid value,
    // so the key list has to be checked too.
    const AiTaskProposal cleared = parse(taskQuery(kPlainQuery, R"({"due_local":null})"));
    ASSERT_TRUE(cleared.query && cleared.query->changes);
    EXPECT_EQ(cleared.query->changes->keys(), QStringList{QStringLiteral("due_at")});
    EXPECT_FALSE(cleared.query->changes->value(QStringLiteral("due_at")).isValid());

    const AiTaskProposal ordered = parse(taskQuery(kPlainQuery, R"({"notes":" 带上 ","title":"新标题","start_local":"2026-10-01T17:00"})"));
    // The keys keep the order they had in the JSON. A map sorted by key would give notes,
    // start_at, title and fail here.
    EXPECT_EQ(ordered.query->changes->keys(),
              (QStringList{QStringLiteral("notes"), QStringLiteral("title"), QStringLiteral("start_at")}));
    EXPECT_EQ(ordered.query->changes->value(QStringLiteral("notes")).toString(), QStringLiteral("带上"));
    EXPECT_EQ(ordered.query->changes->value(QStringLiteral("start_at")).toLongLong(),
              QDateTime(QDate(2026, 10, 1), QTime(17, 0), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch());
    EXPECT_FALSE(parse(taskQuery(kPlainQuery)).query->changes);
}

TEST(AiProposalParser, ReviewRequests)
{
    // changes takes status and nothing else, and pending works as a filter but not as a target. An
    // update needs a text that is not blank, a search does not. In the row named status 31, "all"
    // and 28 spaces make 31 characters, refused on the length as received although they would trim
    // to "all".
    runCases({
        {"second changes key", review(R"({"text":"a","course":"","semester":"","status":"all"})", R"({"status":"reviewed","next_review_date":"2026-10-01"})"), kReview},
        {"update with empty text", review(R"({"text":" ","course":"","semester":"","status":"all"})", R"({"status":"reviewed"})"), kReview},
        {"query with empty text", review(R"({"text":"","course":"","semester":"","status":"all"})"), "accepted"},
        {"status unknown", review(R"({"text":"","course":"","semester":"","status":"done"})"), kReview},
        {"target unknown", review(R"({"text":"a","course":"","semester":"","status":"all"})", R"({"status":"pending"})"), kReview},
        {"target with spaces", review(R"({"text":"a","course":"","semester":"","status":"all"})", R"({"status":" reviewed"})"), kReview},
        {"status 31", review(R"({"text":"","course":"","semester":"","status":"all)" + QString(28, ' ') + "\"}"), kReview},
        {"course not text", review(R"({"text":"","course":null,"semester":"","status":"all"})"), kReview},
    });
}

TEST(AiProposalParser, KnowledgeRequests)
{
    runCases({
        {"date 2026-02-30", knowledge("\"2026-02-30\""), kKnowledge},
        {"date 2099-1-01", knowledge("\"2099-1-01\""), kKnowledge},
        {"date 1999-12-31", knowledge("\"1999-12-31\""), kKnowledge},
        {"date with time", knowledge("\"2026-10-08T00:00\""), kKnowledge},
        {"date valid", knowledge("\"2026-10-08\""), "accepted"},
        {"knowledge extra key", knowledge("null", R"(,"review_status":"reviewed")"), kKnowledge},
    });
    // 2028 is a leap year, so 29 February exists. The date stays text and is not turned into an
    // instant, so no zone can shift it.
    const AiTaskProposal p = parse(knowledge("\"2028-02-29\""));
    ASSERT_TRUE(p.knowledge);
    EXPECT_EQ(p.knowledge->date, QStringLiteral("2028-02-29"));
    EXPECT_FALSE(parse(knowledge("null")).knowledge->date);
    EXPECT_TRUE(AiKnowledgeRequest::validDate(QStringLiteral("2100-12-31")));
    EXPECT_FALSE(AiKnowledgeRequest::validDate(QStringLiteral("2101-01-01")));
}

TEST(AiProposalParser, Batches)
{
    // One bad item refuses the whole batch: in the bad time row the second item is good and the
    // answer still fails. The count must lie between 2 and 10.
    runCases({
        {"one item", batch(1), kGeneral},
        {"eleven items", batch(11), kGeneral},
        {"ten items", batch(10), "accepted"},
        {"item extra key", batch(2, R"(,"id":"x")"), kGeneral},
        {"source blank", R"({"kind":"task_batch","message":"","items":[{"source":" ","task":)" + task() + R"(,"clarification":""},{"source":"b","task":)" + task() + R"(,"clarification":""}]})", kGeneral},
        {"item bad time", R"({"kind":"task_batch","message":"","items":[{"source":"a","task":)" + task("\"a\"", "\"x\"") + R"(,"clarification":""},{"source":"b","task":)" + task() + R"(,"clarification":""}]})", kTime},
        {"items not an array", R"({"kind":"task_batch","message":"","items":{}})", kGeneral},
    });
    const AiTaskProposal p = parse(R"({"kind":"task_batch","message":"","items":[{"source":"明天下午3点阅读论文","task":)" + task() + R"(,"clarification":""},{"source":" 明天交报告 ","task":)" + task("\"交报告\"") + R"(,"clarification":"几点？"}]})");
    ASSERT_TRUE(p.batch);
    ASSERT_EQ(p.batch->items.size(), 2);
    EXPECT_EQ(p.batch->items[1].source, QStringLiteral("明天交报告"));
    EXPECT_EQ(p.batch->items[1].clarification, QStringLiteral("几点？"));
    EXPECT_TRUE(p.batch->hasValidSources(QStringLiteral("明天下午3点阅读论文；明天交报告")));
    // The replace puts a space inside 阅读, so the first source no longer occurs in the input. The
    // second still does, which shows that one missing source is enough to fail.
    EXPECT_FALSE(p.batch->hasValidSources(QStringLiteral("明天下午3点阅读论文,明天交报告x").replace(QStringLiteral("阅读"), QStringLiteral("阅 读"))));
    AiTaskBatch comma;
    // A full-width comma does not match an ASCII one, so widths are not folded. The last check
    // finds the source in the middle of a longer text, so it may start and end anywhere. With one
    // item the check still passes: the count limit belongs to the parser.
    comma.items = {AiBatchItem{QStringLiteral("一，二"), {}, {}}};
    EXPECT_FALSE(comma.hasValidSources(QStringLiteral("一,二")));
    EXPECT_TRUE(comma.hasValidSources(QStringLiteral("零一，二三")));
}

// The answers a model may send that must never get through.
TEST(AiProposalParser, BadInput)
{
    // A parser that recursed once per open bracket, with no limit, could run out of stack on ten
    // thousand of them. The refusal has to arrive as an ordinary FormatError.
    QString deep;
    for (int i = 0; i < 10'000; ++i)
        deep += '[';
    EXPECT_THROW(JsonValue::parse(deep), FormatError);
    EXPECT_THROW(JsonValue::parse(QStringLiteral("好的，已为你创建任务。")), FormatError);
    // The control characters are written as JSON escapes and become real characters only when the
    // JSON is read, so the check has to look at the decoded value. Line feed, carriage return and
    // tab are let through in notes. The two id rows are refused for their extra key.
    runCases({
        {"control character in title", draft(task("\"阅读\\u0000论文\"")), kGeneral},
        {"escape character in notes", draft(R"({"title":"a","notes":"\u001b[31m","category":"study","start_local":null,"end_local":null,"due_local":null})"), kGeneral},
        {"control character in message", R"({"kind":"clarify","message":"请\u0007补充"})", kGeneral},
        {"line breaks in notes", draft(R"({"title":"a","notes":"一\n二\r\n\t三","category":"study","start_local":null,"end_local":null,"due_local":null})"), "accepted"},
        {"a task id", R"({"kind":"draft","message":"","task_id":"t-1","task":)" + task() + "}", kGeneral},
        {"a course id", courseTask(R"({"query":"a","week":"this_week","ordinal":1,"timing":"before_start","offset_minutes":null,"course_id":"other-space"})"), kGeneral},
    });
    // Markup is kept as the plain text it is.
    const AiTaskProposal markup = parse(draft(task(R"("<b>阅读</b><img src=x onerror=alert(1)>")")));
    // Nothing is escaped or stripped, so whoever displays a title has to show it as plain text.
    EXPECT_EQ(markup.draft->title, QStringLiteral("<b>阅读</b><img src=x onerror=alert(1)>"));
}

} // namespace
