/*
 * Edits one course session as a patch over its base values, where a setting left out of the patch
 * follows the rule or the first setup. The constructor fills the form from the session and its
 * stored patch. On saving, validate() builds and checks the patch and keeps it in pending_ for
 * submit(). If other sessions overlap, validate() refuses and starts a question instead, and a yes
 * saves that same patch without passing through validate() again. Cancelled sessions can also be
 * deleted from here.
 */
#include "ui/academic/session_editor.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/calendar_engine.h"
#include "domain/academic/school_time.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "ui/academic/delete_cancelled_session.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/look/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/text_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velorin {

namespace {

constexpr int kWidth = 520;


// Both the prefilled fields and the lines naming the base values go through this, so they show the
// same school clock: 00:00 UTC reads 08:00 in Asia/Shanghai.
ZonedReading wall(qint64 instant, const QString& zone)
{
    // An unknown zone shows the UTC reading; saving then refuses with the zone's sentence.
    return agendaclock::reading(instant, zone, SystemDeviceZone::instance());
}

QCoro::Task<bool> askAboutOverlaps(QWidget* context, QStringList lines)
{
    // The question used unless question_ is replaced. Each overlapping session takes a line of its
    // own, and only the button that saves anyway answers true.
    ConfirmDialog::Request request;
    request.title = QStringLiteral("与其他课次时间重叠");
    request.text = lines.join(QLatin1Char('\n'));
    request.noText = QStringLiteral("返回修改");
    request.yesText = QStringLiteral("仍然保存");
    request.yesKey = QStringLiteral("session-overlap-save");
    request.noKey = QStringLiteral("session-overlap-back");
    auto asking = ConfirmDialog::ask(context, request);
    co_return co_await asking;
}

} // namespace

