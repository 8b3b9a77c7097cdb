/*
 * Turns a typed description into a proposal, either by asking the gateway with the user's own key
 * or through the sponsored relay, and holds it until the caller reports it as saved. generate()
 * does nothing unless ready_ is set, which initialize() does. Both routes end in accept(), which
 * stores the proposal with a clock stamp; course requests then pass through refreshCourses(),
 * selectCourse() and prepareCourseDraft() to get a draft. Proposals are shared immutable objects
 * compared by pointer, so a replaced one is refused. Raising generation_ marks requests still
 * running as outdated.
 */
#include "application/ai/ai_task_controller.h"

#include "application/academic/academic_controller.h"
#include "application/ai/deep_seek_task_gateway.h"
#include "application/ai/sponsored_ai_controller.h"
#include "domain/ai/ai_request_exception.h"
#include "platform/attempt.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"

#include <QLoggingCategory>
#include <QRegularExpression>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(aiTaskLog, "velorin.ai")

const QString kExpiredRequest = QStringLiteral("方案已失效或日期、空间发生变化，请重新发送描述。");
const QString kClockChanged = QStringLiteral("日期或设备时区已变化，请重新生成草稿。");

} // namespace

AiTaskController::AiTaskController(AcademicController& academic, DeepSeekTaskGateway& gateway,
                                   SecureAiKeyStore keyStore, SponsoredAiController& sponsored, const Clock& clock,
                                   const DeviceZone& zone, QObject* parent)
    : QObject(parent), academic_(academic), gateway_(gateway), keyStore_(std::move(keyStore)),
      sponsored_(&sponsored), clock_(clock), zone_(zone)
{
    // The relay's own changes are passed on as changed(), so a listener needs to watch only this
    // controller. dispose() cuts this connection.
    relayListener_ = connect(&sponsored, &SponsoredAiController::changed, this, &AiTaskController::notify);
}

AiTaskController::~AiTaskController() { dispose(); }

void AiTaskController::notify()
{
    if (!disposed_)
        Q_EMIT changed();
}

bool AiTaskController::sameDayAndZone(const AiClockStamp& stamp) const
{
    return AiClockStamp::of(clock_.now(), zone_) == stamp;
}

// False until a proposal has been accepted, and false again once the day or the device zone
// differs from the stamp. A draft made just before midnight therefore expires at midnight, even if
// its times still lie ahead.
bool AiTaskController::validClock() const
{
    return !disposed_ && proposalStamp_ && sameDayAndZone(*proposalStamp_);
}

QCoro::Task<> AiTaskController::initialize()
{
    if (disposed_)
        co_return;
    QPointer<AiTaskController> self(this);
    ready_ = false;
    bool failed = false;
    try {
        SecureSponsoredAiStore store = sponsored_->store();
        auto readingMode = store.readMode();
        const std::optional<AiServiceMode> stored = co_await readingMode;
        if (!self)
            co_return;
        // Without a stored choice the sponsored mode applies. The relay is initialised in both
        // modes and told whether it is the active one; the user's key is read only in own-key
        // mode, and only its presence is remembered.
        mode_ = stored.value_or(AiServiceMode::sponsored);
        if (!disposed_ && sponsored_) {
            auto starting = sponsored_->initialize(mode_ == AiServiceMode::sponsored);
            co_await starting;
            if (!self)
                co_return;
        }
        if (mode_ == AiServiceMode::ownKey && !disposed_) {
            auto readingKey = keyStore_.read();
            const std::optional<QString> key = co_await readingKey;
            if (!self)
                co_return;
            if (!disposed_)
                hasKey_ = key && !key->isEmpty();
        }
    } catch (const std::exception& error) {
        qCDebug(aiTaskLog) << "Assistant initialise failed" << errorTypeName(error);
        failed = true;
    }
    if (!self || disposed_)
        co_return;
    if (failed)
        error_ = QStringLiteral("无法读取系统安全存储，请重新打开 AI 页面或在「AI 设置」中检查配置。");
    else
        ready_ = true;
    // Cleared after a failure too, because setKey() and setMode() refuse while loading_ is set,
    // and a successful call to either can still set ready_.
    loading_ = false;
    notify();
}

