/*
 * Holds the task record, the texts for its enums, its time checks and two date formatters. Rows of
 * either kind go through the shared readTask, which turns stored names back into enums and rejects
 * unknown ones; toMap writes the same names out. A task is changed by making a copy: withStatus
 * adjusts the copied members, while withAssignment goes through toMap and fromMap, so a field left
 * out of either is lost there.
 */
#include "models/tasks/velo_task.h"

#include "models/common/row_fields.h"

namespace velorin {

// The text stored in the category column. toMap writes it and readTask looks it up, so renaming
// one makes existing rows fail to load.
QString name(TaskCategory category)
{
    switch (category) {
    case TaskCategory::study: return QStringLiteral("study");
    case TaskCategory::assignment: return QStringLiteral("assignment");
    case TaskCategory::administrative: return QStringLiteral("administrative");
    case TaskCategory::club: return QStringLiteral("club");
    case TaskCategory::personal: return QStringLiteral("personal");
    }
    return {};
}

// Chinese wording, kept apart from name so that it can change without touching stored rows.
QString label(TaskCategory category)
{
    switch (category) {
    case TaskCategory::study: return QStringLiteral("学习");
    case TaskCategory::assignment: return QStringLiteral("作业");
    case TaskCategory::administrative: return QStringLiteral("学校事务");
    case TaskCategory::club: return QStringLiteral("社团");
    case TaskCategory::personal: return QStringLiteral("个人");
    }
    return {};
}

// Compares against name for the categories listed in kTaskCategories; one missing from that list
// could be written but not read back. Matching is exact, so Study gives nullopt.
std::optional<TaskCategory> taskCategoryFromName(const QString& text)
{
    for (TaskCategory category : kTaskCategories) {
        if (name(category) == text)
            return category;
    }
    return std::nullopt;
}

// Stored in the status column, under the same rule as category names: existing rows depend on the
// spelling.
QString name(TaskStatus status)
{
    switch (status) {
    case TaskStatus::todo: return QStringLiteral("todo");
    case TaskStatus::doing: return QStringLiteral("doing");
    case TaskStatus::done: return QStringLiteral("done");
    case TaskStatus::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// Wording only; no lookup here turns it back into a status.
QString label(TaskStatus status)
{
    switch (status) {
    case TaskStatus::todo: return QStringLiteral("待办");
    case TaskStatus::doing: return QStringLiteral("进行中");
    case TaskStatus::done: return QStringLiteral("已完成");
    case TaskStatus::cancelled: return QStringLiteral("已取消");
    }
    return {};
}

// The inverse of name for the statuses in kTaskStatuses, with nullopt for text that matches none.
std::optional<TaskStatus> taskStatusFromName(const QString& text)
{
    for (TaskStatus status : kTaskStatuses) {
        if (name(status) == text)
            return status;
    }
    return std::nullopt;
}

// Unlike categories and statuses, views have no lookup from text here, and toMap does not write
// them.
QString name(TaskView view)
{
    switch (view) {
    case TaskView::today: return QStringLiteral("today");
    case TaskView::all: return QStringLiteral("all");
    case TaskView::completed: return QStringLiteral("completed");
    }
    return {};
}

// Shares the text all with TaskView, so the text alone does not tell a filter from a view.
QString name(TaskFilter filter)
{
    switch (filter) {
    case TaskFilter::all: return QStringLiteral("all");
    case TaskFilter::week: return QStringLiteral("week");
    case TaskFilter::overdue: return QStringLiteral("overdue");
    case TaskFilter::noDue: return QStringLiteral("noDue");
    }
    return {};
}

// Shares today with TaskView and overdue with TaskFilter, so these texts too need their type for
// context.
QString name(TaskStatistic statistic)
{
    switch (statistic) {
    case TaskStatistic::today: return QStringLiteral("today");
    case TaskStatistic::overdue: return QStringLiteral("overdue");
    case TaskStatistic::completedToday: return QStringLiteral("completedToday");
    }
    return {};
}

// Stores what it is given without checking that the values agree, for instance that a done task
// has a completion time or that a start precedes its end.
VeloTask::VeloTask(QString id, QString title, QString notes, TaskCategory category,
                   TaskStatus status, std::optional<qint64> dueAt, std::optional<qint64> startAt,
                   std::optional<qint64> endAt, qint64 createdAt, qint64 updatedAt,
                   std::optional<qint64> completedAt, std::optional<QString> userId,
                   std::optional<QString> courseId, qint64 revision,
                   std::optional<qint64> deletedAt, std::optional<AssignmentInstance> assignment,
                   std::optional<QString> reviewItemId, std::optional<qint64> visibleFrom,
                   std::optional<qint64> visibleUntil)
    : id_(std::move(id)), title_(std::move(title)), notes_(std::move(notes)),
      category_(category), status_(status), dueAt_(dueAt), startAt_(startAt), endAt_(endAt),
      createdAt_(createdAt), updatedAt_(updatedAt), completedAt_(completedAt),
      userId_(std::move(userId)), courseId_(std::move(courseId)), revision_(revision),
      deletedAt_(deletedAt), assignment_(std::move(assignment)),
      reviewItemId_(std::move(reviewItemId)), visibleFrom_(visibleFrom),
      visibleUntil_(visibleUntil)
{
}

namespace {

// The fields of a task from a row map or a query's row alike.
template <typename Row>
VeloTask readTask(const Row& row, std::optional<AssignmentInstance> assignment)
{
    using fields::Key;
    // Columns read without mayBeAbsent are the ones a row has to supply: id, title, notes,
    // category, status, created_at and updated_at. The others may be left out of the row.
    QString id = fields::text(row, "id");
    QString title = fields::text(row, "title");
    QString notes = fields::text(row, "notes");
    const std::optional<TaskCategory> category = taskCategoryFromName(fields::text(row, "category"));
    // Both enum checks must come before the constructor call, which dereferences the optionals and
    // relies on invalidField not returning.
    if (!category)
        fields::invalidField("category");
    const std::optional<TaskStatus> status = taskStatusFromName(fields::text(row, "status"));
    if (!status)
        fields::invalidField("status");
    // A row without a revision counts as revision 1. The assignment is not read from the row; the
    // caller supplies it.
    return VeloTask(std::move(id), std::move(title), std::move(notes), *category, *status,
                    fields::optionalInstant(row, "due_at", Key::mayBeAbsent),
                    fields::optionalInstant(row, "start_at", Key::mayBeAbsent),
                    fields::optionalInstant(row, "end_at", Key::mayBeAbsent),
                    fields::instant(row, "created_at"), fields::instant(row, "updated_at"),
                    fields::optionalInstant(row, "completed_at", Key::mayBeAbsent),
                    fields::optionalText(row, "user_id", Key::mayBeAbsent),
                    fields::optionalText(row, "course_id", Key::mayBeAbsent),
                    fields::optionalInteger(row, "revision", Key::mayBeAbsent).value_or(1),
                    fields::optionalInstant(row, "deleted_at", Key::mayBeAbsent),
                    std::move(assignment),
                    fields::optionalText(row, "review_item_id", Key::mayBeAbsent),
                    fields::optionalInstant(row, "visible_from", Key::mayBeAbsent),
                    fields::optionalInstant(row, "visible_until", Key::mayBeAbsent));
}

} // namespace

VeloTask VeloTask::fromMap(const RowMap& row, std::optional<AssignmentInstance> assignment)
{
    return readTask(row, std::move(assignment));
}

// Reads straight from a query's current row, with the same rules as fromMap, because both use one
// template.
VeloTask VeloTask::fromRow(const Statement& row, std::optional<AssignmentInstance> assignment)
{
    return readTask(row, std::move(assignment));
}

// The assignment is left out, so a caller that needs it must store or pass it separately.
RowMap VeloTask::toMap() const
{
    RowMap row{{QStringLiteral("id"), id_},
               {QStringLiteral("title"), title_},
               {QStringLiteral("notes"), notes_},
               {QStringLiteral("category"), name(category_)},
               {QStringLiteral("status"), name(status_)},
               {QStringLiteral("due_at"), fields::nullable(dueAt_)},
               {QStringLiteral("start_at"), fields::nullable(startAt_)},
               {QStringLiteral("end_at"), fields::nullable(endAt_)},
               {QStringLiteral("created_at"), createdAt_},
               {QStringLiteral("updated_at"), updatedAt_},
               {QStringLiteral("completed_at"), fields::nullable(completedAt_)},
               {QStringLiteral("user_id"), fields::nullable(userId_)},
               {QStringLiteral("course_id"), fields::nullable(courseId_)},
               {QStringLiteral("revision"), revision_},
               {QStringLiteral("deleted_at"), fields::nullable(deletedAt_)}};
    // The three review keys appear together or not at all. Without a review item, visibleFrom_ and
    // visibleUntil_ are not written even if set, so they do not survive a trip through the row.
    if (reviewItemId_) {
        row.insert(QStringLiteral("review_item_id"), *reviewItemId_);
        row.insert(QStringLiteral("visible_from"), fields::nullable(visibleFrom_));
        row.insert(QStringLiteral("visible_until"), fields::nullable(visibleUntil_));
    }
    return row;
}

VeloTask VeloTask::withStatus(TaskStatus status, qint64 now) const
{
    VeloTask copy = *this;
    copy.status_ = status;
    copy.updatedAt_ = now;
    // Any status but done clears the completion time, so a reopened task carries no old one.
    // Marking a done task done again moves the time to now.
    copy.completedAt_ = status == TaskStatus::done ? std::optional<qint64>(now) : std::nullopt;
    copy.revision_ = revision_ + 1;
    return copy;
}

// Rebuilds the task from its own row with the new assignment; nullopt removes the link. Revision
// and update time stay as they were, unlike in withStatus.
VeloTask VeloTask::withAssignment(std::optional<AssignmentInstance> assignment) const
{
    return fromMap(toMap(), std::move(assignment));
}

bool VeloTask::isOverdue(qint64 at) const
{
    // The comparison is strict, so a task due at 500 is not overdue at 500 but is at 501. Done and
    // cancelled tasks, and tasks without a deadline, are not overdue.
    return (status_ == TaskStatus::todo || status_ == TaskStatus::doing) && dueAt_ && *dueAt_ < at;
}

bool VeloTask::inExecutionWindow(qint64 at) const
{
    // Tasks that do not come from a review item have no window and count as inside it at any time.
    if (!reviewItemId_)
        return true;
    // The start is included and the end is not: a window from 100 to 200 holds 100 and 199 but not
    // 200. If either bound is missing, the task is outside.
    return visibleFrom_ && visibleUntil_ && *visibleFrom_ <= at && at < *visibleUntil_;
}

// Pads all parts but the year to two digits, so 5 March 2024 at 7:04 gives 2024/03/05 07:04.
// Seconds are dropped, and the value is shown in its own time zone without conversion.
QString formatDate(const QDateTime& value)
{
    const QDate date = value.date();
    const QTime time = value.time();
    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order of
    // the markers.
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString weekday(const QDateTime& value)
{
    static const char16_t* const names[] = {u"周一", u"周二", u"周三", u"周四",
                                            u"周五", u"周六", u"周日"};
    // Qt counts Monday as 1 and Sunday as 7, and gives 0 for an invalid date, which the range
    // check turns into an empty text. Wednesday is 3 and so takes names[2].
    const int day = value.date().dayOfWeek();
    if (day < 1 || day > 7)
        return QString();
    return QString::fromUtf16(names[day - 1]);
}

} // namespace velorin