// The title reads session before it is moved into session_, as the base class is built first. The
// body below must use session_, because the parameter has been moved from.
SessionEditor::SessionEditor(AcademicController& academic, CourseSession session, QWidget* parent)
    : EditorDialog(QStringLiteral("仅修改 ") + session.reference(), parent), academic_(&academic),
      session_(std::move(session)), question_(askAboutOverlaps)
{
    setObjectName(QStringLiteral("session-editor"));
    useController(academic);
    setBodyWidth(kWidth);
    setSubmitTexts(QStringLiteral("保存单次修改"));
    cancelButton()->setText(QStringLiteral("返回"));

    // Either lookup may find nothing. The course line is then empty, and so is the zone used for
    // reading and resolving times.
    const std::optional<Course> course = academic.sessionCourse(session_);
    const std::optional<Semester> semester = academic.sessionSemester(session_);
    zone_ = semester ? semester->timezone() : QString();
    // A session made by a rule falls back to that rule, a manual one to the values it was first
    // added with. The patch works the same way for both; only the wording differs.
    const bool fromRule = session_.ruleId().has_value();
    const QString follows = fromRule ? QStringLiteral("跟随规则") : QStringLiteral("首次设置");

    QVBoxLayout* column = body();
    column->addWidget(plainLabel(course ? course->name() : QString(), theme::TextRole::Subtitle,
                                 nullptr, QStringLiteral("session-course")));
    column->addWidget(plainLabel((fromRule ? QStringLiteral("来源教学日") : QStringLiteral("手动单次课，首次日期"))
                                     + QStringLiteral("：") + session_.originDate() + QStringLiteral(" · ") + zone_,
                                 theme::TextRole::Body, nullptr, QStringLiteral("session-origin")));
    column->addWidget(plainLabel(fromRule ? QStringLiteral("单次修改保留课次编号。取消勾选可恢复跟随当前排课规则。")
                                          : QStringLiteral("单次修改保留课次编号。取消勾选可恢复首次添加时的设置。"),
                                 theme::TextRole::Hint, nullptr, QStringLiteral("session-hint")));

    // Time: the effective values prefill the fields; the base is what an unticked box follows.
    const JsonObject& stored = session_.patch();
    const ZonedReading start = wall(session_.start(), zone_);
    const ZonedReading end = wall(session_.end(), zone_);
    timeOverride_ = new QCheckBox(QStringLiteral("单独设置这次课的时间"));
    timeOverride_->setObjectName(QStringLiteral("session-time-override"));
    // One of the two keys is enough to tick the box. Saving with it ticked then writes both.
    timeOverride_->setChecked(stored.contains(QStringLiteral("start_at")) || stored.contains(QStringLiteral("end_at")));
    column->addWidget(timeOverride_);
    timeFields_ = new QWidget;
    auto* timeLayout = new QVBoxLayout(timeFields_);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->setSpacing(12);
    date_ = new QLineEdit(agendaclock::date(start));
    date_->setObjectName(QStringLiteral("session-date"));
    date_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    date_->setInputMethodHints(Qt::ImhDate | Qt::ImhPreferNumbers);
    timeLayout->addWidget(new FormField(QStringLiteral("实际日期 YYYY-MM-DD"), date_));
    auto* clocks = new QHBoxLayout;
    clocks->setSpacing(12);
    start_ = new QLineEdit(agendaclock::clock(start));
    start_->setObjectName(QStringLiteral("session-start"));
    start_->setPlaceholderText(QStringLiteral("HH:mm"));
    start_->setInputMethodHints(Qt::ImhTime | Qt::ImhPreferNumbers);
    clocks->addWidget(new FormField(QStringLiteral("开始 HH:mm"), start_), 1);
    end_ = new QLineEdit(agendaclock::clock(end));
    end_->setObjectName(QStringLiteral("session-end"));
    end_->setPlaceholderText(QStringLiteral("HH:mm"));
    end_->setInputMethodHints(Qt::ImhTime | Qt::ImhPreferNumbers);
    clocks->addWidget(new FormField(QStringLiteral("结束 HH:mm"), end_), 1);
    timeLayout->addLayout(clocks);
    column->addWidget(timeFields_);
    // Taken from the base and not from the effective values, so the user sees what the session
    // returns to when the box is unticked.
    const ZonedReading baseStart = wall(session_.baseStart(), zone_);
    const ZonedReading baseEnd = wall(session_.baseEnd(), zone_);
    timeBase_ = plainLabel(follows + QStringLiteral("：") + agendaclock::date(baseStart) + QLatin1Char(' ')
                               + agendaclock::clock(baseStart) + QStringLiteral("–") + agendaclock::clock(baseEnd),
                           theme::TextRole::Hint, nullptr, QStringLiteral("session-time-base"));
    column->addWidget(timeBase_);

    // Room.
    placeOverride_ = new QCheckBox(QStringLiteral("单独设置这次课的教室"));
    placeOverride_->setObjectName(QStringLiteral("session-place-override"));
    placeOverride_->setChecked(stored.contains(QStringLiteral("location")));
    column->addWidget(placeOverride_);
    location_ = new QLineEdit(session_.location());
    location_->setObjectName(QStringLiteral("session-location"));
    // Nothing downstream limits an override's room, so the field itself holds at most 120.
    location_->setMaxLength(kLocationLimit);
    auto* placeField = new FormField(QStringLiteral("地点（留空表示清除）"), location_);
    placeField->setLimit(kLocationLimit);
    placeField_ = placeField;
    column->addWidget(placeField_);
    placeBase_ = plainLabel(follows + QStringLiteral("：")
                                + (session_.baseLocation().isEmpty() ? QStringLiteral("未设地点")
                                                                     : session_.baseLocation()),
                            theme::TextRole::Hint, nullptr, QStringLiteral("session-place-base"));
    column->addWidget(placeBase_);

    // Status.
    status_ = new QComboBox;
    status_->setObjectName(QStringLiteral("session-status"));
    // The first entry must stay at index 0, which is the fallback below. The data strings matter
    // more than the texts: patch() writes them as the status, except for "follow", which writes
    // nothing.
    status_->addItem((fromRule ? QStringLiteral("跟随规则与校历") : QStringLiteral("使用首次设置")) + QStringLiteral("（")
                         + (session_.baseStatus() == QLatin1String("active") ? QStringLiteral("上课")
                                                                              : QStringLiteral("取消"))
                         + QStringLiteral("）"),
                     QStringLiteral("follow"));
    status_->addItem(QStringLiteral("仅取消这次课"), QStringLiteral("cancelled"));
    status_->addItem(QStringLiteral("明确保留这次课"), QStringLiteral("active"));
    const JsonValue storedStatus = stored.value(QStringLiteral("status"));
    // A stored "cancelled" selects index 1 and "active" index 2. A missing, non-text or unknown
    // status gives -1 and ends at 0, the entry that follows the base.
    const int statusIndex = storedStatus.isString() ? status_->findData(storedStatus.toString()) : -1;
    status_->setCurrentIndex(statusIndex < 0 ? 0 : statusIndex);
    status_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(new FormField(QStringLiteral("这次课的状态"), status_));

    // Offered for the session as it was given: picking "仅取消这次课" here does not offer it yet.
    if (!session_.active()) {
        QPushButton* remove = addButton(QStringLiteral("删除已取消课次"), QStringLiteral("delete-cancelled-session"));
        remove->setIcon(icons::icon(QStringLiteral("delete"), theme::kOnPrimary));
        theme::setButtonKind(remove, theme::ButtonKind::Danger);
        connect(remove, &QPushButton::clicked, this, &SessionEditor::removeSession);
    }

    connect(timeOverride_, &QCheckBox::toggled, this, &SessionEditor::showOverrides);
    connect(placeOverride_, &QCheckBox::toggled, this, &SessionEditor::showOverrides);
    // The boxes were ticked before their signals were connected, so the first state has to be
    // applied by hand.
    showOverrides();
}

