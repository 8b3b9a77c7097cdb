/*
 * Checks a freshly created space database against a table of SQL statements, each paired with the
 * result it should give: accepted, refused by a table constraint, or refused by a trigger. One
 * test creates the database, loads base rows that the statements refer to, then runs the
 * statements one at a time inside a savepoint that is rolled back afterwards. The statements are
 * therefore independent of one another and start from the same rows. Shared INSERT prefixes and
 * small row builders keep the entries short; several builder parameters are raw SQL, so quoting
 * them is up to the caller.
 */
#include "data/space_database.h"
#include "support/temp_dir.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

// Rows every case can point at; offline owner (NULL) except the schedule rule sr2 of "u2".
constexpr const char kBaseRows[] = R"sql(
INSERT INTO semesters (id, created_at, updated_at, name, start_date, end_date, week1_monday, week_count, timezone)
  VALUES ('s1', 1, 1, '2026 秋', '2026-09-07', '2027-01-15', '2026-09-07', 19, 'Asia/Shanghai');
INSERT INTO semester_periods (id, created_at, updated_at, semester_id, period_number, start_time, end_time)
  VALUES ('sp1', 1, 1, 's1', 1, '08:00', '08:45');
INSERT INTO courses (id, created_at, updated_at, semester_id, code, name, color)
  VALUES ('c1', 1, 1, 's1', 'MA101', '高等数学', '#336699');
INSERT INTO course_pages (id, created_at, updated_at, course_id) VALUES ('p1', 1, 1, 'c1');
INSERT INTO local_attachments VALUES ('la1', 'p1', '图.png', 'attachments/la1.png', 1, 1);
INSERT INTO course_rules (id, created_at, updated_at, course_id, rule_key, weekday, start_period, end_period,
  session_type, enabled) VALUES ('r1', 1, 1, 'c1', 'mon', 1, 1, 2, 'lecture', 1);
INSERT INTO course_sessions (id, created_at, updated_at, course_id, rule_id, origin_date, source_week, lesson_index,
  base_start_at, base_end_at, base_location, base_type, base_status, base_rule_revision, calendar_fingerprint)
  VALUES ('x1', 1, 1, 'c1', 'r1', '2026-09-07', 1, 1, 100, 200, '', 'lecture', 'active', 1, 'f');
INSERT INTO course_contents (id, created_at, updated_at, session_id, title, position)
  VALUES ('k1', 1, 1, 'x1', '极限', 0), ('k2', 1, 1, 'x1', '导数', 1);
INSERT INTO review_items (id, created_at, updated_at, content_id, status)
  VALUES ('v1', 1, 1, 'k1', 'not_reviewed'), ('v2', 1, 1, 'k2', 'not_reviewed');
INSERT INTO tasks (id, title, category, status, created_at, updated_at) VALUES ('tA', '买书', 'personal', 'todo', 1, 1);
INSERT INTO tasks (id, title, category, status, created_at, updated_at, course_id, review_item_id, visible_from,
  visible_until) VALUES ('tR', '复习极限', 'study', 'todo', 1, 1, 'c1', 'v1', 1000, 5000);
INSERT INTO tasks (id, title, category, status, created_at, updated_at, course_id)
  VALUES ('tS', '第 1 周作业', 'assignment', 'todo', 1, 1, 'c1'), ('tT', '第 2 周作业', 'assignment', 'todo', 1, 1, 'c1'),
  ('tU', '读书报告', 'assignment', 'todo', 1, 1, 'c1');
INSERT INTO assignment_templates (id, created_at, updated_at, course_id, title_pattern, due_week_offset, due_weekday,
  due_time, calendar_policy, enabled) VALUES ('a1', 1, 1, 'c1', '作业', 0, 5, '23:59', 'fixed_date', 1);
INSERT INTO assignment_instances (id, created_at, updated_at, course_id, task_id, template_id, source_week,
  base_values, overridden_fields) VALUES ('i1', 1, 1, 'c1', 'tS', 'a1', 1, '{}', '[]');
INSERT INTO schedule_rules (id, created_at, updated_at, user_id, rule_key, title, weekday, valid_from, valid_until,
  start_time, end_time, timezone) VALUES
  ('sr1', 1, 1, NULL, 'gym', '健身', 2, '2026-09-01', '2026-12-31', '19:00', '20:00', 'Asia/Shanghai'),
  ('sr2', 1, 1, 'u2', 'run', '跑步', 3, '2026-09-01', '2026-12-31', '07:00', '08:00', 'Asia/Shanghai');
INSERT INTO schedules (id, created_at, updated_at, base_title, base_start_at, base_end_at, timezone)
  VALUES ('sc1', 1, 1, '看牙', 100, 200, 'Asia/Shanghai');
INSERT INTO schedules (id, created_at, updated_at, base_title, base_start_at, base_end_at, timezone, rule_id,
  origin_date, base_rule_revision) VALUES ('sc2', 1, 1, '健身', 300, 400, 'Asia/Shanghai', 'sr1', '2026-09-08', 1);
INSERT INTO reminder_registrations VALUES (1, 'course:x1');
INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, base_version, remote_version,
  local_generation, baseline_json, local_json, remote_json, result_json, aliases_json, decisions_json)
  VALUES ('rs1', 'u1', 'merge', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', '{}', '{}', '{}');
)sql";

