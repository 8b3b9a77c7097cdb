/*
 * Checks how academic and assignment records are read from a stored row and written back. Most
 * tests hand a valid row, a reader and a list of faults to expectRefusals, which first demands an
 * unchanged round trip and then an error for each fault applied on its own. Rows are built by
 * withHeader from the shared header columns plus a record's own, so the header faults can be tried
 * against those records too. The remaining checks look at what a record derives from its row, such
 * as a session's effective times, and at how lists and JSON are spelled when written.
 */
#include "models/academic/academic_snapshot.h"
#include "models/tasks/assignment_instance.h"
#include "models/tasks/assignment_template.h"
#include "models/tasks/velo_task.h"
#include "platform/errors.h"
#include "support/read_by_column.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velorin;

namespace {

using Reader = std::function<RowMap(const RowMap&)>;

// A change that must make a read fail: a key set to a bad value, or removed.
struct Breakage {
    const char* key;
    QVariant value;
    // When set, the value is ignored and the key itself goes. Null and absent are separate faults:
    // a null deleted_at is a live record, while a row without the key is refused.
    bool remove = false;
};

// An invalid variant, the row's form of a database null. It has to stay above kHeaderBreakages,
// which copies it during start-up, since objects in one source file are initialised in the order
// they are defined.
const QVariant kNull;
const Breakage kMissing{"", QVariant(), true};

RowMap header(std::optional<qint64> deletedAt = std::nullopt)
{
    // The explicit qint64 and QString wrappers fix each variant's type, which the readers judge
    // strictly: a revision of QString("2") is refused although it looks like a number. An unset
    // deletedAt still writes its key, holding null, because the key must be present.
    return RowMap{{"id", QString("rec-1")},     {"created_at", qint64(1'700'000'000'000)},
                  {"updated_at", qint64(1'700'000'100'000)}, {"revision", qint64(3)},
                  {"user_id", QString("user-1")},
                  {"deleted_at", deletedAt ? QVariant(*deletedAt) : QVariant()}};
}

RowMap withHeader(std::initializer_list<RowMap::Entry> own, std::optional<qint64> deletedAt = std::nullopt)
{
    RowMap row = header(deletedAt);
    // Own columns go in after the header, so an entry that reuses a header key would replace the
    // header's value.
    for (const auto& [key, value] : own)
        row.insert(key, value);
    return row;
}

// The refusals every header shares.
const Breakage kHeaderBreakages[] = {
    {"id", kNull},
    {"id", qint64(5)},
    {"created_at", QString("1700000000000")},
    {"created_at", 1.5},
    {"updated_at", kNull},
    {"updated_at", qint64(8'640'000'000'000'001)},
    {"created_at", qint64(-8'640'000'000'000'001)},
    {"revision", kNull},
    {"revision", QString("2")},
    {"user_id", qint64(1)},
    {"deleted_at", QString("now")},
    {"deleted_at", qint64(8'640'000'000'000'001)},
    {"revision", QVariant(), true},
    {"deleted_at", QVariant(), true},
};

template <typename Error = FormatError>
void expectRefusals(const char* record, const RowMap& valid, const Reader& read,
                    std::initializer_list<Breakage> own, bool withHeaderCases = true)
{
    // The unbroken row has to pass first. Otherwise a refusal below could come from a mistake in
    // the row itself rather than from the fault under test.
    EXPECT_EQ(read(valid), valid) << record << ": round trip";
    std::vector<Breakage> all(own);
    if (withHeaderCases)
        all.insert(all.end(), std::begin(kHeaderBreakages), std::end(kHeaderBreakages));
    for (const Breakage& breakage : all) {
        // Each fault starts from a fresh copy of the valid row; reusing one row would pile faults
        // up and let an earlier one hide that a later one is accepted.
        RowMap row = valid;
        // Both branches need a key the record really reads. Removing or changing a column it
        // ignores leaves the row readable, and the expected error would not come.
        if (breakage.remove)
            row.remove(breakage.key);
        else
            row.insert(breakage.key, breakage.value);
        EXPECT_THROW(read(row), Error)
            << record << ": " << breakage.key << " = " << breakage.value.toString().toStdString()
            << (breakage.remove ? " (removed)" : "");
    }
}

template <typename T>
Reader reader()
{
    // One function serves both checks: the round trip compares its result with the input, and a
    // refusal is an exception leaving it. The target type is named by the caller, as in
    // reader<Course>().
    return [](const RowMap& row) { return T::fromMap(row).toMap(); };
}

} // namespace

TEST(RecordMetaTest, ReadsWritesAndRevises)
{
    expectRefusals("RecordMeta", header(), reader<RecordMeta>(), {});
    expectRefusals("RecordMeta deleted", header(1'700'000'200'000), reader<RecordMeta>(), {});
    // A record without a user is legal, so user_id may be null even though a number in its place
    // is refused.
    RowMap offline = header();
    offline.insert("user_id", QVariant());
    EXPECT_EQ(RecordMeta::fromMap(offline).toMap(), offline);
    // The list comparison also pins the order of the columns, which is the order they are written
    // in and not the alphabetical one.
    EXPECT_EQ(RecordMeta::fromMap(header()).toMap().keys(),
              QStringList({"id", "created_at", "updated_at", "revision", "user_id", "deleted_at"}));

    const RecordMeta live = RecordMeta::fromMap(header());
    EXPECT_TRUE(live.isLive());
    // Revising raises the revision by one, here from 3 to 4, and replaces the update time; id,
    // creation time and user carry over. The new time is taken as given: 9'000 is far earlier than
    // the stored 1'700'000'100'000 and is still accepted.
    const RecordMeta next = live.revised(9'000);
    EXPECT_EQ(next.id(), "rec-1");
    EXPECT_EQ(next.createdAt(), 1'700'000'000'000);
    EXPECT_EQ(next.updatedAt(), 9'000);
    EXPECT_EQ(next.revision(), 4);
    EXPECT_EQ(next.userId(), QString("user-1"));
    // Revising a deleted record must not bring it back: the mark of 50 survives and the record
    // stays not live.
    const RecordMeta gone = RecordMeta::fromMap(header(50)).revised(60);
    EXPECT_EQ(gone.deletedAt(), 50);
    EXPECT_FALSE(gone.isLive());
    // Times are whole ms; instants before 1970 stay negative.
    RowMap early = header();
    early.insert("created_at", qint64(-1));
    EXPECT_EQ(RecordMeta::fromMap(early).createdAt(), -1);
}

TEST(SemesterRecordsTest, RoundTripAndRefusals)
{
    // Types are matched exactly, with no conversion between numbers: 16.0 is refused as a week
    // count although it equals 16, and a date given as the number 20260914 is refused as well.
    expectRefusals("Semester",
                   withHeader({{"name", QString("2026 秋")}, {"start_date", QString("2026-09-14")},
                               {"end_date", QString("2027-01-10")}, {"week1_monday", QString("2026-09-14")},
                               {"week_count", qint64(16)}, {"timezone", QString("Asia/Shanghai")},
                               {"archived_at", kNull}}),
                   reader<Semester>(),
                   {{"name", kNull}, {"week_count", QString("16")}, {"week_count", 16.0},
                    {"timezone", kNull}, {"archived_at", QString("x")}, {"start_date", qint64(20260914)},
                    {"archived_at", QVariant(), true}});
    // Also covers the set form of archived_at, which is null in the row above.
    const RowMap archived =
        withHeader({{"name", QString("x")}, {"start_date", QString("a")}, {"end_date", QString("b")},
                    {"week1_monday", QString("c")}, {"week_count", qint64(99)},
                    {"timezone", QString("Nowhere")}, {"archived_at", qint64(5)}});
    EXPECT_EQ(Semester::fromMap(archived).toMap(), archived); // records never judge their values

    expectRefusals("SemesterPeriod",
                   withHeader({{"semester_id", QString("sem-1")}, {"period_number", qint64(1)},
                               {"start_time", QString("08:00")}, {"end_time", QString("08:45")}}),
                   reader<SemesterPeriod>(),
                   {{"period_number", QString("1")}, {"start_time", kNull}, {"semester_id", kNull},
                    {"end_time", QVariant(), true}});

    expectRefusals("Course",
                   withHeader({{"semester_id", QString("sem-1")}, {"code", QString("MA101")},
                               {"name", QString("高等数学")}, {"teacher", QString()},
                               {"color", QString("#3366cc")}, {"archived_at", kNull}}),
                   reader<Course>(),
                   {{"teacher", kNull}, {"code", kNull}, {"color", qint64(3)}, {"archived_at", 2.0}});
    const Course course = Course::fromMap(
        withHeader({{"semester_id", QString("sem-1")}, {"code", QString("MA101")}, {"name", QString("n")},
                    {"teacher", QString("")}, {"color", QString("#000000")}, {"archived_at", kNull}}));
    // An empty teacher has to come back as a valid, empty text. If it turned into null on writing,
    // the next read would fail, since a null teacher is among the refusals above.
    EXPECT_TRUE(course.toMap().value("teacher").isValid());
    EXPECT_EQ(course.toMap().value("teacher").toString(), "");

    expectRefusals("CoursePage",
                   withHeader({{"course_id", QString("course-1")}, {"body_markdown", QString("")}}),
                   reader<CoursePage>(), {{"body_markdown", kNull}, {"course_id", QVariant(), true}});
}

TEST(TimetableRecordsTest, RoundTripAndRefusals)
{
    const RowMap ruleRow =
        withHeader({{"course_id", QString("course-1")}, {"rule_key", QString("k1")}, {"weekday", qint64(1)},
                    {"start_period", qint64(1)}, {"end_period", qint64(2)},
                    {"session_type", QString("lecture")}, {"location", QString("A101")},
                    {"enabled", qint64(1)}});
    // The weeks come in as a second argument and toMap leaves them out, so the round trip holds
    // for the row alone. Type names are case-sensitive: "Lecture" is refused while "lecture" is
    // read.
    expectRefusals("CourseRule", ruleRow,
                   [](const RowMap& row) { return CourseRule::fromMap(row, {3, 1, 2}).toMap(); },
                   {{"session_type", QString("seminar")}, {"session_type", QString("Lecture")},
                    {"weekday", QString("1")}, {"location", kNull}, {"enabled", kNull}});
    // A number other than 1 reads as disabled and is written back as 0, so this row does not round
    // trip and is checked apart from the helper. Null, by contrast, is refused for a rule.
    RowMap disabled = ruleRow;
    disabled.insert("enabled", qint64(2));
    const CourseRule rule = CourseRule::fromMap(disabled, {3, 1, 3, 2});
    EXPECT_FALSE(rule.enabled());
    EXPECT_EQ(rule.toMap().value("enabled"), QVariant(qint64(0)));
    // A repeated week is dropped at its second appearance and the rest keep the order given: 3, 1,
    // 3, 2 becomes 3, 1, 2, not a sorted list.
    EXPECT_EQ(rule.weeks(), QList<qint64>({3, 1, 2}));

    const RowMap dayRow =
        withHeader({{"semester_id", QString("sem-1")}, {"actual_date", QString("2026-10-10")},
                    {"effect", QString("use_day")}, {"source_date", QString("2026-10-08")},
                    {"teaching_week_override", kNull}, {"label", QString("调休")}, {"notes", QString()}});
    expectRefusals("CalendarException", dayRow, reader<CalendarException>(),
                   {{"teaching_week_override", QString("3")}, {"source_date", qint64(1)},
                    {"label", kNull}, {"notes", QVariant(), true}});
    // An unknown effect is reported as StateError, so these cases cannot join the list above,
    // which expects FormatError. The enumerator's own spelling, noClass, is refused too; the
    // stored form is no_class.
    for (const char* effect : {"noClass", "", "NOTICE"}) {
        RowMap row = dayRow;
        row.insert("effect", QString(effect));
        EXPECT_THROW(CalendarException::fromMap(row), StateError) << effect;
    }
    EXPECT_EQ(readCalendarEffect("no_class"), CalendarEffect::noClass);

    const RowMap sessionRow =
        withHeader({{"course_id", QString("course-1")}, {"rule_id", QString("rule-1")},
                    {"origin_date", QString("2026-09-14")}, {"source_week", qint64(1)},
                    {"lesson_index", qint64(2)}, {"base_start_at", qint64(1'789'344'000'000)},
                    {"base_end_at", qint64(1'789'349'700'000)}, {"base_location", QString("A101")},
                    {"base_type", QString("lab")}, {"base_status", QString("active")},
                    {"base_rule_revision", qint64(4)}, {"calendar_fingerprint", QString("abc")},
                    {"override_patch", QString(R"({"status":"cancelled","location":"B2"})")}});
    // Read from a row map, and by column as the sessions of a term are loaded.
    for (const Reader& read : {reader<CourseSession>(), Reader([](const RowMap& row) {
             return test::readByColumn(row, [](const Statement& query) { return CourseSession::fromRow(query).toMap(); });
         })}) {
        // Both ways of reading get the same cases, so loading by column must be as strict as
        // loading from a map. The patch has to be a JSON object without repeated keys: an array,
        // broken JSON, a key given twice and a null column are each refused.
        expectRefusals("CourseSession", sessionRow, read,
                       {{"override_patch", QString("[]")}, {"override_patch", QString("{")},
                        {"override_patch", QString(R"({"a":1,"a":2})")}, {"override_patch", kNull},
                        {"base_type", QString("practical")}, {"lesson_index", kNull},
                        {"source_week", QString("1")}, {"base_start_at", QString("0")},
                        {"base_end_at", QByteArray("0")}});
    }
}

// A session keeps its base values and its patch side by side. The readings start, end, location
// and status prefer the patch and fall back to the base, while toMap writes the two separately.
TEST(TimetableRecordsTest, SessionReadingsFollowThePatch)
{
    auto make = [](const char* patch, const char* baseStatus = "active",
                   std::optional<qint64> deletedAt = std::nullopt, std::optional<QString> ruleId = QString("r"),
                   std::optional<qint64> week = 12) {
        // Both optionals turn into null columns when unset, the form a session without a rule or a
        // source week has in a row.
        RowMap row = withHeader({{"course_id", QString("c")}, {"rule_id", ruleId ? QVariant(*ruleId) : QVariant()},
                                 {"origin_date", QString("2026-09-14")}, {"source_week", week ? QVariant(*week) : QVariant()},
                                 {"lesson_index", qint64(3)}, {"base_start_at", qint64(100)},
                                 {"base_end_at", qint64(200)}, {"base_location", QString("A101")},
                                 {"base_type", QString("lecture")}, {"base_status", QString(baseStatus)},
                                 {"base_rule_revision", qint64(1)}, {"calendar_fingerprint", QString("f")},
                                 {"override_patch", QString(patch)}},
                                deletedAt);
        return CourseSession::fromMap(row);
    };
    const CourseSession plain = make("{}");
    EXPECT_EQ(plain.start(), 100);
    EXPECT_EQ(plain.end(), 200);
    EXPECT_EQ(plain.location(), "A101");
    EXPECT_EQ(plain.status(), "active");
    EXPECT_TRUE(plain.active());
    EXPECT_EQ(plain.toMap().value("override_patch").toString(), "{}");
    // The reference joins source week 12 and lesson index 3.
    EXPECT_EQ(plain.reference(), "W12L3");

    const CourseSession patched = make(R"({"end_at":250,"start_at":150,"location":null})");
    // The patch moves the times from 100 and 200 to 150 and 250. Its null location counts as no
    // override, so the base room is read, yet the null and the key order must survive being
    // written out again.
    EXPECT_EQ(patched.start(), 150);
    EXPECT_EQ(patched.end(), 250);
    EXPECT_EQ(patched.location(), "A101");
    EXPECT_EQ(patched.toMap().value("override_patch").toString(),
              R"({"end_at":250,"start_at":150,"location":null})");

    // The patched status wins over the base status in the first case. In the last one the status
    // is still active, but the deletion mark alone makes the session inactive.
    EXPECT_TRUE(make(R"({"status":"active"})", "cancelled").active());
    EXPECT_FALSE(make("{}", "cancelled").active());
    EXPECT_FALSE(make("{}", "active", 5).active());
    // With neither rule nor source week the reference has no week part and is S followed by the
    // lesson index.
    EXPECT_EQ(make("{}", "active", std::nullopt, std::nullopt, std::nullopt).reference(), "S3");

    // Patching returns a new session with its header revised (revision 3 becomes 4) and leaves the
    // base location as it was, so the planned room can still be read beside the changed one.
    const CourseSession edited = plain.withPatch({{"location", "B2"}}, 9'999);
    EXPECT_EQ(edited.meta().revision(), 4);
    EXPECT_EQ(edited.meta().updatedAt(), 9'999);
    EXPECT_EQ(edited.location(), "B2");
    EXPECT_EQ(edited.baseLocation(), "A101");
}

TEST(LearningRecordsTest, RoundTripAndRefusals)
{
    expectRefusals("CourseContent",
                   withHeader({{"session_id", QString("s-1")}, {"title", QString("极限")},
                               {"notes", QString()}, {"position", qint64(0)}}),
                   reader<CourseContent>(),
                   {{"position", QString("0")}, {"position", 1.0}, {"title", kNull},
                    {"session_id", QVariant(), true}});

    const RowMap reviewRow =
        withHeader({{"content_id", QString("c-1")}, {"status", QString("not_reviewed")},
                    {"last_reviewed_at", kNull}, {"next_review_date", kNull}});
    // Statuses are read by their stored spelling, so the enumerator-like notReviewed is refused.
    // Both review dates may be null, but their keys must be there.
    expectRefusals("ReviewItem", reviewRow, reader<ReviewItem>(),
                   {{"status", QString("notReviewed")}, {"status", kNull},
                    {"last_reviewed_at", QString("x")}, {"next_review_date", qint64(1)},
                    {"next_review_date", QVariant(), true}});
    const ReviewItem item = ReviewItem::fromMap(reviewRow);
    // Null columns become empty optionals, not 0 or an empty text that could pass for a real time
    // or date.
    EXPECT_EQ(item.lastReviewedAt(), std::nullopt);
    EXPECT_EQ(item.nextReviewDate(), std::nullopt);
    RowMap reviewed = reviewRow;
    reviewed.insert("status", QString("reviewed"));
    reviewed.insert("last_reviewed_at", qint64(77));
    reviewed.insert("next_review_date", QString("2026-10-01"));
    EXPECT_EQ(ReviewItem::fromMap(reviewed).toMap(), reviewed);

    const RowMap examRow =
        withHeader({{"course_id", QString("course-1")}, {"title", QString("期末")},
                    {"exam_type", QString("final")}, {"start_at", qint64(1000)},
                    {"end_at", qint64(2000)}, {"location", QString("")}, {"notes", QString("")}});
    // The stored word is final, although the enumerator is finalExam; neither the enumerator's
    // name nor the plain word exam is accepted.
    expectRefusals("Exam", examRow, reader<Exam>(),
                   {{"exam_type", QString("finalExam")}, {"exam_type", QString("exam")},
                    {"location", kNull}, {"notes", kNull}, {"start_at", QString("1000")},
                    {"end_at", QVariant(), true}});
    EXPECT_EQ(Exam::fromMap(examRow).type(), ExamType::finalExam);
    EXPECT_EQ(label(ExamType::finalExam), "期末考试");

    // An attachment row has no revision, user or deletion columns. The header faults are switched
    // off because changing or removing columns this record does not have would not make the read
    // fail.
    expectRefusals("LocalAttachment",
                   RowMap{{"id", QString("a-1")}, {"course_page_id", QString("p-1")},
                          {"display_name", QString("讲义.pdf")},
                          {"local_uri", QString("attachments/a-1.pdf")}, {"is_image", qint64(0)},
                          {"created_at", qint64(5)}},
                   reader<LocalAttachment>(),
                   {{"is_image", kNull}, {"display_name", kNull}, {"created_at", QString("5")}},
                   /*withHeaderCases=*/false);
}

TEST(AssignmentRecordsTest, RoundTripAndRefusals)
{
    const RowMap templateRow =
        withHeader({{"course_id", QString("course-1")}, {"title_pattern", QString("第{week}周作业")},
                    {"notes_pattern", QString("")}, {"due_week_offset", qint64(1)},
                    {"due_weekday", qint64(5)}, {"due_time", QString("23:59")}, {"due_period", kNull},
                    {"period_edge", kNull}, {"calendar_policy", QString("fixed_date")},
                    {"enabled", qint64(1)}});
    // As with course rules, the weeks are passed beside the row and do not appear in the written
    // map. Here they are given as 2, 1 and must stay in that order.
    expectRefusals("AssignmentTemplate", templateRow,
                   [](const RowMap& row) { return AssignmentTemplate::fromMap(row, {2, 1}).toMap(); },
                   {{"calendar_policy", QString("fixed")}, {"due_time", qint64(1)},
                    {"due_period", QString("4")}, {"due_week_offset", kNull},
                    {"enabled", QVariant(), true}});
    const AssignmentTemplate byTime = AssignmentTemplate::fromMap(templateRow, {2, 1});
    EXPECT_EQ(byTime.weeks(), QList<qint64>({2, 1}));
    EXPECT_EQ(byTime.duePeriod(), std::nullopt);
    EXPECT_TRUE(byTime.enabled());
    // Unlike a course rule, a template reads a null or a text in this column as disabled instead
    // of refusing it, and writes 0 back. Even the text "1" does not enable it. Only the absence of
    // the key is an error, as the list above shows.
    for (const QVariant& enabled : {QVariant(qint64(0)), QVariant(qint64(2)), QVariant(), QVariant(QString("1"))}) {
        RowMap row = templateRow;
        row.insert("enabled", enabled);
        const AssignmentTemplate read = AssignmentTemplate::fromMap(row, {});
        EXPECT_FALSE(read.enabled());
        EXPECT_EQ(read.toMap().value("enabled"), QVariant(qint64(0)));
    }
    // The other way of giving a due time: an edge of a period instead of a clock time. The two
    // column groups swap their nulls, so each nullable column is seen both empty and filled.
    RowMap byPeriod = templateRow;
    byPeriod.insert("due_time", QVariant());
    byPeriod.insert("due_period", qint64(4));
    byPeriod.insert("period_edge", QString("end"));
    byPeriod.insert("calendar_policy", QString("follow_teaching_day"));
    EXPECT_EQ(AssignmentTemplate::fromMap(byPeriod, {}).toMap(), byPeriod);

    const RowMap instanceRow =
        withHeader({{"course_id", QString("course-1")}, {"task_id", QString("task-1")},
                    {"template_id", QString("tpl-1")}, {"source_week", qint64(3)},
                    {"base_values", QString(R"({"title":"第3周作业","notes":"","due_at":null})")},
                    {"overridden_fields", QString(R"(["due_at","title"])")},
                    {"base_template_revision", qint64(2)}});
    // base_values must hold a JSON object and overridden_fields a JSON array of texts; an object,
    // or an array with the number 1 in it, is refused for the latter.
    expectRefusals("AssignmentInstance", instanceRow, reader<AssignmentInstance>(),
                   {{"base_values", QString("[]")}, {"base_values", QString("{bad")},
                    {"overridden_fields", QString(R"({"a":1})")},
                    {"overridden_fields", QString(R"([1])")}, {"template_id", qint64(1)},
                    {"task_id", kNull}, {"source_week", QString("3")}});
    const AssignmentInstance instance = AssignmentInstance::fromMap(instanceRow);
    // The keys keep the order of the stored JSON, and due_at stays listed though its value is
    // null, so "no due time" differs from "not recorded".
    EXPECT_EQ(instance.baseValues().keys(), QStringList({"title", "notes", "due_at"}));
    EXPECT_TRUE(instance.baseValues().value("due_at").isNull());

    // An assignment that comes from no template: the three template columns are unset. The field
    // list holds title twice and out of order on purpose, for the check on writing below.
    const AssignmentInstance detached(RecordMeta("i-2", 1, 1, 1, std::nullopt), "course-1", "task-2",
                                      std::nullopt, std::nullopt, std::nullopt,
                                      {{"title", "作业"}, {"notes", ""}, {"due_at", qint64(5)}},
                                      {"title", "due_at", "title"});
    const RowMap map = detached.toMap();
    // Overridden fields are written sorted and without repeats, so the same set gives the same
    // text whatever order it was collected in. Base values, in contrast, keep the order they were
    // given.
    EXPECT_EQ(map.value("overridden_fields").toString(), R"(["due_at","title"])");
    EXPECT_EQ(map.value("base_values").toString(), R"({"title":"作业","notes":"","due_at":5})");
    // Unset optionals are written as nulls; a 0 or an empty text here would look like a real week
    // or template id.
    EXPECT_FALSE(map.value("template_id").isValid());
    EXPECT_FALSE(map.value("source_week").isValid());
    EXPECT_FALSE(map.value("base_template_revision").isValid());
}
