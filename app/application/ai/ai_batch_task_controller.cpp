/*
 * Lets the user adjust a proposed batch of drafts and creates the chosen ones as new to-dos in one
 * write. Edits pass canEdit() and end in changedEntries(), which drops the preview and raises
 * generation_. prepare() checks the selected entries and stores a fresh preview, and commit()
 * accepts only that preview, after validating it again. A refusal that has a reason leaves it in
 * message_, and changed() tells listeners to read the state anew. A successful commit closes the
 * batch, while a failed one keeps it for a retry.
 */
#include "application/ai/ai_batch_task_controller.h"

#include "application/tasks/task_controller.h"
#include "domain/tasks/task_batch.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/text.h"

namespace velorin {

namespace {

const QString kEnded = QStringLiteral("本批草稿已结束，请重新输入。");
const QString kTasksUnreadable = QStringLiteral("任务资料暂不可读取，请等加载完成后再核对。");
const QString kNoEntry = QStringLiteral("未找到这条草稿，请重新生成。");
const QString kCourseRefused = QStringLiteral("本批只支持不关联课程的新普通任务。");
const QString kCount = QStringLiteral("每次请生成 2–10 条草稿。");
const QString kUnresolved = QStringLiteral("所选草稿还有待补充的信息，请先编辑并确认，或取消勾选该项。");
const QString kStale = QStringLiteral("草稿已变化，请重新核对整批任务。");
const QString kDuplicatesChanged = QStringLiteral("本机可能重复的任务已变化，请重新核对整批任务。");
const QString kAcknowledge = QStringLiteral("本机已有同名同时间任务，请确认是否仍要创建。");
const QString kSaveFailed = QStringLiteral("保存失败，本批草稿仍保留，请重试。");

} // namespace

AiBatchTaskController::AiBatchTaskController(AiTaskBatch batch, TaskController& tasks,
                                             std::function<std::optional<QString>()> readyCheck,
                                             const Clock& clock, IdSource& ids, QObject* parent)
    : QObject(parent)
    , batch_(std::move(batch))
    , tasks_(&tasks)
    , readyCheck_(std::move(readyCheck))
    , clock_(clock)
    , createdAt_(clock.now())
{
    for (int i = 0; i < batch_.items.size(); ++i) {
        const AiBatchItem& item = batch_.items.at(i);
        AiBatchEntry entry;
        entry.index = i;
        entry.id = ids.newId();
        entry.source = item.source;
        entry.clarification = item.clarification;
        entry.draft = item.draft;
        entry.selected = true;
        // An entry with an open question starts selected but unresolved, so prepare() refuses the
        // batch until updateDraft() accepts a draft for it or it is deselected.
        entry.resolved = item.clarification.isEmpty();
        entries_.append(std::move(entry));
    }
}

AiBatchTaskController::~AiBatchTaskController() = default;

int AiBatchTaskController::selectedCount() const
{
    int count = 0;
    for (const AiBatchEntry& entry : entries_)
        count += entry.selected ? 1 : 0;
    return count;
}

void AiBatchTaskController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

// The order decides which sentence is shown: an ended batch first, then the assistant's own check,
// then the task list. current() passes false because it is also asked during the write, when a
// busy task controller must not count against its own batch.
std::optional<QString> AiBatchTaskController::ready(bool source) const
{
    if (disposed_ || committed_)
        return kEnded;
    if (readyCheck_) {
        if (auto text = readyCheck_())
            return text;
    }
    if (source && (!tasks_ || !tasks_->loaded() || tasks_->busy() || tasks_->disposed() || tasks_->loadFailed()))
        return kTasksUnreadable;
    return std::nullopt;
}

// Both time stamps come from createdAt_, fixed at construction, so building the task again for a
// retry does not give it new ones. The draft's courseContext is not carried over.
VeloTask AiBatchTaskController::task(const QString& id, const AiTaskDraft& draft) const
{
    return VeloTask(id, trimText(draft.title), trimText(draft.notes), draft.category, TaskStatus::todo, draft.dueLocal,
                    draft.startLocal, draft.endLocal, createdAt_, createdAt_, std::nullopt,
                    tasks_ ? tasks_->userId() : std::nullopt, std::nullopt, 1);
}

QStringList AiBatchTaskController::duplicates(const QList<VeloTask>& tasks) const
{
    QStringList titles;
    if (!tasks_)
        return titles;
    const QList<VeloTask> existing = tasks_->tasks();
    for (const VeloTask& fresh : tasks) {
        for (const VeloTask& old : existing) {
            // A task with the same id is skipped, so tasks already stored from this batch are not
            // reported as their own duplicates. Notes and status play no part in the comparison.
            if (old.id() != fresh.id() && old.userId() == tasks_->userId() && !old.deletedAt()
                && old.title() == fresh.title() && old.category() == fresh.category()
                && old.startAt() == fresh.startAt() && old.endAt() == fresh.endAt() && old.dueAt() == fresh.dueAt()) {
                titles.append(fresh.title());
                // One match is enough: a new task adds its title once, however many stored tasks
                // resemble it.
                break;
            }
        }
    }
    return titles;
}

bool AiBatchTaskController::canEdit(int index)
{
    // These refusals are silent; the ones below leave a sentence in message_.
    if (busy_ || disposed_ || committed_)
        return false;
    // Assigning the result also clears the sentence of an earlier refusal.
    message_ = ready();
    if (!message_ && (index < 0 || index >= entries_.size()))
        message_ = kNoEntry;
    if (message_)
        notify();
    return !message_;
}

void AiBatchTaskController::changedEntries()
{
    preview_.reset();
    // Changed drafts make a new batch, which has to pass the check for future times again.
    attempted_ = false;
    ++generation_;
    message_.reset();
    notify();
}

void AiBatchTaskController::setSelected(int index, bool value)
{
    if (!canEdit(index))
        return;
    entries_[index].selected = value;
    changedEntries();
}

bool AiBatchTaskController::updateDraft(int index, const AiTaskDraft& draft)
{
    if (!canEdit(index))
        return false;
    try {
        // The checks run on a temporary task, and the entry is written only after they pass, so a
        // refused edit leaves the earlier draft in place.
        const VeloTask fresh = task(entries_.at(index).id, draft);
        TaskBatch::validate({fresh}, tasks_->userId());
        // Has to look at the draft, because the task built from it no longer shows the course.
        if (draft.courseContext)
            throw StateError(kCourseRefused);
        TaskBatch::validateFuture({fresh}, clock_.now());
    } catch (const StateError& error) {
        message_ = error.text();
        notify();
        return false;
    }
    entries_[index].draft = draft;
    entries_[index].resolved = true;
    changedEntries();
    return true;
}

AiBatchPreviewRef AiBatchTaskController::prepare()
{
    if (busy_ || disposed_ || committed_)
        return nullptr;
    // Dropped before any check, so that a refusal leaves no older preview to commit and the return
    // value below is null.
    preview_.reset();
    attempted_ = false;
    message_ = ready();
    if (message_) {
        notify();
        return nullptr;
    }
    try {
        // Counts the whole proposal, not the selection: three drafts with one selected pass here.
        if (batch_.items.size() < 2 || batch_.items.size() > 10)
            throw StateError(kCount);
        QList<AiBatchEntry> chosen;
        for (const AiBatchEntry& entry : entries_) {
            if (entry.selected)
                chosen.append(entry);
        }
        // Runs over all chosen entries before the course check, so an open question anywhere is
        // reported first.
        for (const AiBatchEntry& entry : chosen) {
            if (!entry.resolved)
                throw StateError(kUnresolved);
        }
        for (const AiBatchEntry& entry : chosen) {
            if (entry.draft.courseContext)
                throw StateError(kCourseRefused);
        }
        QList<VeloTask> fresh;
        for (const AiBatchEntry& entry : chosen)
            fresh.append(task(entry.id, entry.draft));
        const QList<VeloTask> checked = TaskBatch::validate(fresh, tasks_->userId());
        TaskBatch::validateFuture(checked, clock_.now());
        auto preview = std::make_shared<AiBatchPreview>();
        preview->tasks = checked;
        // Copies, so the preview keeps showing what was checked even when the entries change
        // later.
        preview->entries = chosen;
        preview->duplicates = duplicates(checked);
        preview->generation = generation_;
        preview_ = std::move(preview);
    } catch (const StateError& error) {
        message_ = error.text();
    }
    notify();
    return preview_;
}

bool AiBatchTaskController::current(const AiBatchPreviewRef& preview) const
{
    // The pointer must match as well as the generation: calling prepare() twice without an edit
    // keeps the generation, yet only the second preview is accepted.
    return !disposed_ && !committed_ && preview && preview == preview_ && preview->generation == generation_
           && !ready(false);
}

std::optional<QString> AiBatchTaskController::validate(const AiBatchPreviewRef& preview) const
{
    if (auto text = ready())
        return text;
    if (!current(preview))
        return kStale;
    // The user agreed to the list in the preview. If a similar task has been added or removed
    // since, that consent no longer fits.
    if (duplicates(preview->tasks) != preview->duplicates)
        return kDuplicatesChanged;
    // A retry replays the same ids; the task layer then answers with what it already stored.
    if (attempted_)
        return std::nullopt;
    try {
        // Asked again because time has passed since prepare(), and a task that lay ahead then may
        // not any more.
        TaskBatch::validateFuture(preview->tasks, clock_.now());
    } catch (const StateError& error) {
        return error.text();
    }
    return std::nullopt;
}

QCoro::Task<bool> AiBatchTaskController::commit(AiBatchPreviewRef preview, bool acknowledged)
{
    if (busy_ || disposed_ || committed_)
        co_return false;
    message_ = validate(preview);
    // Looks into the preview only when validate() found nothing, which also rules out a null one.
    if (!message_ && !preview->duplicates.isEmpty() && !acknowledged)
        message_ = kAcknowledge;
    if (message_) {
        notify();
        co_return false;
    }
    busy_ = true;
    // Stays set when the write fails, so that a retry of the same preview is not refused just
    // because a time has passed meanwhile.
    attempted_ = true;
    notify();
    QPointer<AiBatchTaskController> self(this);
    // Shared with the callback, so the slot stays valid even if the controller is gone when the
    // stored tasks arrive.
    auto received = std::make_shared<std::optional<QList<VeloTask>>>();
    auto writing = tasks_->createBatch(
        preview->tasks, [self, preview] { return self && self->current(preview); },
        [received](const QList<VeloTask>& stored) { *received = stored; });
    const bool saved = co_await writing;
    // The pointer is tested first, since disposed_ belongs to an object that may no longer exist.
    // The caller still learns whether the tasks were saved.
    if (!self || disposed_)
        co_return saved;
    busy_ = false;
    if (saved) {
        message_.reset();
        committed_ = true;
        if (*received)
            savedTasks_ = **received;
    } else {
        // The task controller's own reason comes before the general sentence. The preview stays,
        // so the same ids can be committed again.
        message_ = tasks_ && tasks_->message() ? *tasks_->message() : kSaveFailed;
    }
    notify();
    co_return saved;
}

void AiBatchTaskController::dispose()
{
    // Only sets the flag. A write under way sees it through current(), which then answers false,
    // and notify() falls silent.
    disposed_ = true;
}

} // namespace velorin