// A text of n characters, in SQL.
QString chars(int n, const char* letter = "x")
{
    // zeroblob(n) is n zero bytes, hex turns each into the two characters 00, and replace swaps
    // every such pair for the letter: for n = 3, '000000' becomes 'xxx'. The result is an SQL
    // expression, so callers put it into a statement without quotes. The letter lands inside a
    // quoted literal and must not contain a single quote.
    return QString("replace(hex(zeroblob(%1)), '00', '%2')").arg(n).arg(letter);
}

// Each of these prefixes ends in VALUES, so a case can append one row or several. The columns are
// named, which leaves out those with defaults, such as revision; the case for revision 0 has to
// spell out its own INSERT to set it.
const QString kSemester = "INSERT INTO semesters (id, created_at, updated_at, name, start_date, end_date, "
                          "week1_monday, week_count, timezone) VALUES ";
// Times are zero-padded text, so '09:45' is later than '09:00', while an equal pair fails end_time
// > start_time. The base rows take number 1 of s1, and number 2 is free.
const QString kPeriod = "INSERT INTO semester_periods (id, created_at, updated_at, semester_id, period_number, "
                        "start_time, end_time) VALUES ";
const QString kCourse = "INSERT INTO courses (id, created_at, updated_at, semester_id, code, name, color) VALUES ";
// The base rule of c1 has the key 'mon'. The duplicate case repeats that key on weekday 2, so it
// is the key that collides and not the day. Weekdays run from 1 to 7, which is why 8 is the first
// value refused.
const QString kRule = "INSERT INTO course_rules (id, created_at, updated_at, course_id, rule_key, weekday, "
                      "start_period, end_period, session_type, enabled) VALUES ";
// What source_date may hold depends on effect: use_day needs a date other than actual_date,
// no_class must have none, and notice is accepted without one. For 2026-10-10 a use_day row passes
// with 2026-10-05 and fails with NULL or with 2026-10-10 itself.
const QString kCalendar = "INSERT INTO calendar_exceptions (id, created_at, updated_at, semester_id, actual_date, "
                          "effect, source_date, teaching_week_override) VALUES ";
// rule_id and source_week belong together: a session of a rule needs a week, of which 61 is too
// high, and a stand-alone one must leave it NULL. Two stand-alone sessions may share 2026-09-07,
// while a second session of r1 on that day collides with x1.
const QString kSession = "INSERT INTO course_sessions (id, created_at, updated_at, course_id, rule_id, origin_date, "
                         "source_week, lesson_index, base_start_at, base_end_at, base_location, base_type, "
                         "base_status, base_rule_revision, calendar_fingerprint) VALUES ";
// Plain and review tasks share this prefix and differ in the last three columns: review_item_id,
// visible_from and visible_until are all NULL or all set. A window without a link, or a link
// without the window's end, is refused by the review trigger.
const QString kTask = "INSERT INTO tasks (id, title, notes, category, status, created_at, updated_at, course_id, "
                      "start_at, end_at, due_at, review_item_id, visible_from, visible_until) VALUES ";
// A template is due either at due_time or at a period, and a period needs its edge. So ('23:59',
// NULL, NULL) and (NULL, 2, 'end') pass, while both at once, neither, or period 2 without an edge
// fail. The week offset is bounded on both sides, from -60 to 60.
const QString kTemplate = "INSERT INTO assignment_templates (id, created_at, updated_at, course_id, title_pattern, "
                          "due_week_offset, due_weekday, due_time, due_period, period_edge, calendar_policy, "
                          "enabled) VALUES ";
// The base row i1 holds task tS and week 1 of template a1. A new instance therefore needs another
// task, with tT and tU still free, and it names either both a template and a week or neither.
const QString kInstance = "INSERT INTO assignment_instances (id, created_at, updated_at, course_id, task_id, "
                          "template_id, source_week, base_values, overridden_fields) VALUES ";
const QString kExam = "INSERT INTO exams (id, created_at, updated_at, course_id, title, exam_type, start_at, end_at, "
                      "location, notes) VALUES ";
const QString kContent = "INSERT INTO course_contents (id, created_at, updated_at, session_id, title, position) "
                         "VALUES ";
// sc1 is a one-off schedule and sc2 a generated one, from rule sr1 for 2026-09-08. For a one-off
// the last four values have to be NULL, NULL, NULL and '{}'.
const QString kSchedule = "INSERT INTO schedules (id, created_at, updated_at, user_id, base_title, base_notes, "
                          "base_start_at, base_end_at, base_status, timezone, rule_id, origin_date, "
                          "base_rule_revision, override_patch) VALUES ";
const QString kScheduleRule = "INSERT INTO schedule_rules (id, created_at, updated_at, user_id, rule_key, title, "
                              "weekday, valid_from, valid_until, start_time, end_time, end_day_offset, timezone) "
                              "VALUES ";
