/*
 * Holds the academic lists as one value, finds live records by id and computes digests that reveal
 * a change in part of the data. The constructor and copyWith build a hash of positions beside the
 * sessions, contents and reviews, and the lookups read those hashes without scanning. The
 * fingerprints filter the lists, sort the rows by id and hash their JSON text, so the order in
 * which rows were loaded does not matter as long as ids are distinct. A position is valid only for
 * the list of the snapshot that gave it.
 */
#include "models/academic/academic_snapshot.h"

#include "platform/digest.h"
#include "platform/json_utf8.h"
#include "platform/json_value.h"

#include <QSet>

#include <algorithm>
#include <type_traits>

namespace velorin {

namespace {

// The first live record of each id, by its position in the list.
template <typename T>
std::shared_ptr<const QHash<QString, qsizetype>> livePositions(const QList<T>& records)
{
    auto positions = std::make_shared<QHash<QString, qsizetype>>();
    positions->reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const T& record = records[i];
        // Deleted records are skipped without shifting the count, since the position refers to the
        // full list. For a deleted "a", a live "a" and another live "a", the stored position is 1.
        if (record.meta().isLive() && !positions->contains(record.id()))
            positions->insert(record.id(), i);
    }
    return positions;
}

qsizetype positionIn(const std::shared_ptr<const QHash<QString, qsizetype>>& positions, const QString& id)
{
    // The pointer is null in a default-constructed snapshot, whose lists are empty, so every id
    // gives -1.
    return positions ? positions->value(id, -1) : -1;
}

} // namespace

// The position hashes are built from the members, not from the parameters, which are already moved
// from. This relies on the class declaring the lists before the hashes, because members are
// initialised in declaration order.
AcademicSnapshot::AcademicSnapshot(QList<Semester> semesters, QList<SemesterPeriod> periods,
                                   QList<Course> courses, QList<CoursePage> pages,
                                   QList<CourseRule> rules, QList<CalendarException> exceptions,
                                   QList<CourseSession> sessions,
                                   QList<LocalAttachment> attachments,
                                   QList<CourseContent> contents, QList<ReviewItem> reviews,
                                   QList<Exam> exams)
    : semesters_(std::move(semesters)), periods_(std::move(periods)), courses_(std::move(courses)),
      pages_(std::move(pages)), rules_(std::move(rules)), exceptions_(std::move(exceptions)),
      sessions_(std::move(sessions)), attachments_(std::move(attachments)),
      contents_(std::move(contents)), reviews_(std::move(reviews)), exams_(std::move(exams)),
      liveSessions_(livePositions(sessions_)), liveContents_(livePositions(contents_)),
      liveReviews_(livePositions(reviews_))
{
}

const AcademicSnapshot& AcademicSnapshot::empty()
{
    // A function-local static is created on the first call, and C++ makes that initialisation
    // thread-safe.
    static const AcademicSnapshot instance;
    return instance;
}

AcademicSnapshot AcademicSnapshot::copyWith(const Changes& changes) const
{
    // QList shares its data implicitly and the hashes sit behind shared pointers, so this copy
    // duplicates no records.
    AcademicSnapshot copy = *this;
    if (changes.semesters) copy.semesters_ = *changes.semesters;
    if (changes.periods) copy.periods_ = *changes.periods;
    if (changes.courses) copy.courses_ = *changes.courses;
    if (changes.pages) copy.pages_ = *changes.pages;
    if (changes.rules) copy.rules_ = *changes.rules;
    if (changes.exceptions) copy.exceptions_ = *changes.exceptions;
    if (changes.sessions) {
        copy.sessions_ = *changes.sessions;
        // The hash must be replaced together with its list; the old one would point at wrong
        // records or past the end. The contents and reviews below follow the same rule.
        copy.liveSessions_ = livePositions(copy.sessions_);
    }
    if (changes.attachments) copy.attachments_ = *changes.attachments;
    if (changes.contents) {
        copy.contents_ = *changes.contents;
        copy.liveContents_ = livePositions(copy.contents_);
    }
    if (changes.reviews) {
        copy.reviews_ = *changes.reviews;
        copy.liveReviews_ = livePositions(copy.reviews_);
    }
    if (changes.exams) copy.exams_ = *changes.exams;
    return copy;
}

qsizetype AcademicSnapshot::liveSessionAt(const QString& id) const
{
    return positionIn(liveSessions_, id);
}

qsizetype AcademicSnapshot::liveContentAt(const QString& id) const
{
    return positionIn(liveContents_, id);
}

qsizetype AcademicSnapshot::liveReviewAt(const QString& id) const
{
    return positionIn(liveReviews_, id);
}

JsonObject ruleMapWithWeeks(const CourseRule& rule)
{
    JsonObject map = jsonFromRowMap(rule.toMap());
    QList<qint64> weeks = rule.weeks();
    // Sorts a copy, leaving the rule as it is. Weeks held as 3, 1, 2 give the same text as 1, 2,
    // 3, so their order cannot change the fingerprint.
    std::sort(weeks.begin(), weeks.end());
    JsonArray list;
    list.reserve(size_t(weeks.size()));
    for (qint64 week : weeks)
        list.emplace_back(week);
    map.insert(QStringLiteral("weeks"), JsonValue(std::move(list)));
    return map;
}