// Stores a key, or removes the stored one when none is given. It is refused in sponsored mode, so
// the mode has to be switched first. Success drops the current proposal and the saved results.
QCoro::Task<bool> AiTaskController::setKey(std::optional<QString> key)
{
    if (disposed_ || busy_ || loading_ || (sponsored_ && sponsored_->busy()) || mode_ == AiServiceMode::sponsored)
        co_return false;
    if (key) {
        *key = key->trimmed();
        static const QRegularExpression space(QStringLiteral("\\s"));
        // Checked after trimming: ten characters with a blank on either side pass, while nine
        // characters or a blank in the middle are rejected before storage is touched.
        if (key->size() < 10 || key->size() > 512 || key->contains(space)) {
            error_ = QStringLiteral("请填写完整 API Key，不要包含空格或换行。");
            notify();
            co_return false;
        }
    }
    QPointer<AiTaskController> self(this);
    busy_ = true;
    error_.reset();
    notify();
    bool failed = false;
    try {
        if (key) {
            auto writing = keyStore_.write(*key);
            co_await writing;
        } else {
            auto removing = keyStore_.remove();
            co_await removing;
        }
    } catch (const std::exception& error) {
        qCDebug(aiTaskLog) << "Assistant key storage failed" << errorTypeName(error);
        failed = true;
    }
    // The controller may have been destroyed or disposed during the wait, so no member may be used
    // before this test. The key may already have been stored or removed although false is
    // returned.
    if (!self || disposed_)
        co_return false;
    if (failed) {
        error_ = QStringLiteral("系统安全存储操作失败，请重试；未使用明文文件保存密钥。");
        busy_ = false;
        notify();
        co_return false;
    }
    hasKey_ = key.has_value();
    ready_ = true;
    proposal_.reset();
    savedKnowledge_.reset();
    savedTasks_.reset();
    savedBatch_ = false;
    info_ = key ? QStringLiteral("API Key 已保存在系统安全存储中。") : QStringLiteral("已移除此空间在本机保存的 API Key。");
    busy_ = false;
    notify();
    co_return true;
}

QCoro::Task<bool> AiTaskController::setMode(AiServiceMode mode)
{
    if (disposed_ || busy_ || loading_ || (sponsored_ && sponsored_->busy()))
        co_return false;
    // Dropped before anything is stored, so the old proposal is gone even if saving the mode
    // fails. It also has to precede busy_ = true, since clear() returns early while busy without a
    // generation running.
    clear();
    QPointer<AiTaskController> self(this);
    busy_ = true;
    error_.reset();
    notify();
    bool failed = false;
    std::optional<QString> key;
    try {
        // Reading the key before writing the mode means that a failed read leaves the stored mode
        // as it was. mode_ itself changes only after the write has succeeded.
        if (mode == AiServiceMode::ownKey) {
            auto reading = keyStore_.read();
            key = co_await reading;
            if (!self || disposed_)
                co_return false;
        }
        SecureSponsoredAiStore store = sponsored_->store();
        auto writing = store.writeMode(mode);
        co_await writing;
    } catch (const std::exception& error) {
        qCDebug(aiTaskLog) << "Assistant mode storage failed" << errorTypeName(error);
        failed = true;
    }
    if (!self || disposed_)
        co_return false;
    if (failed) {
        error_ = QStringLiteral("AI 模式未能安全保存，请重试。");
        busy_ = false;
        notify();
        co_return false;
    }
    mode_ = mode;
    ready_ = true;
    hasKey_ = mode == AiServiceMode::ownKey && key && !key->isEmpty();
    if (mode == AiServiceMode::sponsored && sponsored_) {
        auto starting = sponsored_->initialize(true);
        co_await starting;
        if (!self || disposed_)
            co_return false;
    }
    info_ = mode == AiServiceMode::sponsored ? QStringLiteral("已选择赠送 AI；不会使用本机保存的 API Key。")
                                             : QStringLiteral("已选择自带 API Key，费用由你的 DeepSeek 账号承担。");
    busy_ = false;
    notify();
    co_return true;
}