// The key needs a known prefix in lower case and something after it. Its length ends at 256:
// 'course:' has 7 characters, so chars(249) gives 256 and passes, and chars(250) gives 257 and
// fails. The upper bound of platform_id, 2147483645, is also the last id the registry hands out.
const QString kRegistration = "INSERT INTO reminder_registrations (platform_id, source_key) VALUES ";
// The last two columns depend on kind: a recovery names the resolution it came from and a side, a
// merge leaves both NULL. The accepted recovery refers to rs1, the merge in the base rows.
const QString kResolution = "INSERT INTO cloud_sync_resolutions (id, owner_id, kind, status, created_at, "
                            "base_version, remote_version, local_generation, baseline_json, local_json, "
                            "remote_json, result_json, aliases_json, decisions_json, source_resolution_id, "
                            "source_side) VALUES ";

// Empty because the runner's outcome string stays empty when the statement does not throw.
const QString kAccepted;
// SQLite puts the failed condition or the constraint's name after this text. Used bare, it matches
// whichever check failed; check() pins down one.
const QString kCheck = "CHECK constraint failed";
const QString kUnique = "UNIQUE constraint failed";
// Builds for example 'CHECK constraint failed: revision > 0'. The condition is compared as text,
// so it has to be spelled as in the schema, with the same spaces and letter case; rewording a
// constraint means editing its cases here.
QString check(const char* condition) { return kCheck + ": " + condition; }

// Trigger texts are compared whole, because they lack the words 'constraint failed' that switch
// the runner to prefix matching. This one text stands for several rules: the window and its link,
// the study category, the course, and the limits of title and notes.
const QString kInvalidReview = "Invalid review task fields";
// Raised for a change of link and for adding one to an ordinary task, even when the update brings
// the category, course and window along.
const QString kLinkFixed = "A task review link cannot change";
const QString kNotAssignment = "A review task cannot be an assignment";
// Covers a rule that is missing or has another owner, an origin date that is missing or too short,
// a revision below 1, and a one-off schedule that carries an origin, a revision or an override.
const QString kInvalidSchedule = "Invalid schedule rule identity or owner";
const QString kScheduleFixed = "Schedule identity cannot change";
const QString kRuleFixed = "Schedule rule identity cannot change";
// The two updates behind this text have no WHERE and rely on the single registration of the base
// rows.
const QString kReminderFixed = "Reminder identity cannot change";

struct Case {
    const char* name;
    QString sql;
    // Empty: accepted. A constraint text: the message begins with it. Otherwise the exact trigger text.
    QString outcome;
};

// A review task of v2 with the window [1000, 5000) and the given title, start, end and due time.
QString reviewTask(const QString& title, const char* start, const char* end, const char* due,
                   const char* category = "'study'", const char* course = "'c1'")
{
    // The title, category, course and times are raw SQL, so texts come with their own quotes and
    // NULL goes in as it is. The placeholders follow the column order, which differs from the
    // parameter order. The row links v2 because v1 belongs to tR. Traced against the window: start
    // 4999 with end 5000 passes, start 5000 fails, and end 5001 fails; a due time may equal 5000,
    // but 999 and 5001 fail.
    return kTask + QString("('tN', %1, '', %2, 'todo', 1, 1, %3, %4, %5, %6, 'v2', 1000, 5000)")
                       .arg(title, category, course, start, end, due);
}

// Returns a row without its INSERT, so two can be joined with a comma behind one kSession. The id
// and origin are quoted here; rule and week are raw SQL, so that NULL can be passed, and 'r1' has
// to bring its own quotes.
QString sessionRow(const char* id, const char* rule, const char* origin, const char* week)
{
    return QString("('%1', 1, 1, 'c1', %2, '%3', %4, 1, 100, 200, '', 'lab', 'active', 1, 'f')")
        .arg(id, rule, origin, week);
}

// owner, key, from and until are raw SQL, while start and end are quoted here. Times and dates are
// text, so the zero padding matters: '9:30' would sort after '10:30'. With offset 0 the end must
// be later than the start, so 10:00 to 10:00 fails; with offset 1 it passes, as does 23:59 to
// 00:30.
QString scheduleRule(const char* owner, const char* key, const char* start, const char* end, int offset,
                     const char* from = "'2026-09-01'", const char* until = "'2026-12-31'")
{
    // The first arg call fills %1 to %6 in one pass, and the second puts the number into %7. That
    // second pass scans the inserted texts too, so they must not contain a percent sign followed
    // by a digit.
    return kScheduleRule + QString("('srN', 1, 1, %1, %2, '规则', 1, %3, %4, '%5', '%6', %7, 'UTC')")
                               .arg(owner, key, from, until, start, end)
                               .arg(offset);
}

// All parameters are raw SQL. With a rule, the origin date and a revision of at least 1 are
// required and the owner must equal the rule's: sr2 takes 'u2' but not NULL, and sr1, which has no
// owner, takes NULL. With a NULL rule the origin and revision must be NULL and the patch '{}'. The
// date 2026-09-08 of sr1 is taken by sc2, so the accepted case for sr1 uses 2026-09-15.
QString generated(const char* owner, const char* rule, const char* origin, const char* revision,
                  const char* patch = "'{}'")
{
    return kSchedule + QString("('scN', 1, 1, %1, '安排', '', 100, 200, 'active', 'UTC', %2, %3, %4, %5)")
                           .arg(owner, rule, origin, revision, patch);
}