JsonArray sortedById(QList<JsonObject> maps)
{
    const QString idKey = QStringLiteral("id");
    // A missing or non-text id compares as an empty string and comes first. The stable sort keeps
    // rows with equal ids in their incoming order.
    std::stable_sort(maps.begin(), maps.end(), [&](const JsonObject& a, const JsonObject& b) {
        const JsonValue* left = a.find(idKey);
        const JsonValue* right = b.find(idKey);
        const QString l = left && left->isString() ? left->toString() : QString();
        const QString r = right && right->isString() ? right->toString() : QString();
        // Compares code units without locale rules, so the result is the same on every machine:
        // "10" comes before "2" and "B" before "a".
        return QStringView(l).compare(QStringView(r), Qt::CaseSensitive) < 0;
    });
    JsonArray result;
    result.reserve(size_t(maps.size()));
    for (JsonObject& map : maps)
        result.emplace_back(std::move(map));
    return result;
}

namespace {

template <typename T, typename Keep>
QList<JsonObject> rowMaps(const QList<T>& records, Keep keep)
{
    QList<JsonObject> maps;
    for (const T& record : records) {
        if (keep(record))
            maps.append(jsonFromRowMap(record.toMap()));
    }
    return maps;
}

// The kept records in the order sortedById gives their row maps (a record's "id" column is its
// meta id). The fingerprint writes their rows one at a time: building a JSON object per session
// cost more than hashing the text.
template <typename T, typename Keep>
std::vector<const T*> recordsById(const QList<T>& records, Keep keep)
{
    // The pointers refer into the caller's list and are valid only while that list lives and stays
    // unmodified. The fingerprint uses them up within a single expression.
    std::vector<const T*> kept;
    kept.reserve(std::size_t(records.size()));
    for (const T& record : records) {
        if (keep(record))
            kept.push_back(&record);
    }
    // Must order exactly as sortedById does, otherwise the text written here would differ from
    // that of the equivalent JSON list.
    std::stable_sort(kept.begin(), kept.end(), [](const T* a, const T* b) {
        return QStringView(a->id()).compare(QStringView(b->id()), Qt::CaseSensitive) < 0;
    });
    return kept;
}

template <typename T>
void writeRows(JsonUtf8Writer& writer, const std::vector<const T*>& records)
{
    writer.punctuation('[');
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0)
            writer.punctuation(',');
        // Sessions write their row straight into the writer, while other types go through a row
        // map. The choice is made at compile time, so only CourseSession needs a writeRow.
        if constexpr (std::is_same_v<T, CourseSession>)
            records[i]->writeRow(writer);
        else
            writer.row(records[i]->toMap());
    }
    writer.punctuation(']');
}

QSet<QString> courseIdsOf(const QList<Course>& courses, const QString& semesterId)
{
    // Rules, sessions and exams are matched to a semester through their course id, so callers
    // collect the semester's courses first and test membership in this set.
    QSet<QString> ids;
    for (const Course& course : courses) {
        if (course.semesterId() == semesterId)
            ids.insert(course.id());
    }
    return ids;
}

} // namespace

QString AcademicSnapshot::scheduleFingerprint(const QString& semesterId) const
{
    // A rule or session whose course is not in the snapshot's course list stays out of the digest.
    const QSet<QString> courseIds = courseIdsOf(courses_, semesterId);
    QList<JsonObject> rules;
    for (const CourseRule& rule : rules_) {
        if (courseIds.contains(rule.courseId()))
            rules.append(ruleMapWithWeeks(rule));
    }
    // The same text as a JSON list of the six lists sorted by id, written without building it.
    const JsonValue sortedRules(sortedById(std::move(rules)));
    // The order of the six lists and the punctuation between them are part of the hashed text;
    // changing either changes every digest, even for the same data. An empty list still writes its
    // brackets, so the lists keep their places.
    return stableDigestOfWritten([&](JsonUtf8Writer& writer) {
        writer.punctuation('[');
        writeRows(writer, recordsById(semesters_, [&](const Semester& s) { return s.id() == semesterId; }));
        writer.punctuation(',');
        writeRows(writer, recordsById(periods_, [&](const SemesterPeriod& p) { return p.semesterId() == semesterId; }));
        writer.punctuation(',');
        writeRows(writer, recordsById(courses_, [&](const Course& c) { return courseIds.contains(c.id()); }));
        writer.punctuation(',');
        // Rules are written as ready JSON because their weeks are added on top of the row map,
        // which writeRows would leave out.
        writer.value(sortedRules);
        writer.punctuation(',');
        writeRows(writer,
                  recordsById(exceptions_, [&](const CalendarException& e) { return e.semesterId() == semesterId; }));
        writer.punctuation(',');
        writeRows(writer, recordsById(sessions_, [&](const CourseSession& s) { return courseIds.contains(s.courseId()); }));
        writer.punctuation(']');
    });
}

QString AcademicSnapshot::examFingerprint(const QString& semesterId) const
{
    const QSet<QString> courseIds = courseIdsOf(courses_, semesterId);
    // No live filter is applied, so an exam that is soft-deleted but still listed counts, and its
    // row changing alters the digest.
    return stableDigest(JsonValue(sortedById(
        rowMaps(exams_, [&](const Exam& e) { return courseIds.contains(e.courseId()); }))));
}

QString AcademicSnapshot::semesterCatalogFingerprint() const
{
    // The filter keeps every semester, so adding, removing or editing one changes the digest.
    return stableDigest(
        JsonValue(sortedById(rowMaps(semesters_, [](const Semester&) { return true; }))));
}

} // namespace velorin