SessionEditor::~SessionEditor() = default;

void SessionEditor::showOverrides()
{
    // Unticking hides the fields but keeps what was typed in them.
    timeFields_->setVisible(timeOverride_->isChecked());
    // The base line and the fields take turns, so one of the two shows at a time.
    timeBase_->setVisible(!timeOverride_->isChecked());
    placeField_->setVisible(placeOverride_->isChecked());
    placeBase_->setVisible(!placeOverride_->isChecked());
}

JsonObject SessionEditor::patch() const
{
    // Starts empty and not from the stored patch, so unticking a box drops that override. With the
    // time unticked, the room ticked but blank and the status following, the result holds just an
    // empty "location", which clears the room, while a missing key would keep the base room.
    JsonObject result;
    if (timeOverride_->isChecked()) {
        // One date serves both clocks, so start and end are resolved on the same school day.
        // Hidden fields are not read when the box is unticked, so leftover text in them cannot
        // cause a refusal.
        const QString date = trimText(date_->text());
        const qint64 start = SchoolTime::resolve(date, trimText(start_->text()), zone_);
        const qint64 end = SchoolTime::resolve(date, trimText(end_->text()), zone_);
        result.insert(QStringLiteral("start_at"), start);
        result.insert(QStringLiteral("end_at"), end);
    }
    if (placeOverride_->isChecked())
        result.insert(QStringLiteral("location"), trimText(location_->text()));
    const QString status = status_->currentData().toString();
    if (status != QLatin1String("follow"))
        result.insert(QStringLiteral("status"), status);
    return result;
}

QStringList SessionEditor::clashes(const CourseSession& patched) const
{
    QStringList lines;
    // A cancelled session takes up no time, so it cannot clash with anything.
    if (!academic_ || !patched.active())
        return lines;
    for (const CourseSession& other : academic_->sessions()) {
        // The session's own stored version is skipped by id; otherwise a small shift in time would
        // clash with itself.
        if (other.id() == patched.id() || !other.active())
            continue;
        const std::optional<Course> course = academic_->course(other.courseId());
        // Sessions of archived courses, or of courses that cannot be found, do not count as
        // clashes.
        if (!course || academic_->isArchived(*course))
            continue;
        // Touching is not overlapping: 08:00–08:45 and 08:45–09:30 pass, while 08:00–08:45 and
        // 08:30–09:15 clash. The comparison uses instants, so the zones of the two sessions do not
        // matter.
        if (other.start() < patched.end() && patched.start() < other.end())
            lines.append(course->name() + QLatin1Char(' ') + other.reference());
    }
    return lines;
}