// The four pending columns are set together; half a batch is refused. The accepted call is 'req',
// 0, 1, '{}': the expected version may be 0, but the generation starts at 1 and the request id
// must not be empty. There is no WHERE, and the base rows add nothing to this table, so the cases
// need the row that the new database already holds.
QString pending(const char* request, const char* expected, const char* generation, const char* json)
{
    return QString("UPDATE cloud_sync_state SET pending_request_id = %1, pending_expected_version = %2, "
                   "pending_generation = %3, pending_json = %4")
        .arg(request, expected, generation, json);
}

// Because each case is undone before the next, ids such as 'tN' or 'scN' can recur and the order
// of the entries has no effect. Many limits appear as a pair, the last accepted value and the
// first refused one, such as 60 and 61 weeks or 160 and 161 characters; moving a limit in the
// schema means moving both.
std::vector<Case> cases()
{
    // A refused row should meet the other rules of its table, or another message may come first.
    // The rule starting at 24:00 therefore ends at 23:00 with offset 1, which satisfies the order
    // of start and end and leaves the clock format to fail. Updates without WHERE on
    // reminder_settings and cloud_sync_generation count on the row that a new database brings; on
    // an empty table they would change nothing and look accepted.
    return {
        // Academic tables.
        {"semester name blank", kSemester + "('s2', 1, 1, '   ', '2026-09-01', '2027-01-01', '2026-08-31', 20, 'UTC')",
         check("length(trim(name)) > 0")},
        {"semester ends before it starts",
         kSemester + "('s2', 1, 1, '春', '2027-03-01', '2027-02-28', '2027-03-01', 20, 'UTC')",
         check("end_date >= start_date")},
        {"semester of 61 weeks", kSemester + "('s2', 1, 1, '春', '2027-03-01', '2027-07-01', '2027-03-01', 61, 'UTC')",
         check("week_count BETWEEN 1 AND 60")},
        {"semester of 60 weeks", kSemester + "('s2', 1, 1, '春', '2027-03-01', '2027-07-01', '2027-03-01', 60, 'UTC')",
         kAccepted},
        {"semester revision 0",
         "INSERT INTO semesters (id, created_at, updated_at, revision, name, start_date, end_date, week1_monday, "
         "week_count, timezone) VALUES ('s2', 1, 1, 0, '春', '2027-03-01', '2027-07-01', '2027-03-01', 20, 'UTC')",
         check("revision > 0")},
        {"period ends when it starts", kPeriod + "('sp2', 1, 1, 's1', 2, '09:00', '09:00')",
         check("end_time > start_time")},
        {"period number taken", kPeriod + "('sp2', 1, 1, 's1', 1, '09:00', '09:45')", kUnique},
        {"course code blank", kCourse + "('c2', 1, 1, 's1', '   ', '线代', '#000000')", check("length(trim(code)) > 0")},
        {"course code taken", kCourse + "('c2', 1, 1, 's1', 'MA101', '线代', '#000000')", kUnique},
        {"course page twice", "INSERT INTO course_pages (id, created_at, updated_at, course_id) VALUES ('p2', 1, 1, 'c1')",
         kUnique},
        {"rule on day 8", kRule + "('r2', 1, 1, 'c1', 'sun', 8, 1, 2, 'lab', 1)", check("weekday BETWEEN 1 AND 7")},
        {"rule ends before it starts", kRule + "('r2', 1, 1, 'c1', 'tue', 2, 3, 2, 'lab', 1)",
         check("end_period >= start_period")},
        {"rule of unknown type", kRule + "('r2', 1, 1, 'c1', 'tue', 2, 1, 2, 'seminar', 1)", kCheck},
        {"rule enabled 2", kRule + "('r2', 1, 1, 'c1', 'tue', 2, 1, 2, 'lab', 2)", check("enabled IN (0, 1)")},
        {"rule key taken", kRule + "('r2', 1, 1, 'c1', 'mon', 2, 1, 2, 'lab', 1)", kUnique},
        {"rule week 61", "INSERT INTO course_rule_weeks VALUES ('r1', 61)", check("week_number BETWEEN 1 AND 60")},
        {"rule week 0", "INSERT INTO course_rule_weeks VALUES ('r1', 0)", check("week_number BETWEEN 1 AND 60")},
        {"use_day without source", kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'use_day', NULL, NULL)", kCheck},
        {"use_day of its own date", kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'use_day', '2026-10-10', NULL)",
         kCheck},
        {"use_day of another date", kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'use_day', '2026-10-05', NULL)",
         kAccepted},
        {"no_class with a source", kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'no_class', '2026-10-05', NULL)",
         kCheck},
        {"notice without source", kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'notice', NULL, 3)", kAccepted},
        {"teaching week 61", kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'notice', NULL, 61)",
         check("teaching_week_override BETWEEN 1 AND 60")},
        {"two calendar rows of one date",
         kCalendar + "('e1', 1, 1, 's1', '2026-10-10', 'notice', NULL, NULL), ('e2', 1, 1, 's1', '2026-10-10', "
                     "'no_class', NULL, NULL)",
         kUnique},
        {"two stand-alone sessions of one day",
         kSession + sessionRow("x2", "NULL", "2026-09-07", "NULL") + ", " + sessionRow("x3", "NULL", "2026-09-07", "NULL"),
         kAccepted},
        {"two sessions of one rule and day", kSession + sessionRow("x2", "'r1'", "2026-09-07", "1"), kUnique},
        {"rule session without week", kSession + sessionRow("x2", "'r1'", "2026-09-14", "NULL"), kCheck},
        {"rule session of week 61", kSession + sessionRow("x2", "'r1'", "2026-09-14", "61"), kCheck},
        {"stand-alone session with a week", kSession + sessionRow("x2", "NULL", "2026-09-14", "2"), kCheck},

        // Tasks.
        {"task title blank", kTask + "('tN', '  ', '', 'personal', 'todo', 1, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
         check("length(trim(title)) > 0")},
        {"task of the old category school",
         kTask + "('tN', '交表', '', 'school', 'todo', 1, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL)", kCheck},
        {"task cancelled assignment",
         kTask + "('tN', '作业', '', 'assignment', 'cancelled', 1, 1, 'c1', NULL, NULL, NULL, NULL, NULL, NULL)",
         kAccepted},
        {"task end without start",
         kTask + "('tN', '跑步', '', 'personal', 'todo', 1, 1, NULL, NULL, 200, NULL, NULL, NULL, NULL)", kCheck},
        {"task ends when it starts",
         kTask + "('tN', '跑步', '', 'personal', 'todo', 1, 1, NULL, 200, 200, NULL, NULL, NULL, NULL)", kCheck},

        // Review tasks: window [1000, 5000).
        {"review task starting at the window end", reviewTask("'复习'", "5000", "NULL", "NULL"), kInvalidReview},
        {"review task filling the window's last instant", reviewTask("'复习'", "4999", "5000", "NULL"), kAccepted},
        {"review task starting before the window", reviewTask("'复习'", "999", "NULL", "NULL"), kInvalidReview},
        {"review task ending after the window", reviewTask("'复习'", "1000", "5001", "NULL"), kInvalidReview},
        {"review task due at the window end", reviewTask("'复习'", "NULL", "NULL", "5000"), kAccepted},
        {"review task due after the window", reviewTask("'复习'", "NULL", "NULL", "5001"), kInvalidReview},
        {"review task due before the window", reviewTask("'复习'", "NULL", "NULL", "999"), kInvalidReview},
        {"review task not of study", reviewTask("'复习'", "NULL", "NULL", "NULL", "'personal'"), kInvalidReview},
        {"review task without course", reviewTask("'复习'", "NULL", "NULL", "NULL", "'study'", "NULL"), kInvalidReview},
        {"review task title of 120", reviewTask(chars(120), "NULL", "NULL", "NULL"), kAccepted},
        {"review task title of 121", reviewTask(chars(121), "NULL", "NULL", "NULL"), kInvalidReview},
        {"review task notes of 2001",
         kTask + "('tN', '复习', " + chars(2001) + ", 'study', 'todo', 1, 1, 'c1', NULL, NULL, NULL, 'v2', 1000, 5000)",
         kInvalidReview},
        {"review task without window end",
         kTask + "('tN', '复习', '', 'study', 'todo', 1, 1, 'c1', NULL, NULL, NULL, 'v2', 1000, NULL)", kInvalidReview},
        {"review task of an empty window",
         kTask + "('tN', '复习', '', 'study', 'todo', 1, 1, 'c1', NULL, NULL, NULL, 'v2', 5000, 5000)", kInvalidReview},
        {"window without review link",
         kTask + "('tN', '复习', '', 'study', 'todo', 1, 1, 'c1', NULL, NULL, NULL, NULL, 1000, 5000)", kInvalidReview},
        {"review link moved to another item", "UPDATE tasks SET review_item_id = 'v2' WHERE id = 'tR'", kLinkFixed},
        {"review link added later",
         "UPDATE tasks SET category = 'study', course_id = 'c1', review_item_id = 'v1', visible_from = 1000, "
         "visible_until = 5000 WHERE id = 'tA'",
         kLinkFixed},
        {"review task retitled", "UPDATE tasks SET title = '复习极限（二）' WHERE id = 'tR'", kAccepted},
        {"review task moved out of its window", "UPDATE tasks SET due_at = 6000 WHERE id = 'tR'", kInvalidReview},
        {"review task made an assignment", kInstance + "('iN', 1, 1, 'c1', 'tR', NULL, NULL, '{}', '[]')", kNotAssignment},
        {"assignment moved onto a review task", "UPDATE assignment_instances SET task_id = 'tR' WHERE id = 'i1'",
         kNotAssignment},

        // Assignments, exams, learning, attachments.
        {"template due at a time and a period",
         kTemplate + "('aN', 1, 1, 'c1', '作业', 0, 5, '23:59', 2, 'end', 'fixed_date', 1)", kCheck},
        {"template due at neither", kTemplate + "('aN', 1, 1, 'c1', '作业', 0, 5, NULL, NULL, NULL, 'fixed_date', 1)",
         kCheck},
        {"template period without edge", kTemplate + "('aN', 1, 1, 'c1', '作业', 0, 5, NULL, 2, NULL, 'fixed_date', 1)",
         kCheck},
        {"template due at the end of a period",
         kTemplate + "('aN', 1, 1, 'c1', '作业', 0, 5, NULL, 2, 'end', 'follow_teaching_day', 1)", kAccepted},
        {"template period edge middle",
         kTemplate + "('aN', 1, 1, 'c1', '作业', 0, 5, NULL, 2, 'middle', 'fixed_date', 1)", kCheck},
        {"template 61 weeks back", kTemplate + "('aN', 1, 1, 'c1', '作业', -61, 5, '23:59', NULL, NULL, 'fixed_date', 1)",
         check("due_week_offset BETWEEN -60 AND 60")},
        {"template title blank", kTemplate + "('aN', 1, 1, 'c1', ' ', 0, 5, '23:59', NULL, NULL, 'fixed_date', 1)",
         check("length(trim(title_pattern)) > 0")},
        {"template week 61", "INSERT INTO assignment_template_weeks VALUES ('a1', 61)",
         check("week_number BETWEEN 1 AND 60")},
        {"two instances of one template week", kInstance + "('iN', 1, 1, 'c1', 'tT', 'a1', 1, '{}', '[]')", kUnique},
        {"two stand-alone instances",
         kInstance + "('iN', 1, 1, 'c1', 'tT', NULL, NULL, '{}', '[]'), ('iM', 1, 1, 'c1', 'tU', NULL, NULL, '{}', '[]')",
         kAccepted},
        {"template instance without week", kInstance + "('iN', 1, 1, 'c1', 'tT', 'a1', NULL, '{}', '[]')", kCheck},
        {"two instances of one task", kInstance + "('iN', 1, 1, 'c1', 'tS', NULL, NULL, '{}', '[]')", kUnique},
        {"exam location of 120", kExam + "('eN', 1, 1, 'c1', '期中', 'midterm', 1, 2, " + chars(120) + ", '')", kAccepted},
        {"exam location of 121", kExam + "('eN', 1, 1, 'c1', '期中', 'midterm', 1, 2, " + chars(121) + ", '')",
         check("length(location) <= 120")},
        {"exam notes of 2000", kExam + "('eN', 1, 1, 'c1', '期中', 'midterm', 1, 2, '', " + chars(2000) + ")", kAccepted},
        {"exam notes of 2001", kExam + "('eN', 1, 1, 'c1', '期中', 'midterm', 1, 2, '', " + chars(2001) + ")",
         check("length(notes) <= 2000")},
        {"exam title of 121", kExam + "('eN', 1, 1, 'c1', " + chars(121) + ", 'final', 1, 2, '', '')",
         check("length(trim(title)) BETWEEN 1 AND 120")},
        {"exam ends when it starts", kExam + "('eN', 1, 1, 'c1', '期中', 'midterm', 2, 2, '', '')",
         check("end_at > start_at")},
        {"exam of unknown type", kExam + "('eN', 1, 1, 'c1', '口试', 'oral', 1, 2, '', '')", kCheck},
        {"content title of 160", kContent + "('kN', 1, 1, 'x1', " + chars(160) + ", 2)", kAccepted},
        {"content title of 161", kContent + "('kN', 1, 1, 'x1', " + chars(161) + ", 2)",
         check("length(trim(title)) BETWEEN 1 AND 160")},
        {"content position -1", kContent + "('kN', 1, 1, 'x1', '积分', -1)", check("position >= 0")},
        {"second review of one content",
         "INSERT INTO review_items (id, created_at, updated_at, content_id, status) VALUES ('vN', 1, 1, 'k1', 'reviewed')",
         kUnique},
        {"review status done", "UPDATE review_items SET status = 'done' WHERE id = 'v1'", kCheck},
        {"attachment image flag 2", "INSERT INTO local_attachments VALUES ('laN', 'p1', 'a', 'attachments/a', 2, 1)",
         check("is_image IN (0, 1)")},
        {"attachment path taken", "INSERT INTO local_attachments VALUES ('laN', 'p1', 'a', 'attachments/la1.png', 0, 1)",
         kUnique},

        // Personal schedules.
        {"schedule title blank",
         kSchedule + "('scN', 1, 1, NULL, ' ', '', 1, 2, 'active', 'UTC', NULL, NULL, NULL, '{}')",
         check("length(trim(base_title)) BETWEEN 1 AND 120")},
        {"schedule notes of 2001",
         kSchedule + "('scN', 1, 1, NULL, '安排', " + chars(2001) + ", 1, 2, 'active', 'UTC', NULL, NULL, NULL, '{}')",
         check("length(base_notes) <= 2000")},
        {"schedule ends when it starts",
         kSchedule + "('scN', 1, 1, NULL, '安排', '', 2, 2, 'active', 'UTC', NULL, NULL, NULL, '{}')",
         check("base_end_at > base_start_at")},
        {"schedule status unknown",
         kSchedule + "('scN', 1, 1, NULL, '安排', '', 1, 2, 'moved', 'UTC', NULL, NULL, NULL, '{}')", kCheck},
        {"schedule zone blank",
         kSchedule + "('scN', 1, 1, NULL, '安排', '', 1, 2, 'active', '  ', NULL, NULL, NULL, '{}')",
         check("length(trim(timezone)) > 0")},
        {"schedule of another owner's rule", generated("NULL", "'sr2'", "'2026-09-09'", "1"), kInvalidSchedule},
        {"schedule of its owner's rule", generated("'u2'", "'sr2'", "'2026-09-09'", "1"), kAccepted},
        {"schedule of a missing rule", generated("NULL", "'nope'", "'2026-09-09'", "1"), kInvalidSchedule},
        {"generated schedule without origin", generated("NULL", "'sr1'", "NULL", "1"), kInvalidSchedule},
        {"generated schedule with a short origin", generated("NULL", "'sr1'", "'2026-9-15'", "1"), kInvalidSchedule},
        {"generated schedule of revision 0", generated("NULL", "'sr1'", "'2026-09-15'", "0"), kInvalidSchedule},
        {"generated schedule with an override", generated("NULL", "'sr1'", "'2026-09-15'", "2", "'{\"title\":\"x\"}'"),
         kAccepted},
        {"one-off schedule with an origin", generated("NULL", "NULL", "'2026-09-15'", "NULL"), kInvalidSchedule},
        {"one-off schedule with a revision", generated("NULL", "NULL", "NULL", "1"), kInvalidSchedule},
        {"one-off schedule with an override", generated("NULL", "NULL", "NULL", "NULL", "'{\"title\":\"x\"}'"),
         kInvalidSchedule},
        {"two schedules of one rule day", generated("NULL", "'sr1'", "'2026-09-08'", "1"), kUnique},
        {"generated schedule moved to another day",
         "UPDATE schedules SET origin_date = '2026-09-15' WHERE id = 'sc2'", kScheduleFixed},
        {"one-off schedule given a rule",
         "UPDATE schedules SET rule_id = 'sr1', origin_date = '2026-09-15', base_rule_revision = 1 WHERE id = 'sc1'",
         kScheduleFixed},
        {"generated schedule overridden", "UPDATE schedules SET override_patch = '{\"title\":\"游泳\"}' WHERE id = 'sc2'",
         kAccepted},
        {"rule key changed", "UPDATE schedule_rules SET rule_key = 'swim' WHERE id = 'sr1'", kRuleFixed},
        {"rule owner changed", "UPDATE schedule_rules SET user_id = 'u9' WHERE id = 'sr1'", kRuleFixed},
        {"rule retitled", "UPDATE schedule_rules SET title = '游泳', revision = 2 WHERE id = 'sr1'", kAccepted},
        {"rule starting at 24:00", scheduleRule("NULL", "'k'", "24:00", "23:00", 1), kCheck},
        {"rule starting at 9:30", scheduleRule("NULL", "'k'", "9:30", "10:30", 0), kCheck},
        {"rule ending at 19:60", scheduleRule("NULL", "'k'", "19:00", "19:60", 0), kCheck},
        {"rule starting at 23:59", scheduleRule("NULL", "'k'", "23:59", "00:30", 1), kAccepted},
        {"rule ending when it starts", scheduleRule("NULL", "'k'", "10:00", "10:00", 0),
         check("end_day_offset = 1 OR end_time > start_time")},
        {"rule ending next day at its start", scheduleRule("NULL", "'k'", "10:00", "10:00", 1), kAccepted},
        {"rule end offset 2", scheduleRule("NULL", "'k'", "10:00", "11:00", 2), check("end_day_offset IN (0, 1)")},
        {"rule valid until before from",
         scheduleRule("NULL", "'k'", "10:00", "11:00", 0, "'2026-09-01'", "'2026-08-31'"), kCheck},
        {"rule valid from a short date", scheduleRule("NULL", "'k'", "10:00", "11:00", 0, "'2026-9-01'"),
         check("length(valid_from) = 10")},
        {"rule key of 121", scheduleRule("NULL", chars(121).toUtf8().constData(), "10:00", "11:00", 0),
         check("length(trim(rule_key)) BETWEEN 1 AND 120")},
        {"ownerless rule key taken", scheduleRule("NULL", "'gym'", "10:00", "11:00", 0), kUnique},
        {"rule key of another owner", scheduleRule("'u2'", "'gym'", "10:00", "11:00", 0), kAccepted},
        {"owner's rule key taken", scheduleRule("'u2'", "'run'", "10:00", "11:00", 0), kUnique},
        {"personal import of template 2",
         "INSERT INTO personal_import_batches VALUES ('pbN', 1, '安排.xlsx', 'h', 'd', 2, '{}')",
         check("template_version = 1")},
        {"personal import without file name",
         "INSERT INTO personal_import_batches VALUES ('pbN', 1, '  ', 'h', 'd', 1, '{}')",
         check("length(trim(file_name)) > 0")},

        // Reminders.
        {"second reminder settings row", "INSERT INTO reminder_settings (id) VALUES (2)", check("id = 1")},
        {"course lead of 1441 minutes", "UPDATE reminder_settings SET course_lead_minutes = 1441",
         check("course_lead_minutes BETWEEN 0 AND 1440")},
        {"task lead of -1 minutes", "UPDATE reminder_settings SET task_lead_minutes = -1",
         check("task_lead_minutes BETWEEN 0 AND 1440")},
        {"task reminders flag 2", "UPDATE reminder_settings SET task_enabled = 2", check("task_enabled IN (0, 1)")},
        {"all reminders on", "UPDATE reminder_settings SET course_enabled = 1, personal_enabled = 1, task_enabled = 1, "
                             "task_lead_minutes = 1440, revision = 2",
         kAccepted},
        {"due key without source", kRegistration + "(2, 'task:due:')", kCheck},
        {"due key", kRegistration + "(2, 'task:due:x')", kAccepted},
        {"start key without source", kRegistration + "(2, 'task:start:')", kCheck},
        {"start key", kRegistration + "(2, 'task:start:x')", kAccepted},
        {"personal key", kRegistration + "(2, 'personal:x')", kAccepted},
        {"key of 256", kRegistration + "(2, 'course:' || " + chars(249) + ")", kAccepted},
        {"key of 257", kRegistration + "(2, 'course:' || " + chars(250) + ")", kCheck},
        {"key of another prefix", kRegistration + "(2, 'exam:x')", kCheck},
        {"key prefix in capitals", kRegistration + "(2, 'COURSE:x')", kCheck},
        {"key taken", kRegistration + "(2, 'course:x1')", kUnique},
        {"highest notification id", kRegistration + "(2147483645, 'course:y')", kAccepted},
        {"notification id above range", kRegistration + "(2147483646, 'course:y')",
         check("platform_id BETWEEN 1 AND 2147483645")},
        {"notification id 0", kRegistration + "(0, 'course:y')", check("platform_id BETWEEN 1 AND 2147483645")},
        {"notification key changed", "UPDATE reminder_registrations SET source_key = 'course:x2'", kReminderFixed},
        {"notification id changed", "UPDATE reminder_registrations SET platform_id = 5", kReminderFixed},

        // Cloud sync state and resolutions.
        {"second sync state row", "INSERT INTO cloud_sync_state (id) VALUES (2)", check("id = 1")},
        {"sync generation 0", "UPDATE cloud_sync_generation SET generation = 0", check("generation > 0")},
        {"half a pending batch", pending("'req'", "0", "NULL", "NULL"), kCheck},
        {"pending batch without request id", pending("''", "0", "1", "'{}'"), kCheck},
        {"pending batch of generation 0", pending("'req'", "0", "0", "'{}'"), kCheck},
        {"pending batch of version -1", pending("'req'", "-1", "1", "'{}'"), kCheck},
        {"complete pending batch", pending("'req'", "0", "1", "'{}'"), kAccepted},
        {"recovery without side", kResolution + "('rsN', 'u1', 'recovery', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', '{}', "
                                                "'{}', '{}', 'rs1', NULL)",
         kCheck},
        {"merge with a side", kResolution + "('rsN', 'u1', 'merge', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', '{}', "
                                            "'{}', '{}', NULL, 'local')",
         kCheck},
        {"recovery of a resolution", kResolution + "('rsN', 'u1', 'recovery', 'rejected', 1, 0, 0, 1, '{}', '{}', '{}', "
                                                   "'{}', '{}', '{}', 'rs1', 'remote')",
         kAccepted},
        {"recovery from side both", kResolution + "('rsN', 'u1', 'recovery', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', "
                                                  "'{}', '{}', '{}', 'rs1', 'both')",
         kCheck},
        {"resolution without owner", kResolution + "('rsN', '', 'merge', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', '{}', "
                                                   "'{}', '{}', NULL, NULL)",
         check("length(owner_id) > 0")},
        {"resolution of another kind", kResolution + "('rsN', 'u1', 'split', 'pending', 1, 0, 0, 1, '{}', '{}', '{}', "
                                                     "'{}', '{}', '{}', NULL, NULL)",
         kCheck},
        {"resolution of generation 0", kResolution + "('rsN', 'u1', 'merge', 'pending', 1, 0, 0, 0, '{}', '{}', '{}', "
                                                     "'{}', '{}', '{}', NULL, NULL)",
         check("local_generation > 0")},
    };
}

} // namespace

