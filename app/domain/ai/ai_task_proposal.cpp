/*
 * Turns the model's decoded JSON answer into a typed proposal, or throws FormatError.
 * AiTaskProposal::fromJson checks the message and kind, then the exact key set for that kind, and
 * hands the nested objects to the parser for that part. Those parsers share small helpers for key
 * sets, texts and allowed values, and read times through parseAiLocalTime. A refusal leaves by
 * exception, so a caller receives a complete proposal or none. Whether batch sources really occur
 * in the user's text is a separate question, asked through hasValidSources once parsing is done.
 */
#include "domain/ai/ai_task_proposal.h"

#include "domain/ai/ai_local_time.h"
#include "platform/errors.h"
#include "platform/json_value.h"
#include "platform/text.h"

#include <QRegularExpression>

#include <initializer_list>

namespace velorin {

namespace {

// The sentence depends on the part being read: this one serves the outer answer, drafts, course
// tasks and batches, and the next three serve task queries, review requests and knowledge points.
const QString kGeneral = QStringLiteral("AI 返回的草稿格式不完整，请重新生成。");
const QString kQueryText = QStringLiteral("AI 查询或修改格式不完整。");
const QString kReviewText = QStringLiteral("AI 返回的复习方案格式不完整，请重新生成。");
const QString kKnowledgeText = QStringLiteral("AI 返回的知识点草稿格式不完整，请重新生成。");

// Being noreturn, it lets callers dereference an optional or pointer right after the failed check
// without an else branch.
[[noreturn]] void refuse(const QString& text) { throw FormatError(text); }

// Equal size plus the presence of each listed key leaves no room for an extra one, provided the
// listed keys are distinct. Parsers rely on this when they later dereference member() without a
// null test.
bool exactKeys(const JsonObject& object, std::initializer_list<const char*> keys)
{
    if (object.size() != qsizetype(keys.size()))
        return false;
    for (const char* key : keys) {
        if (!object.contains(QString::fromLatin1(key)))
            return false;
    }
    return true;
}

// Control characters other than tab and line breaks have no place in a proposal's texts.
bool hasControl(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // The second range is DEL and the C1 controls; 0x85 is let through because it is the
        // next-line character, a line break.
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || (u >= 0x7f && u <= 0x9f && u != 0x85))
            return true;
    }
    return false;
}