void AiTaskController::dispose()
{
    if (disposed_)
        return;
    disposed_ = true;
    // The raised number makes coroutines that are still suspended stop at their next current()
    // check instead of publishing into a closed controller. The early return above makes repeated
    // calls harmless, which the destructor relies on.
    ++generation_;
    gateway_.cancel();
    disconnect(relayListener_);
    if (sponsored_)
        sponsored_->dispose();
}

bool AiTaskController::canGenerate() const
{
    if (!ready_ || loading_ || busy_ || !sponsored_ || sponsored_->busy())
        return false;
    if (mode_ == AiServiceMode::ownKey)
        return hasKey_;
    // A waiting result is enough even when the relay cannot start a new request, because
    // generate() then only reads that result.
    return sponsored_->canStart() || sponsored_->hasResult();
}

// Runs one request through the route of the current mode. Helpers report failure either by
// throwing, which becomes failureText here, or by setting error_ or info_ themselves and returning
// normally.
QCoro::Task<> AiTaskController::generate(QString input)
{
    if (disposed_ || busy_ || !sponsored_ || sponsored_->busy() || loading_ || !ready_)
        co_return;
    if (mode_ == AiServiceMode::ownKey && !hasKey_) {
        error_ = QStringLiteral("请先在 AI 设置中保存 API Key。");
        notify();
        co_return;
    }
    const QString trimmed = trimText(input);
    // The upper limit counts the raw input, blanks included: 1999 characters plus two trailing
    // blanks make 2001 and are refused, although the trimmed text would fit.
    if (trimmed.isEmpty() || input.size() > 2000) {
        error_ = QStringLiteral("请输入1–2000字的任务描述。");
        notify();
        co_return;
    }
    QPointer<AiTaskController> self(this);
    const qint64 generation = ++generation_;
    // The clock is read once, so the request and the stamp it is later checked against describe
    // the same moment, even when midnight falls between two lines.
    const qint64 now = clock_.now();
    const AiClockStamp stamp = AiClockStamp::of(now, zone_);
    busy_ = generating_ = true;
    error_.reset();
    info_.reset();
    proposal_.reset();
    savedKnowledge_.reset();
    savedTasks_.reset();
    savedBatch_ = false;
    notify();

    std::optional<QString> failureText;
    try {
        if (mode_ == AiServiceMode::sponsored) {
            // Never a second generation for a recorded request: look it up instead.
            QPointer<SponsoredAiController> relay = sponsored_;
            if (!relay->pending()) {
                auto starting = relay->start(trimmed, now);
                co_await starting;
            } else if (!relay->hasResult()) {
                auto checking = relay->checkResult();
                co_await checking;
            }
            if (self && current(generation)) {
                auto publishing = publishSponsored(trimmed, generation);
                co_await publishing;
            }
        } else {
            auto asking = generateOwnKey(trimmed, now, stamp, generation);
            co_await asking;
        }
    } catch (const AiRequestException& error) {
        failureText = error.text();
    } catch (const std::exception& error) {
        qCDebug(aiTaskLog) << "Assistant generate failed" << errorTypeName(error);
        failureText = QStringLiteral("无法生成草稿，请检查系统安全存储或稍后重试。");
    }
    // After clear() or dispose() the flags may belong to a newer request, so an outdated run must
    // leave busy_ and error_ alone.
    if (!self || !current(generation))
        co_return;
    // Assigned only when something was thrown; otherwise a message left by publishSponsored() or
    // refreshCourses() would be wiped here.
    if (failureText)
        error_ = failureText;
    busy_ = generating_ = false;
    notify();
}