TEST(SchemaConstraints, RefuseWhatTheSchemaForbidsAndAcceptTheBoundaries)
{
    test::TempDir dir;
    Database db = initializeDatabase(dir.file("velorin_data.db"));
    // The inserts go from parent to child, so foreign keys hold at each step. An exception here
    // ends the test before a case runs.
    db.exec(kBaseRows);
    ASSERT_TRUE(db.query("PRAGMA foreign_key_check").isEmpty());
    const QStringList baseline = test::contents(db).value("tasks");

    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        db.exec("SAVEPOINT one_case");
        QString outcome;
        try {
            // A failing statement is undone on its own and leaves the savepoint in place. Errors
            // raised by triggers arrive as the same SqliteError, with the trigger's text as the
            // message.
            db.exec(c.sql);
        } catch (const SqliteError& error) {
            outcome = error.message();
        }
        // ROLLBACK TO undoes the case but keeps the savepoint, so RELEASE has to remove it;
        // otherwise savepoints would pile up in one transaction with every case. A trigger that
        // used RAISE(ROLLBACK) would end the transaction and make this line fail.
        db.exec("ROLLBACK TO one_case; RELEASE one_case");
        // An accepted case is compared exactly, since a prefix test against an empty string is
        // always true. Constraint messages are matched by their beginning because SQLite adds
        // details: 'UNIQUE constraint failed' has to match when column names follow. Trigger texts
        // contain no such phrase and take the exact branch.
        if (c.outcome.isEmpty() || !c.outcome.contains("constraint failed"))
            EXPECT_EQ(outcome, c.outcome);
        else
            EXPECT_TRUE(outcome.startsWith(c.outcome)) << outcome.toStdString();
    }
    // Cases above insert and update tasks, so a rollback that did not work would show in this
    // table.
    EXPECT_EQ(test::contents(db).value("tasks"), baseline);
}