bool SessionEditor::validate()
{
    // Cleared first, so that a refused attempt cannot leave an earlier patch for submit() to save.
    pending_.reset();
    if (!academic_)
        return false;
    JsonObject built;
    QStringList lines;
    // Building the patch belongs inside the try as well as checking it: a FormatError from either
    // becomes the dialog's error line and the editor stays open.
    try {
        built = patch();
        // Only the patch matters for the checks; the controller stamps the real revision.
        const CourseSession patched = session_.withPatch(built, session_.meta().updatedAt());
        CalendarEngine::validatePatch(patched);
        lines = clashes(patched);
    } catch (const FormatError& error) {
        setError(error.text());
        return false;
    }
    if (!lines.isEmpty()) {
        // Asked before the dialog turns busy; only a yes goes on to the save.
        startDetached(askOverlap(QPointer<SessionEditor>(this), lines, built), "Session overlap question");
        return false;
    }
    // Set only when the checks passed and nothing overlaps.
    pending_ = std::move(built);
    return true;
}

QCoro::Task<bool> SessionEditor::submit()
{
    // The lambda captures nothing, so the coroutine does not depend on the temporary lambda
    // object, which is gone after this statement.
    if (!pending_)
        return []() -> QCoro::Task<bool> { co_return false; }();
    // save() takes its arguments by value, so the running save does not depend on session_ or
    // pending_.
    return save(academic_, session_, *pending_);
}

QCoro::Task<> SessionEditor::askOverlap(QPointer<SessionEditor> self, QStringList lines, JsonObject patch)
{
    if (!self || !self->question_)
        co_return;
    auto asking = self->question_(self, lines);
    const bool yes = co_await asking;
    // Much can happen while the question is open. Besides a no, the save is dropped when the
    // editor was destroyed, is no longer visible or is already working on something else.
    if (!yes || !self || !self->isVisible() || self->isWorking())
        co_return;
    // Saves the patch the question was about, not a fresh reading of the fields. The pointer is
    // checked again because the callback runs under perform() and not directly here.
    self->perform([self, patch] {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return save(self->academic_, self->session_, patch);
    });
}

QCoro::Task<bool> SessionEditor::save(QPointer<AcademicController> academic, CourseSession session, JsonObject patch)
{
    // Static and given a weak pointer, so it works without the editor; a controller that is gone
    // counts as a failed save.
    if (!academic)
        co_return false;
    auto saving = academic->saveSessionPatch(std::move(session), std::move(patch));
    co_return co_await saving;
}

void SessionEditor::removeSession()
{
    if (isWorking() || !academic_)
        return;
    // Deletes the session the editor was opened with. What is typed in the form plays no part and
    // is not saved first.
    perform([self = QPointer<SessionEditor>(this)] {
        if (!self)
            return []() -> QCoro::Task<bool> { co_return false; }();
        return deleteSession(self, self->session_);
    });
}

QCoro::Task<bool> SessionEditor::deleteSession(QPointer<SessionEditor> self, CourseSession session)
{
    // A pointer of its own, because after the wait the editor may be gone and the controller's
    // message still has to be looked up.
    QPointer<AcademicController> academic = self ? self->academic_ : nullptr;
    if (!academic)
        co_return false;
    auto deleting = deleteCancelledSession(self, *academic, std::move(session));
    const bool deleted = co_await deleting;
    // A declined question leaves no message: the dialog goes back to editing without a line.
    if (!deleted && self && (!academic || academic->message().value_or(QString()).isEmpty()))
        self->markDeclined();
    co_return deleted;
}

QCoro::Task<bool> SessionEditor::edit(QWidget* context, AcademicController& academic, CourseSession session)
{
    // Parented to the calling page, so deleting from the editor reports in that page's snack bar.
    auto* editor = new SessionEditor(academic, std::move(session), context);
    auto opening = openDialog(editor);
    // Just the result is used after the wait, never the editor pointer. Closing the dialog in any
    // way other than accepting it gives false.
    const int result = co_await opening;
    co_return result == QDialog::Accepted;
}

} // namespace velorin