QCoro::Task<> AiTaskController::generateOwnKey(QString input, qint64 now, AiClockStamp stamp, qint64 generation)
{
    QPointer<AiTaskController> self(this);
    auto reading = keyStore_.read();
    const std::optional<QString> key = co_await reading;
    if (!self || !current(generation))
        co_return;
    if (!key || key->isEmpty()) {
        // Corrects the flag when the key has vanished from storage since it was last read, so
        // canGenerate() turns false in own-key mode.
        hasKey_ = false;
        throw AiRequestException(QStringLiteral("API Key 不可用，请重新设置。"));
    }
    auto asking = gateway_.propose(*key, input, now);
    AiTaskProposal proposal = co_await asking;
    if (!self || !current(generation))
        co_return;
    // A proposal with relative dates belongs to the day and zone it was asked in.
    if (!sameDayAndZone(stamp))
        throw AiRequestException(kClockChanged);
    // A batch must point back to passages of the input. The text passed here is the trimmed one
    // that was also sent to the gateway, so both sides refer to the same string.
    if (proposal.batch && !proposal.batch->hasValidSources(input))
        throw AiRequestException(QStringLiteral("AI 草稿的来源片段未能对应输入原文，未保存任何任务。请重新生成。"));
    accept(std::move(proposal), stamp);
}

void AiTaskController::accept(AiTaskProposal proposal, const AiClockStamp& stamp)
{
    const bool course = proposal.courseTask.has_value();
    proposal_ = std::make_shared<const AiTaskProposal>(std::move(proposal));
    // The stamp has to be in place before refreshCourses(), whose canReadCourses() check fails
    // without a valid one.
    proposalStamp_ = stamp;
    resetCourseSelection();
    if (course)
        refreshCourses();
}

// Takes the relay's finished result over as the current proposal. The clock, input and source
// checks come before consumeResult(), so a result that fails one of them stays with the relay and
// can be read again or discarded.
QCoro::Task<> AiTaskController::publishSponsored(QString input, qint64 generation)
{
    QPointer<SponsoredAiController> relay = sponsored_;
    if (!relay || !relay->pending() || !relay->hasResult())
        co_return;
    // Copied because the closures below still need it during the wait, when the relay's own record
    // may change.
    const SponsoredAiPending pending = *relay->pending();
    if (!pending.matchesClock(clock_.now(), zone_)) {
        error_ = QStringLiteral("日期或设备时区已变化，原结果不能用于保存。请清除已取回结果后重新描述；已完成生成仍计入次数。");
        co_return;
    }
    if (!pending.matchesInput(input)) {
        info_ = QStringLiteral("已取回上次结果。请重新输入当时的完整描述，再点击「读取已生成结果」；不会再次生成或扣次。也可清除已取回结果。");
        co_return;
    }
    const std::optional<AiTaskProposal>& waiting = relay->result()->proposal;
    if (waiting && waiting->batch && !waiting->batch->hasValidSources(input)) {
        error_ = QStringLiteral("AI 草稿来源与输入不一致，未保存任何资料。请清除已取回结果后重新描述。");
        co_return;
    }
    QPointer<AiTaskController> self(this);
    const Clock* clock = &clock_;
    const DeviceZone* zone = &zone_;
    // Handed to the relay so that conditions can be tested again at consumption: a cancelled
    // request, a changed mode or a new day makes it return false. The closures hold a QPointer
    // because this controller may be gone by then.
    auto isCurrent = [self, generation, pending, clock, zone]() {
        return self && self->current(generation) && self->mode_ == AiServiceMode::sponsored
               && pending.matchesClock(clock->now(), *zone);
    };
    auto onConsumed = [self, clock, zone](const SponsoredAiResult& result) {
        if (!self || !result.proposal)
            return;
        self->accept(*result.proposal, AiClockStamp::of(clock->now(), *zone));
        self->info_ = QStringLiteral("已取回生成结果，请核对后保存。有效回复计入 1 次使用；本机核对、查询、修改和保存不会再扣次。");
    };
    auto consuming = relay->consumeResult(isCurrent, onConsumed);
    const bool consumed = co_await consuming;
    // Nothing is left to do after consumption, since onConsumed has already set the proposal and
    // the message. Otherwise only a changed clock is explained to the user.
    if (!self || !current(generation) || consumed)
        co_return;
    if (!pending.matchesClock(clock_.now(), zone_))
        error_ = QStringLiteral("日期或设备时区已变化，原结果已保留。请清除已取回结果后重新描述。");
}