// A string member of at most max code units as received; its trimmed form.
std::optional<QString> text(const JsonObject& object, const char* key, qsizetype max, bool nonEmpty)
{
    const JsonValue* value = object.find(QString::fromLatin1(key));
    // Length and control characters are judged on the raw text, before trimming: a title of 120
    // characters plus one trailing space has 121 and is refused.
    if (!value || !value->isString() || value->toString().size() > max || hasControl(value->toString()))
        return std::nullopt;
    QString trimmed = trimText(value->toString());
    // Tested after trimming, so a text of blanks alone counts as empty.
    if (nonEmpty && trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString requireText(const JsonObject& object, const char* key, qsizetype max, bool nonEmpty,
                    const QString& fault)
{
    std::optional<QString> value = text(object, key, max, nonEmpty);
    if (!value)
        refuse(fault);
    return *value;
}

// A string member that equals one of the values exactly.
std::optional<QString> oneOf(const JsonValue* value, std::initializer_list<const char*> allowed)
{
    // The comparison is case-sensitive and nothing is trimmed, so "Active" or "active " gives
    // none.
    if (!value || !value->isString())
        return std::nullopt;
    for (const char* item : allowed) {
        if (value->toString() == QLatin1String(item))
            return value->toString();
    }
    return std::nullopt;
}

const JsonValue* member(const JsonObject& object, const char* key)
{
    return object.find(QString::fromLatin1(key));
}

bool isIntegerIn(const JsonValue* value, qint64 low, qint64 high)
{
    // isInteger is tested before toInteger is called, so a string or a fraction is refused rather
    // than converted. Both bounds are inclusive.
    return value && value->isInteger() && value->toInteger() >= low && value->toInteger() <= high;
}

// The six-key task object of draft, course_task and batch items.
AiTaskDraft parseTask(const JsonValue& value, const DeviceZone& zone)
{
    if (!value.isObject())
        refuse(kGeneral);
    const JsonObject& task = value.toObject();
    // All six keys have to be present even when a time is unknown; the model then sends null for
    // it.
    if (!exactKeys(task, {"title", "notes", "category", "start_local", "end_local", "due_local"}))
        refuse(kGeneral);
    AiTaskDraft draft;
    draft.title = requireText(task, "title", 120, true, kGeneral);
    draft.notes = requireText(task, "notes", 2000, false, kGeneral);
    const JsonValue* category = member(task, "category");
    std::optional<TaskCategory> parsed =
        category && category->isString() ? taskCategoryFromName(category->toString()) : std::nullopt;
    if (!parsed)
        refuse(kGeneral);
    draft.category = *parsed;
    // A bad time throws the sentence of parseAiLocalTime, not the general one used in the rest of
    // this function.
    draft.startLocal = parseAiLocalTime(member(task, "start_local"), zone);
    draft.endLocal = parseAiLocalTime(member(task, "end_local"), zone);
    draft.dueLocal = parseAiLocalTime(member(task, "due_local"), zone);
    // An end needs a start and has to lie after it; equal times are refused. The due time is
    // independent of both.
    if (draft.endLocal && (!draft.startLocal || *draft.endLocal <= *draft.startLocal))
        refuse(kGeneral);
    return draft;
}

AiCourseTaskRequest parseCourseTask(const JsonObject& answer, const DeviceZone& zone)
{
    // The task object has the same six keys as a plain draft, but its three times have to be null,
    // since the placement comes from the course object instead.
    const AiTaskDraft draft = parseTask(answer.value(QStringLiteral("task")), zone);
    if (draft.startLocal || draft.endLocal || draft.dueLocal)
        refuse(kGeneral);
    const JsonValue course = answer.value(QStringLiteral("course"));
    if (!course.isObject())
        refuse(kGeneral);
    const JsonObject& object = course.toObject();
    if (!exactKeys(object, {"query", "week", "ordinal", "timing", "offset_minutes"}))
        refuse(kGeneral);
    AiCourseTaskRequest request;
    request.title = draft.title;
    request.notes = draft.notes;
    request.category = draft.category;
    request.query = requireText(object, "query", 120, true, kGeneral);
    const std::optional<QString> week = oneOf(member(object, "week"), {"this_week", "next_week"});
    if (!week)
        refuse(kGeneral);
    request.week = *week;
    const JsonValue* ordinal = member(object, "ordinal");
    // The string "last" is stored as no ordinal, which ordinalLabel reads back as the last class.
    // Numbers have to be JSON integers, so "2" in quotes is refused.
    if (ordinal->isString() && ordinal->toString() == QLatin1String("last"))
        request.ordinal = std::nullopt;
    else if (isIntegerIn(ordinal, 1, 20))
        request.ordinal = int(ordinal->toInteger());
    else
        refuse(kGeneral);
    const JsonValue* timing = member(object, "timing");
    const std::optional<AiCourseTiming> parsedTiming =
        timing->isString() ? aiCourseTimingFromValue(timing->toString()) : std::nullopt;
    if (!parsedTiming)
        refuse(kGeneral);
    request.timing = *parsedTiming;
    const JsonValue* offset = member(object, "offset_minutes");
    // Zero and null stay distinct: 0 is stored as an amount, null leaves offsetMinutes unset. The
    // upper bound of 10080 minutes is seven days.
    if (isIntegerIn(offset, 0, 10080))
        request.offsetMinutes = int(offset->toInteger());
    else if (!offset->isNull())
        refuse(kGeneral);
    return request;
}

AiTaskBatch parseBatch(const JsonObject& answer, const DeviceZone& zone)
{
    const JsonValue items = answer.value(QStringLiteral("items"));
    // A batch of one is refused.
    if (!items.isArray() || items.toArray().size() < 2 || items.toArray().size() > 10)
        refuse(kGeneral);
    AiTaskBatch batch;
    for (const JsonValue& element : items.toArray()) {
        if (!element.isObject())
            refuse(kGeneral);
        const JsonObject& item = element.toObject();
        if (!exactKeys(item, {"source", "task", "clarification"}))
            refuse(kGeneral);
        AiBatchItem parsed;
        // The source is stored trimmed, so hasValidSources later looks for the excerpt without its
        // outer blanks.
        parsed.source = requireText(item, "source", 2000, true, kGeneral);
        parsed.clarification = requireText(item, "clarification", 400, false, kGeneral);
        // A fault in one item throws out of the whole function, so a batch is not shortened to its
        // valid items.
        parsed.draft = parseTask(item.value(QStringLiteral("task")), zone);
        batch.items.append(std::move(parsed));
    }
    return batch;
}

} // namespace

QString AiCourseTaskRequest::ordinalLabel() const
{
    // No ordinal stands for the last class; otherwise the number goes into the label as it is, so
    // 3 gives "第 3 次".
    if (!ordinal)
        return QStringLiteral("最后一次");
    return QStringLiteral("第 ") + QString::number(*ordinal) + QStringLiteral(" 次");
}

AiTaskQueryRequest AiTaskQueryRequest::parse(const JsonValue& query, const JsonValue* changes,
                                             bool isUpdate, const DeviceZone& zone)
{
    if (!query.isObject())
        refuse(kQueryText);
    const JsonObject& object = query.toObject();
    if (!exactKeys(object, {"text", "status", "date_field", "from_local", "until_local"}))
        refuse(kQueryText);
    AiTaskQueryRequest request;
    // isUpdate doubles as the nonEmpty flag: a plain query may leave the text empty, while an
    // update has to name what it looks for.
    request.text = requireText(object, "text", 120, isUpdate, kQueryText);
    const std::optional<QString> status =
        oneOf(member(object, "status"), {"active", "all", "todo", "doing", "done", "cancelled"});
    if (!status)
        refuse(kQueryText);
    request.status = *status;
    const JsonValue* dateField = member(object, "date_field");
    // Null leaves dateField unset; any other value has to be one of the three names.
    if (!dateField->isNull()) {
        request.dateField = oneOf(dateField, {"start", "due", "any"});
        if (!request.dateField)
            refuse(kQueryText);
    }
    request.fromLocal = parseAiLocalTime(member(object, "from_local"), zone);
    request.untilLocal = parseAiLocalTime(member(object, "until_local"), zone);
    const bool bounded = request.fromLocal || request.untilLocal;
    // Field and bounds go together: "due" with two null bounds is refused, and so is a bound with
    // a null date_field. One bound is enough.
    if (bounded != request.dateField.has_value())
        refuse(kQueryText);
    // The upper bound is exclusive, so equal bounds would describe an empty range and are refused.
    if (request.fromLocal && request.untilLocal && *request.untilLocal <= *request.fromLocal)
        refuse(kQueryText);
    if (!isUpdate) {
        // fromJson already refuses a query that has this key; the test keeps the rule for direct
        // callers as well.
        if (changes)
            refuse(kQueryText);
        return request;
    }
    // An update without an edit is refused, so changes holds at least one entry when this function
    // returns for an update.
    if (!changes || !changes->isObject() || changes->toObject().isEmpty())
        refuse(kQueryText);
    static const QStringList allowed{QStringLiteral("title"), QStringLiteral("notes"),
                                     QStringLiteral("status"), QStringLiteral("start_local"),
                                     QStringLiteral("end_local"), QStringLiteral("due_local")};
    const JsonObject& edits = changes->toObject();
    // Keys are checked in a pass of their own before a value is read. An unknown key therefore
    // gives the query sentence even if a time before it is also bad, and the last branch of the
    // next loop can take what is left to be title or notes.
    for (const auto& [key, value] : edits) {
        if (!allowed.contains(key))
            refuse(kQueryText);
    }
    RowMap map;
    for (const auto& [key, value] : edits) {
        if (key.endsWith(QLatin1String("_local"))) {
            const std::optional<qint64> time = parseAiLocalTime(&value, zone);
            // Dropping the six characters of "_local" turns "start_local" into "start_at". A null
            // time becomes an invalid QVariant, which keeps "clear this column" apart from a key
            // that was not sent.
            map.insert(key.chopped(6) + QStringLiteral("_at"), time ? QVariant(*time) : QVariant());
        } else if (key == QLatin1String("status")) {
            // The name is checked against the known task statuses but stored as text, in the form
            // it was received.
            if (!value.isString() || !taskStatusFromName(value.toString()))
                refuse(kQueryText);
            map.insert(key, value.toString());
        } else {
            const bool title = key == QLatin1String("title");
            // A title has to keep some text after trimming, while notes may become empty, which is
            // how an edit clears them.
            map.insert(key, requireText(edits, title ? "title" : "notes", title ? 120 : 2000, title,
                                        kQueryText));
        }
    }
    request.changes = std::move(map);
    return request;
}

AiReviewRequest AiReviewRequest::parse(const JsonValue& query, const JsonValue* changes, bool isUpdate)
{
    if (!query.isObject())
        refuse(kReviewText);
    const JsonObject& object = query.toObject();
    if (!exactKeys(object, {"text", "course", "semester", "status"}))
        refuse(kReviewText);
    AiReviewRequest request;
    // Text, course and semester may be empty here, but their keys have to be present; the stricter
    // rule for updates follows further down.
    request.text = requireText(object, "text", 160, false, kReviewText);
    request.course = requireText(object, "course", 120, false, kReviewText);
    request.semester = requireText(object, "semester", 120, false, kReviewText);
    request.status = requireText(object, "status", 30, false, kReviewText);
    static const QStringList statuses{QStringLiteral("all"), QStringLiteral("pending"),
                                      QStringLiteral("not_reviewed"), QStringLiteral("in_progress"),
                                      QStringLiteral("reviewed")};
    // The length limit above only bounds the string; this list decides which filters are accepted.
    if (!statuses.contains(request.status))
        refuse(kReviewText);
    if (!isUpdate) {
        if (changes)
            refuse(kReviewText);
        return request;
    }
    // An update needs a non-empty text and exactly one edit, the status. The order matters:
    // changes is tested for null before it is dereferenced.
    if (request.text.isEmpty() || !changes || !changes->isObject()
        || !exactKeys(changes->toObject(), {"status"}))
        refuse(kReviewText);
    const JsonValue target = changes->toObject().value(QStringLiteral("status"));
    // target stays unset for a query, so a set target also tells a caller that this is an update.
    request.target = target.isString() ? reviewStatusFromText(target.toString()) : std::nullopt;
    if (!request.target)
        refuse(kReviewText);
    return request;
}

AiKnowledgeRequest AiKnowledgeRequest::parse(const JsonValue& knowledge, const JsonValue& course)
{
    // Both objects are checked before a member is read, so the toObject calls below work on real
    // objects.
    if (!knowledge.isObject() || !course.isObject()
        || !exactKeys(knowledge.toObject(), {"title", "notes"})
        || !exactKeys(course.toObject(), {"query", "semester", "date"}))
        refuse(kKnowledgeText);
    AiKnowledgeRequest request;
    request.title = requireText(knowledge.toObject(), "title", 160, true, kKnowledgeText);
    request.notes = requireText(knowledge.toObject(), "notes", 2000, false, kKnowledgeText);
    request.query = requireText(course.toObject(), "query", 120, true, kKnowledgeText);
    request.semester = requireText(course.toObject(), "semester", 120, false, kKnowledgeText);
    const JsonValue date = course.toObject().value(QStringLiteral("date"));
    // Null means that no date was given and leaves it unset. A string has to pass validDate and is
    // kept as text, so no time zone takes part; other types are refused.
    if (date.isString() && validDate(date.toString()))
        request.date = date.toString();
    else if (!date.isNull())
        refuse(kKnowledgeText);
    return request;
}

bool AiKnowledgeRequest::validDate(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    // The pattern accepts 2026-02-30; QDate is what rejects it.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    return date.isValid() && date.year() >= 2000 && date.year() <= 2100;
}

// Sources are tested one by one against the whole text, without regard to their order. An empty
// item list gives true; parseBatch does not produce one.
bool AiTaskBatch::hasValidSources(const QString& text) const
{
    for (const AiBatchItem& item : items) {
        if (!text.contains(item.source, Qt::CaseSensitive))
            return false;
    }
    return true;
}

// Clarify is not stored but derived from the absence of everything else. A new kind of part has to
// be added to this test, or its proposals would read as clarify. A default-constructed proposal
// counts as clarify too.
bool AiTaskProposal::isClarify() const
{
    return !draft && !courseTask && !query && !review && !knowledge && !batch && !unsupported;
}

AiTaskProposal AiTaskProposal::fromJson(const JsonValue& value, const DeviceZone& zone)
{
    if (!value.isObject())
        refuse(kGeneral);
    const JsonObject& answer = value.toObject();
    const JsonValue* message = member(answer, "message");
    // The message is checked before the kind, as every kind carries one. It may be empty for kinds
    // that bring a part of their own.
    if (!message || !message->isString() || message->toString().size() > 600
        || hasControl(message->toString()))
        refuse(kGeneral);
    const JsonValue* kindValue = member(answer, "kind");
    if (!kindValue || !kindValue->isString())
        refuse(kGeneral);
    const QString& kind = kindValue->toString();
    AiTaskProposal proposal;
    proposal.message = trimText(message->toString());

    if (kind == QLatin1String("task_batch")) {
        if (!exactKeys(answer, {"kind", "message", "items"}))
            refuse(kGeneral);
        proposal.batch = parseBatch(answer, zone);
    } else if (kind == QLatin1String("clarify") || kind == QLatin1String("unsupported")) {
        // Here "task" may be missing or null, so exactKeys cannot be used; kind and message are
        // already known to be present, and the loop only has to reject other keys.
        for (const auto& [key, item] : answer) {
            if (key != QLatin1String("kind") && key != QLatin1String("message") && key != QLatin1String("task"))
                refuse(kGeneral);
        }
        const JsonValue* task = member(answer, "task");
        // With no part set, the message is all the user would see, so it has to hold some text
        // after trimming.
        if ((task && !task->isNull()) || proposal.message.isEmpty())
            refuse(kGeneral);
        proposal.unsupported = kind == QLatin1String("unsupported");
    } else if (kind == QLatin1String("knowledge_create")) {
        if (!exactKeys(answer, {"kind", "message", "knowledge", "course"}))
            refuse(kGeneral);
        proposal.knowledge = AiKnowledgeRequest::parse(answer.value(QStringLiteral("knowledge")),
                                                       answer.value(QStringLiteral("course")));
    } else if (kind == QLatin1String("review_query") || kind == QLatin1String("review_update")) {
        const bool update = kind == QLatin1String("review_update");
        // The key set depends on the kind: "changes" is required for an update and refused for a
        // query, which is why member() below passes nullptr for a query.
        if (update ? !exactKeys(answer, {"kind", "message", "query", "changes"})
                   : !exactKeys(answer, {"kind", "message", "query"}))
            refuse(kGeneral);
        proposal.review = AiReviewRequest::parse(answer.value(QStringLiteral("query")),
                                                 member(answer, "changes"), update);
    } else if (kind == QLatin1String("task_query") || kind == QLatin1String("task_update")) {
        const bool update = kind == QLatin1String("task_update");
        if (update ? !exactKeys(answer, {"kind", "message", "query", "changes"})
                   : !exactKeys(answer, {"kind", "message", "query"}))
            refuse(kGeneral);
        proposal.query = AiTaskQueryRequest::parse(answer.value(QStringLiteral("query")),
                                                   member(answer, "changes"), update, zone);
    } else if (kind == QLatin1String("course_task")) {
        if (!exactKeys(answer, {"kind", "message", "task", "course"}))
            refuse(kGeneral);
        proposal.courseTask = parseCourseTask(answer, zone);
    } else if (kind == QLatin1String("draft")) {
        if (!exactKeys(answer, {"kind", "message", "task"}))
            refuse(kGeneral);
        proposal.draft = parseTask(answer.value(QStringLiteral("task")), zone);
    } else {
        // Kinds are matched exactly, including case; an unknown one is refused instead of being
        // treated as clarify.
        refuse(kGeneral);
    }
    return proposal;
}

} // namespace velorin