QCoro::Task<> AiTaskController::checkSponsoredResult(QString input)
{
    if (mode_ != AiServiceMode::sponsored || disposed_ || busy_ || !sponsored_ || sponsored_->busy())
        co_return;
    QPointer<AiTaskController> self(this);
    QPointer<SponsoredAiController> relay = sponsored_;
    const qint64 generation = ++generation_;
    // generating_ stays false here, unlike in generate(), so clear() is ignored until this check
    // has finished.
    busy_ = true;
    error_.reset();
    proposal_.reset();
    notify();
    bool failed = false;
    try {
        auto checking = relay->checkResult();
        co_await checking;
        if (self && current(generation)) {
            // Trimmed in the same way as in generate(), so blanks around the retyped description
            // do not stop it from matching the recorded input.
            auto publishing = publishSponsored(trimText(input), generation);
            co_await publishing;
        }
    } catch (const std::exception& error) {
        qCDebug(aiTaskLog) << "Assistant result check failed" << errorTypeName(error);
        failed = true;
    }
    if (!self || !current(generation))
        co_return;
    if (failed)
        error_ = QStringLiteral("暂时无法读取本次结果，请稍后查询。");
    busy_ = false;
    notify();
}

QCoro::Task<> AiTaskController::discardSponsoredResult()
{
    if (disposed_ || busy_ || !sponsored_ || sponsored_->busy() || !sponsored_->hasResult())
        co_return;
    QPointer<AiTaskController> self(this);
    QPointer<SponsoredAiController> relay = sponsored_;
    const qint64 generation = ++generation_;
    busy_ = true;
    notify();
    // attempt() keeps an exception as a value, so busy_ can be released and listeners told before
    // it is rethrown to the caller.
    auto consuming = attempt([&] { return relay->consumeResult(); });
    const Attempt<bool> consumed = co_await consuming;
    if (!self)
        co_return;
    if (consumed.failure) {
        busy_ = false;
        notify();
        std::rethrow_exception(consumed.failure);
    }
    if (*consumed.value && current(generation)) {
        proposal_.reset();
        error_.reset();
        info_ = QStringLiteral("已清除取回结果。已完成生成仍计入使用次数；如需新方案，请重新明确发送。");
    }
    if (current(generation)) {
        busy_ = false;
        notify();
    }
}

// The caller must pass the very object that proposal() handed out; an equal copy is refused. The
// check also fails while other work is running, because that work may replace the proposal.
std::optional<QString> AiTaskController::validateRequest(const AiProposalRef& proposal) const
{
    if (!validClock() || busy_ || !sponsored_ || sponsored_->busy() || !proposal || proposal != proposal_)
        return kExpiredRequest;
    return std::nullopt;
}

std::optional<QString> AiTaskController::validateDraft(const AiTaskDraft* draft) const
{
    // The address has to be that of the draft inside the current proposal. Any replacement, even
    // one with the same content, makes an older pointer invalid.
    if (!validClock() || busy_ || !sponsored_ || sponsored_->busy() || !proposal_ || !proposal_->draft
        || draft != &*proposal_->draft)
        return QStringLiteral("草稿已失效或日期、空间发生变化，请返回 AI 页面重新生成。");
    const qint64 now = clock_.now();
    for (const std::optional<qint64>& time : {draft->startLocal, draft->endLocal, draft->dueLocal}) {
        // A time equal to now already counts as past: a task due at 10:00 is refused at 10:00
        // sharp. Times that are not set are skipped.
        if (time && *time <= now)
            return QStringLiteral("草稿中的任务时间已经过去，请返回 AI 页面重新生成。");
    }
    if (const std::optional<AiCourseContext>& context = draft->courseContext) {
        if (!academic_.reminderSourceReady() || !context->matches(academic_.snapshot()) || context->taskTime() <= now)
            return QStringLiteral("课程或课次已变化，或任务时间已经过去，请返回重新读取课程并生成草稿。");
    }
    return std::nullopt;
}

// Not a plain query: on refusal it sets error_ and notifies, except when disposed, so callers
// simply return.
bool AiTaskController::canReadCourses()
{
    if (disposed_)
        return false;
    if (!validClock()) {
        error_ = QStringLiteral("日期或设备时区已变化，请重新发送描述。");
        notify();
        return false;
    }
    if (!academic_.reminderSourceReady()) {
        error_ = QStringLiteral("课表暂不可读取，请等「课程」加载完成后重新读取。");
        notify();
        return false;
    }
    return true;
}

void AiTaskController::resetCourseSelection()
{
    courseMatches_.clear();
    resolution_.reset();
    selectedCourseId_.reset();
    selectedSessionId_.reset();
}

// Starts the course choice over from the present snapshot. Several matches are left for the user
// to choose from, a single one is selected at once, and none sets an error.
void AiTaskController::refreshCourses()
{
    if (!proposal_ || !proposal_->courseTask || !canReadCourses())
        return;
    resetCourseSelection();
    error_.reset();
    // A new object, so that a draft made earlier is gone and panels keyed to the old one rebuild.
    AiTaskProposal fresh;
    fresh.message = proposal_->message;
    fresh.courseTask = proposal_->courseTask;
    proposal_ = std::make_shared<const AiTaskProposal>(std::move(fresh));
    const QString& query = proposal_->courseTask->query;
    courseMatches_ = AiCourseResolver::find(academic_.snapshot(), query, academic_.userId());
    if (courseMatches_.isEmpty())
        error_ = QStringLiteral("当前空间没有找到“") + query + QStringLiteral("”的未归档课程。请检查课程名称或编号。");
    else if (courseMatches_.size() == 1)
        selectCourse(courseMatches_.front().course.id());
    notify();
}

void AiTaskController::selectCourse(const QString& courseId)
{
    if (!proposal_ || !proposal_->courseTask || !canReadCourses())
        return;
    error_.reset();
    // The old resolution and session go before the new attempt. If resolving throws, the course id
    // stays selected but resolution_ is empty, and prepareCourseDraft() then returns without doing
    // anything.
    resolution_.reset();
    selectedSessionId_.reset();
    selectedCourseId_ = courseId;
    try {
        resolution_ = AiCourseResolver::resolve(academic_.snapshot(), *proposal_->courseTask, courseId,
                                                clock_.now(), academic_.userId());
        // A session is preselected only when there is no alternative; with two or more the user
        // has to decide through selectSession().
        if (resolution_->sessions.size() == 1)
            selectedSessionId_ = resolution_->sessions.front().id();
    } catch (const StateError& error) {
        error_ = error.text();
    } catch (const std::exception& error) {
        qCDebug(aiTaskLog) << "Assistant course resolution failed" << errorTypeName(error);
        error_ = QStringLiteral("无法解析课次时间，请检查学期时区与课表。");
    }
    notify();
}

void AiTaskController::selectSession(const QString& sessionId)
{
    if (!resolution_)
        return;
    // Only sessions of the current resolution are accepted. An id from an earlier course choice is
    // ignored, and the selection stays as it was.
    for (const CourseSession& session : resolution_->sessions) {
        if (session.id() == sessionId) {
            selectedSessionId_ = sessionId;
            notify();
            return;
        }
    }
}

// Builds the draft from the chosen course and session and the given number of minutes. Failed
// checks are thrown as StateError and end up in error_, leaving the previous proposal in place.
void AiTaskController::prepareCourseDraft(std::optional<qint64> offsetMinutes)
{
    if (!proposal_ || !proposal_->courseTask || !resolution_ || busy_ || !sponsored_ || sponsored_->busy()
        || !canReadCourses())
        return;
    error_.reset();
    const AiCourseTaskRequest& request = *proposal_->courseTask;
    try {
        // The fingerprint was taken when the course was resolved. If the semester's timetable has
        // changed since, the chosen session may no longer fit, so the user has to read the courses
        // again.
        if (!academic_.reminderSourceReady()
            || academic_.snapshot().scheduleFingerprint(resolution_->match.semester.id())
                   != resolution_->scheduleFingerprint)
            throw StateError(QStringLiteral("课表在选择后已变化，请点击「重新读取课程」再核对。"));
        if (!offsetMinutes)
            throw StateError(QStringLiteral("请明确填写") + phrase(request.timing) + QStringLiteral("多少分钟作为任务")
                             + fieldLabel(request.timing) + QStringLiteral("时间。"));
        AiTaskDraft draft = AiCourseResolver::draft(request, *resolution_, selectedSessionId_.value_or(QString()),
                                                    *offsetMinutes, clock_.now());
        AiTaskProposal next;
        next.message = QStringLiteral("已根据本机实际课次生成关联任务，请核对任务时间及提醒设置。");
        next.draft = std::move(draft);
        // The request is kept next to the draft, so refreshCourses() and selectCourse() still work
        // afterwards.
        next.courseTask = request;
        proposal_ = std::make_shared<const AiTaskProposal>(std::move(next));
    } catch (const StateError& error) {
        error_ = error.text();
    }
    notify();
}

bool AiTaskController::finishTasks(const AiProposalRef& proposal, const QList<VeloTask>& tasks, bool batch)
{
    if (disposed_ || busy_ || !sponsored_ || sponsored_->busy() || tasks.isEmpty() || !proposal
        || proposal != proposal_)
        return false;
    // Has to run before the saved results are set, since clear() resets them as well. The busy
    // checks above ensure that it does not return early.
    clear();
    savedTasks_ = tasks;
    savedBatch_ = batch;
    notify();
    return true;
}

bool AiTaskController::finishKnowledge(const AiProposalRef& proposal, const AiKnowledgeDraft& draft)
{
    if (disposed_ || busy_ || !sponsored_ || sponsored_->busy() || !proposal || proposal != proposal_)
        return false;
    clear();
    savedKnowledge_ = draft;
    notify();
    return true;
}

void AiTaskController::clear()
{
    if (disposed_)
        return;
    const bool relayBusy = sponsored_ && sponsored_->busy();
    // A running generation may be abandoned, but other work, such as storing a key or consuming a
    // result, must finish first, so the call is then ignored.
    if ((busy_ || relayBusy) && !generating_)
        return;
    // Raised before busy_ is released, so the abandoned run cannot later overwrite the state of a
    // request started after this call.
    ++generation_;
    gateway_.cancel();
    busy_ = generating_ = false;
    proposal_.reset();
    proposalStamp_.reset();
    savedKnowledge_.reset();
    savedTasks_.reset();
    savedBatch_ = false;
    resetCourseSelection();
    error_.reset();
    info_.reset();
    // Also an idle relay with a pending request stops waiting for it, and says so.
    if (sponsored_)
        sponsored_->cancel();
    notify();
}

void AiTaskController::refreshClock()
{
    // Changes nothing itself: the notification makes listeners ask again, and validClock() then
    // gives the answer for the new day or zone.
    if (!disposed_ && proposal_)
        notify();
}

} // namespace velorin
