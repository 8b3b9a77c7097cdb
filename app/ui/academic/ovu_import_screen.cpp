/*
 * Fetches the courses and exams of the current term through the school's login window and prepares
 * them for the import preview. fetch() turns the reply into a draft, a course mapping, an optional
 * calendar repair and an exam selection; buildReview() lays these out, and the user's choices go
 * back into the page's fields. Changing a choice withdraws the acknowledgement, which preview()
 * requires before it hands everything to a CourseImportScreen. Nothing is saved by this page
 * itself. rebuild() brings the widgets in line with the fields, and draftGeneration_ tells it when
 * the review section has to be made anew.
 */
#include "ui/academic/ovu_import_screen.h"

#include "application/academic/academic_controller.h"
#include "domain/imports/ovu_course_import.h"
#include "platform/detached.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "platform/method_channel.h"
#include "ui/academic/course_import_screen.h"
#include "ui/academic/ovu_exam_choices.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"

#include "build_config.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

// Key of the "new semester" option. It shares target_ with real semester ids, so fetch() and
// preview() compare against it before treating the target as a stored semester.
const QString kNew = QStringLiteral("new");
// Doubles as a marker: rebuild() compares message_ with this text to choose the accent colour
// instead of the error colour.
const QString kCancelled = QStringLiteral("已取消，未保存任何资料。");
const QString kWindowUnavailable = QStringLiteral("学校登录窗口不可用，请重试或使用手动导入。");
const QString kFetchFailed = QStringLiteral("获取失败，请重试或使用手动导入。");
const QString kNotConfigured = QStringLiteral("此版本未配置学校导入，请使用手动导入。");
const QString kReviewSubtitle = QStringLiteral("与已有安排不能完全对应，默认仅更新课程资料并保留原排课。"
                                               "勾选会合并教务规则，须在预览中核对重复课次。");
const QString kScheduleSubtitle = QStringLiteral("取消勾选保留原规则与单次课；校历补齐仍会作用于周期课次。"
                                                 "实践课等特殊周次请按学校通知核对。");

// A tick whose title and subtitle wrap: the box carries the title as its accessible name, and a
// click on either text toggles it like a click on the box.
class TickRow : public QWidget {
public:
    TickRow(const QString& title, const QString& subtitle, const QString& key, QWidget* parent)
        : QWidget(parent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        box_ = new QCheckBox(this);
        box_->setObjectName(key);
        row->addWidget(box_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = plainLabel(QString(), theme::TextRole::Body, this);
        subtitle_ = plainLabel(QString(), theme::TextRole::Hint, this);
        // A label does not toggle a check box on its own, so the row watches both labels and
        // passes their clicks on in eventFilter().
        title_->installEventFilter(this);
        subtitle_->installEventFilter(this);
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        setTexts(title, subtitle);
    }

    QCheckBox* box() const { return box_; }
    QLabel* subtitle() const { return subtitle_; }

    void setTexts(const QString& title, const QString& subtitle)
    {
        title_->setText(title);
        subtitle_->setText(subtitle);
        subtitle_->setVisible(!subtitle.isEmpty());
        box_->setAccessibleName(title);
        box_->setAccessibleDescription(subtitle);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The type is tested first, which makes the cast to QMouseEvent valid. click() takes the
        // same path as a click on the box, so toggled handlers run as usual; a disabled box leaves
        // the event to the base class.
        if (event->type() == QEvent::MouseButtonRelease && box_->isEnabled()
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            box_->click();
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QCheckBox* box_;
    QLabel* title_;
    QLabel* subtitle_;
};

const QString kWeekdays[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                             QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};

// Turns "3" into 三. Text that is no number, or a number outside 1 to 7 such as "8", comes back
// unchanged, so the user still sees what the school sent.
QString weekdayText(const QString& number)
{
    bool ok = false;
    const int day = number.toInt(&ok);
    return ok && day >= 1 && day <= 7 ? kWeekdays[day - 1] : number;
}

// Drops deleted courses but keeps archived ones. Callers that must not offer archived courses test
// archivedAt() themselves, while refreshCourses() lists them with a remark.
QList<Course> liveCourses(const QList<Course>& courses, const QString& semesterId)
{
    QList<Course> result;
    for (const Course& course : courses) {
        if (course.semesterId() == semesterId && course.meta().isLive())
            result.append(course);
    }
    return result;
}

} // namespace

// build() makes the fixed widgets once and rebuild() fills them from then on, also whenever the
// controller reports a change. The term is worked out from now at this point and is not looked up
// again while the page is open.
OvuImportScreen::OvuImportScreen(AcademicController& academic, qint64 now, bool configured, QWidget* parent)
    : PageScaffold(QStringLiteral("从澜大教务获取"), parent), academic_(&academic), now_(now), configured_(configured),
      term_(OvuTerm::current(now))
{
    setObjectName(QStringLiteral("ovu-import-screen"));
    build();
    connect(&academic, &AcademicController::changed, this, &OvuImportScreen::rebuild);
    rebuild();
}

OvuImportScreen::~OvuImportScreen()
{
    // Closes a login window still open for this page; its failure does not matter.
    startDetached(cancel(gateway()), "Cancelling the university login window");
}

// The school hosts are fixed at compile time; a value of nothing but blanks counts as not
// configured. The constructor does not call this but takes the answer as an argument.
bool OvuImportScreen::configuredInThisBuild()
{
    return !QStringLiteral(VELORIN_SCHOOL_HOSTS).trimmed().isEmpty();
}

QString OvuImportScreen::requestId() { return gateway().requestId(); }

// Made on first use and then kept, so that requestId(), fetch() and the cancel in the destructor
// go through the same gateway. If the controller is already gone, the ids come from the random
// source instead.
OvuCourseGateway& OvuImportScreen::gateway()
{
    if (!gateway_)
        gateway_.emplace(academic_ ? academic_->ids() : RandomIdSource::instance());
    return *gateway_;
}

// Static, with the gateway taken by value: the destructor starts it, so it must not touch the page
// once it is suspended. Exceptions end here because nobody is left to show them to.
QCoro::Task<> OvuImportScreen::cancel(OvuCourseGateway gateway)
{
    try {
        auto cancelling = gateway.cancel();
        co_await cancelling;
    } catch (...) {
    }
}

void OvuImportScreen::build()
{
    QWidget* host = column();
    addWidget(plainLabel(QStringLiteral("澜岫大学本科生教务系统"), theme::TextRole::Title, host, QStringLiteral("ovu-heading")));
    addWidget(plainLabel(QStringLiteral("在学校官方网页输入通行证账号并完成验证码。Velorin 不读取通行证密码，"
                                        "获取过程直接连接学校，不经过 Velorin 服务器。登录仅在本次临时网页会话中使用，关闭后结束。"
                                        "确认导入后的课程按当前空间的云同步设置处理。"),
                         theme::TextRole::Hint, host, QStringLiteral("ovu-intro")));
    // Both early returns leave the controls below uncreated. rebuild() tests the same two
    // conditions before it uses them, so the guards there and here have to stay in step.
    if (!configured_) {
        addWidget(plainLabel(kNotConfigured, theme::TextRole::Body, host, QStringLiteral("ovu-unconfigured")));
        return;
    }
    if (!term_) {
        addWidget(plainLabel(QStringLiteral("当前日期没有已核对的澜大校历。请继续使用现有手动导入；"
                                            "本次试用支持 2026–2027 学年秋冬学期。"),
                             theme::TextRole::Body, host, QStringLiteral("ovu-no-term")));
        return;
    }

    addWidget(plainLabel(QStringLiteral("当前学期：") + OvuTerm::name() + QStringLiteral("\n学校时区：Asia/Shanghai · 第 1 周周一：")
                             + term_->startDate + QStringLiteral("\n校历范围：") + term_->startDate + QStringLiteral(" 至 ")
                             + term_->endDate + QStringLiteral("（含考试周）"),
                         theme::TextRole::Body, host, QStringLiteral("ovu-term")));
    targetBox_ = new ElidedComboBox(host);
    targetBox_->setObjectName(QStringLiteral("ovu-target"));
    targetBox_->setPlaceholderText(QStringLiteral("请选择目标学期"));
    addWidget(new FormField(QStringLiteral("导入到"), targetBox_, host));
    addWidget(plainLabel(QStringLiteral("新学期采用澜大公开校历的 13 节时间。已有学期保留原节次，预览补齐缺少的教学周与校历；"
                                        "冲突逐项选择。冬学期教学至 1 月 5 日，后续元旦调休与校区时间仍须核对。"),
                         theme::TextRole::Hint, host, QStringLiteral("ovu-periods-hint")));
    fetch_ = new QPushButton(QStringLiteral("通行证登录并获取课程与考试"), host);
    fetch_->setObjectName(QStringLiteral("ovu-fetch"));
    fetch_->setAutoDefault(false);
    theme::setButtonKind(fetch_, theme::ButtonKind::Filled);
    fetch_->setIcon(icons::icon(QStringLiteral("school"), theme::kOnPrimary));
    addWidget(fetch_, 0, Qt::AlignLeft);
    progress_ = new QProgressBar(host);
    progress_->setObjectName(QStringLiteral("ovu-progress"));
    progress_->setAccessibleName(QStringLiteral("正在获取"));
    // An equal minimum and maximum of 0 makes Qt show a busy indicator without a percentage, as
    // the length of a login is unknown.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    addWidget(progress_);
    messageLabel_ = plainLabel(QString(), theme::TextRole::Accent, host, QStringLiteral("ovu-message"));
    addWidget(messageLabel_);

    // The container stays for the life of the page; buildReview() only empties and refills its
    // layout.
    review_ = new QWidget(host);
    review_->setObjectName(QStringLiteral("ovu-review"));
    reviewLayout_ = new QVBoxLayout(review_);
    reviewLayout_->setContentsMargins(0, 8, 0, 0);
    reviewLayout_->setSpacing(12);
    addWidget(review_);

    connect(targetBox_, &ElidedComboBox::chosen, this, &OvuImportScreen::chooseTarget);
    // The coroutine gets a QPointer rather than this, since the page can be closed while the login
    // window is open.
    connect(fetch_, &QPushButton::clicked, this, [this] {
        if (!busy_ && target_)
            startDetached(fetch(QPointer<OvuImportScreen>(this)), "Fetching the university timetable");
    });
}

// Finds the stored semesters that stand for the current term. They are recognised by their first
// Monday and time zone, not by name, so a renamed semester still matches; deleted and archived
// ones do not.
QList<Semester> OvuImportScreen::matches() const
{
    QList<Semester> result;
    if (!term_ || !academic_)
        return result;
    for (const Semester& semester : academic_->semesters()) {
        if (semester.meta().isLive() && !semester.archivedAt() && semester.week1Monday() == OvuTerm::kStartDate
            && semester.timezone() == OvuTerm::kZone)
            result.append(semester);
    }
    return result;
}

void OvuImportScreen::rebuild()
{
    if (!configured_ || !term_ || !academic_)
        return;
    const QList<Semester> found = matches();
    // Picks the default target once, on the first rebuild after the controller has loaded; before
    // that an empty list would look like "no semester yet". No match selects a new semester and
    // one match selects it, while two or more leave target_ unset, so the fetch button stays
    // disabled until the user decides.
    if (!targetSet_ && academic_->loaded()) {
        targetSet_ = true;
        if (found.isEmpty())
            target_ = kNew;
        else if (found.size() == 1)
            target_ = found.first().id();
    }
    QList<ChoiceOption> options;
    for (const Semester& semester : found)
        options.append({semester.id(), QStringLiteral("已有学期：") + semester.name(), {}, {}});
    options.append({kNew, QStringLiteral("新建当前学期（确认导入时保存）"), QStringLiteral("ovu-target-new"), {}});
    targetBox_->setOptions(options);
    {
        // Signals are held back while the box is set to the current target, so this cannot reach
        // chooseTarget(), which would drop the draft and call rebuild() again.
        const QSignalBlocker blocker(targetBox_);
        if (target_)
            targetBox_->setCurrentKey(*target_);
        else
            targetBox_->setCurrentIndex(-1);
    }
    targetBox_->setEnabled(!busy_);
    fetch_->setText(busy_ ? QStringLiteral("请在学校网页完成登录…") : QStringLiteral("通行证登录并获取课程与考试"));
    fetch_->setEnabled(!busy_ && target_.has_value());
    progress_->setVisible(busy_);
    messageLabel_->setText(message_.value_or(QString()));
    messageLabel_->setVisible(message_.has_value());
    // A failure reads in the error colour, as everywhere else; a cancelled login is no failure.
    theme::setTextRole(messageLabel_, message_ == kCancelled ? theme::TextRole::Accent : theme::TextRole::Error);

    // The review section is made anew only when the draft has been replaced or dropped. On other
    // rebuilds, such as a controller change, its widgets stay, so opened sections and ticks are
    // kept and refreshCourses() updates the course cards in place.
    if (shownGeneration_ != draftGeneration_) {
        shownGeneration_ = draftGeneration_;
        buildReview();
    }
    review_->setVisible(draft_.has_value());
    refreshCourses();
    // The acknowledge handler in buildReview() applies the same condition, and preview() tests it
    // again; a new requirement belongs in the three places.
    if (preview_)
        preview_->setEnabled(!busy_ && acknowledged_ && draft_ && draft_->issues().isEmpty());
}

// A draft is parsed against one particular semester, so it cannot be carried over to another
// target and has to be fetched again. The raised generation makes rebuild() clear the review
// section. While a fetch is running the choice is ignored, because fetch() works with the target
// it started with.
void OvuImportScreen::chooseTarget(const QString& key)
{
    if (busy_)
        return;
    target_ = key;
    draft_.reset();
    acknowledged_ = false;
    ++draftGeneration_;
    rebuild();
}

// Gives the week count the semester had before the calendar repair, read from the snapshot because
// semester_ already holds the repaired version. If 16 weeks are stored and the repair makes it 18,
// the result is 16. Without a repair, or when the repair leaves the semester unchanged, there is
// no value.
std::optional<qint64> OvuImportScreen::extendAfterWeek() const
{
    if (!repair_ || !repair_->changedSemester() || !snapshot_ || !semester_)
        return std::nullopt;
    for (const Semester& stored : snapshot_->semesters()) {
        if (stored.id() == semester_->id())
            return stored.weekCount();
    }
    return std::nullopt;
}

// Worked out afresh on each call, since the answer depends on courseMap_ and changes when the user
// maps a course differently.
QSet<QString> OvuImportScreen::needsReview() const
{
    if (!draft_ || !semester_ || !snapshot_)
        return {};
    return OvuCourseImport::scheduleReviewCourses(*draft_, *snapshot_, semester_->id(), courseMap_, extendAfterWeek());
}

// True means the local schedule is kept and the school's rules are left out. A choice by the user
// wins; without one, a course that needs review is preserved and others are imported. So a flagged
// course starts as true, and ticking its box stores false.
bool OvuImportScreen::preserved(const QString& code, const QSet<QString>& review) const
{
    const auto found = scheduleChoices_.constFind(code);
    return found != scheduleChoices_.constEnd() ? *found : review.contains(code);
}

void OvuImportScreen::unacknowledge()
{
    acknowledged_ = false;
    if (acknowledge_) {
        // The toggled handler is bypassed here, so the flag and the preview button are set by
        // hand. Both pointers are null while no review section is on show.
        const QSignalBlocker blocker(acknowledge_);
        acknowledge_->setChecked(false);
    }
    if (preview_)
        preview_->setEnabled(false);
}

void OvuImportScreen::resetExams()
{
    if (!exams_ || !draft_ || !snapshot_ || !semester_)
        return;
    // The names are keyed by local course code. Fetched courses go in second and replace a local
    // entry with the same code: if school course A is mapped to local course B, the entry for B
    // carries the school's name for A.
    QMap<QString, QString> names;
    for (const Course& course : liveCourses(snapshot_->courses(), semester_->id())) {
        if (!course.archivedAt())
            names.insert(course.code(), course.name());
    }
    for (const ImportRow& row : draft_->courseRows()) {
        const QString code = row.value(QStringLiteral("course_code"));
        names.insert(courseMap_.value(code, code), row.value(QStringLiteral("course_name")));
    }
    // A new selection starts over, so exam choices made under the old mapping are gone. The
    // assignment destroys the previous selection while examChoices_ still points to it, so the new
    // one must be handed over at once; setSelection() replaces its pointer without reading the old
    // one.
    selection_ = std::make_unique<OvuExamSelection>(*snapshot_, semester_->id(), *exams_, names);
    if (examChoices_)
        examChoices_->setSelection(selection_.get());
}

void OvuImportScreen::buildReview()
{
    // These point to widgets inside the layout about to be cleared. Other methods take null, or an
    // empty courseViews_, to mean that no review section exists, so they are reset before the
    // early return below.
    courseViews_.clear();
    examChoices_ = nullptr;
    acknowledge_ = nullptr;
    preview_ = nullptr;
    clearLayout(reviewLayout_);
    if (!draft_ || !semester_)
        return;
    const CourseImportDraft& draft = *draft_;

    reviewLayout_->addWidget(plainLabel(QStringLiteral("已读取 ") + QString::number(draft.courseRows().size())
                                            + QStringLiteral(" 门课程、") + QString::number(draft.ruleRows().size())
                                            + QStringLiteral(" 条规则，尚未保存。"),
                                        theme::TextRole::Subtitle, review_, QStringLiteral("ovu-draft-summary")));
    if (!draft.issues().isEmpty()) {
        QStringList lines;
        for (const ImportIssue& issue : draft.issues())
            lines.append(issue.text());
        reviewLayout_->addWidget(
            plainLabel(lines.join(QLatin1Char('\n')), theme::TextRole::Error, review_, QStringLiteral("ovu-draft-issues")));
    }
    reviewLayout_->addWidget(plainLabel(QStringLiteral("核对课程对应关系。已有同名课程会预选合并；可改为新建。"
                                                       "重复导入保留旧规则，不自动删除教务已撤下的安排。"),
                                        theme::TextRole::Hint, review_, QStringLiteral("ovu-mapping-hint")));

    for (const ImportRow& row : draft.courseRows()) {
        const QString code = row.value(QStringLiteral("course_code"));
        const QString name = row.value(QStringLiteral("course_name"));
        auto* card = new Card(review_);
        card->setObjectName(QStringLiteral("ovu-course-") + code);
        card->setAccessibleName(name);
        CourseView view;
        view.map = new ElidedComboBox(card);
        view.map->setObjectName(QStringLiteral("ovu-course-map-") + code);
        card->contentLayout()->addWidget(
            new FormField(name + QStringLiteral(" · ") + row.value(QStringLiteral("teacher")), view.map, card));
        auto* tick = new TickRow(QStringLiteral("导入「") + name + QStringLiteral("」的教务排课"), kScheduleSubtitle,
                                 QStringLiteral("ovu-course-schedule-") + code, card);
        view.schedule = tick->box();
        view.subtitle = tick->subtitle();
        card->contentLayout()->addWidget(tick);
        auto* rules = new CollapsibleSection(QStringLiteral("查看教务时间与原始说明"), false, card);
        rules->setObjectName(QStringLiteral("ovu-course-rules-") + code);
        QStringList entries;
        // Rules are matched to the course by its school code, not by the local code it is mapped
        // to. Weekday "2" with periods 3 to 5 reads 星期二 · 第3–5节, followed by the location and the
        // school's own wording.
        for (const ImportRow& rule : draft.ruleRows()) {
            if (rule.value(QStringLiteral("course_code")) != code)
                continue;
            entries.append(QStringLiteral("星期") + weekdayText(rule.value(QStringLiteral("weekday"))) + QStringLiteral(" · 第")
                           + rule.value(QStringLiteral("start_period")) + QStringLiteral("–")
                           + rule.value(QStringLiteral("end_period")) + QStringLiteral("节 · 周次 ")
                           + rule.value(QStringLiteral("weeks")) + QLatin1Char('\n') + rule.value(QStringLiteral("location"))
                           + QLatin1Char('\n') + rule.value(QStringLiteral("school_weeks")) + QLatin1Char('\n')
                           + rule.value(QStringLiteral("school_detail")));
        }
        rules->contentLayout()->addWidget(new SelectableLabel(entries.join(QStringLiteral("\n\n")), rules));
        card->contentLayout()->addWidget(rules);
        reviewLayout_->addWidget(card);
        courseViews_.insert(code, view);

        connect(view.map, &ElidedComboBox::chosen, this, [this, code](const QString& local) {
            // The order matters. The mapping is stored first because the later calls read it; the
            // schedule choice belonged to the former local course, so it is removed and the
            // default applies again; refreshCourses() then shows that default.
            courseMap_.insert(code, local);
            scheduleChoices_.remove(code);
            resetExams();
            unacknowledge();
            refreshCourses();
        });
        connect(view.schedule, &QCheckBox::toggled, this, [this, code](bool checked) {
            // Stored inverted: a ticked box means import, while scheduleChoices_ records whether
            // to preserve. The box's first state comes from refreshCourses(), which rebuild()
            // calls after this method.
            scheduleChoices_.insert(code, !checked);
            unacknowledge();
        });
    }

    // A repair exists only for a semester that was already stored. For a new one, preview()
    // generates the whole calendar instead.
    if (repair_) {
        auto* repair = new QWidget(review_);
        repair->setObjectName(QStringLiteral("ovu-repair"));
        auto* layout = new QVBoxLayout(repair);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(plainLabel(QStringLiteral("补齐旧学期校历"), theme::TextRole::Subtitle, repair));
        const Semester& shown = repair_->semester();
        layout->addWidget(plainLabel(repair_->changedSemester()
                                         ? QStringLiteral("拟补齐至 ") + QString::number(shown.weekCount()) + QStringLiteral(" 周，")
                                               + shown.startDate() + QStringLiteral(" 至 ") + shown.endDate()
                                               + QStringLiteral("；原节次保留。")
                                         : QStringLiteral("学期范围完整，保留原节次。"),
                                     theme::TextRole::Body, repair, QStringLiteral("ovu-repair-range")));
        auto* additions = new CollapsibleSection(QStringLiteral("拟新增 ") + QString::number(repair_->additions().size())
                                                     + QStringLiteral(" 条校历（点击核对）"),
                                                 false, repair);
        additions->setObjectName(QStringLiteral("ovu-repair-additions"));
        QStringList added;
        for (const ImportChange<CalendarException>& change : repair_->additions())
            added.append(OvuCalendarRepair::describe(change.after));
        additions->contentLayout()->addWidget(new SelectableLabel(added.join(QLatin1Char('\n')), additions));
        layout->addWidget(additions);
        for (const ImportChange<CalendarException>& conflict : repair_->conflicts()) {
            const QString date = conflict.after.actualDate();
            auto* tick = new TickRow(QStringLiteral("采用学校安排：") + OvuCalendarRepair::describe(conflict.after),
                                     QStringLiteral("冲突，默认保留原安排：")
                                         + (conflict.before ? OvuCalendarRepair::describe(*conflict.before) : QString()),
                                     QStringLiteral("ovu-conflict-") + date, repair);
            // Set before the handler is connected, so showing an accepted conflict does not count
            // as a change by the user. Conflicts are identified by their actual date.
            tick->box()->setChecked(acceptedConflicts_.contains(date));
            connect(tick->box(), &QCheckBox::toggled, this, [this, date](bool checked) {
                if (checked)
                    acceptedConflicts_.insert(date);
                else
                    acceptedConflicts_.remove(date);
                unacknowledge();
            });
            layout->addWidget(tick);
        }
        if (!repair_->notes().isEmpty())
            layout->addWidget(plainLabel(repair_->notes().join(QLatin1Char('\n')), theme::TextRole::Hint, repair,
                                         QStringLiteral("ovu-repair-notes")));
        reviewLayout_->addWidget(repair);
    }

    if (selection_) {
        examChoices_ = new OvuExamChoices(review_);
        examChoices_->setSelection(selection_.get());
        connect(examChoices_, &OvuExamChoices::changed, this, &OvuImportScreen::unacknowledge);
        reviewLayout_->addWidget(examChoices_);
    }

    auto* tick = new TickRow(QStringLiteral("已核对目标学期及课程对应，继续查看周次与实际课次"),
                             QStringLiteral("下一步列出学期、校历、课次及考试的全部变化，确认后整批保存。"
                                            "未提供具体周次时按公开校历生成；实践课特殊日期与后续调休仍须核对。"),
                             QStringLiteral("ovu-acknowledge"), review_);
    acknowledge_ = tick->box();
    // Also set before connecting; from then on the handler keeps acknowledged_ and the preview
    // button in step with the tick.
    acknowledge_->setChecked(acknowledged_);
    connect(acknowledge_, &QCheckBox::toggled, this, [this](bool checked) {
        acknowledged_ = checked;
        if (preview_)
            preview_->setEnabled(!busy_ && acknowledged_ && draft_ && draft_->issues().isEmpty());
    });
    reviewLayout_->addWidget(tick);
    preview_ = new QPushButton(QStringLiteral("预览导入"), review_);
    preview_->setObjectName(QStringLiteral("ovu-preview"));
    preview_->setAutoDefault(false);
    theme::setButtonKind(preview_, theme::ButtonKind::Filled);
    connect(preview_, &QPushButton::clicked, this,
            [this] { startDetached(preview(QPointer<OvuImportScreen>(this)), "Previewing a university import"); });
    reviewLayout_->addWidget(preview_, 0, Qt::AlignRight);
}

void OvuImportScreen::refreshCourses()
{
    if (courseViews_.isEmpty() || !draft_ || !semester_ || !academic_)
        return;
    // The options come from the controller's current courses, so a course added while the page is
    // open appears, whereas needsReview() compares with the snapshot taken at the fetch.
    const QList<Course> current = liveCourses(academic_->courses(), semester_->id());
    const QSet<QString> review = needsReview();
    for (const ImportRow& row : draft_->courseRows()) {
        const QString code = row.value(QStringLiteral("course_code"));
        const CourseView view = courseViews_.value(code);
        if (!view.map)
            continue;
        QList<ChoiceOption> options;
        // Creating a course is offered only while no live course has the code. Archived courses
        // count as taken too, since liveCourses() keeps them.
        const bool taken = std::any_of(current.begin(), current.end(), [&](const Course& course) { return course.code() == code; });
        if (!taken)
            options.append({code, QStringLiteral("新建 · ") + code, {}, {}});
        for (const Course& course : current)
            options.append({course.code(),
                            QStringLiteral("合并 · ") + course.name() + QStringLiteral(" · ") + course.code()
                                + (course.archivedAt() ? QStringLiteral("（已归档，须先恢复）") : QString()),
                            {}, {}});
        view.map->setOptions(options);
        view.map->setCurrentKey(courseMap_.value(code, code));
        view.map->setEnabled(!busy_);
        // Without the blocker, setting the default would run the toggled handler, which would
        // record it in scheduleChoices_ as a choice by the user and withdraw the acknowledgement.
        const QSignalBlocker blocker(view.schedule);
        view.schedule->setChecked(!preserved(code, review));
        view.schedule->setEnabled(!busy_);
        const QString subtitle = review.contains(code) ? kReviewSubtitle : kScheduleSubtitle;
        view.subtitle->setText(subtitle);
        view.schedule->setAccessibleDescription(subtitle);
    }
}

QCoro::Task<> OvuImportScreen::fetch(QPointer<OvuImportScreen> self)
{
    if (!self || !self->term_ || !self->target_ || self->busy_ || !self->academic_)
        co_return;
    // busy_ is set before anything else, so a second click or a change of target has no effect
    // until the fetch ends. The results of the previous fetch go now, and rebuild() must follow
    // directly because the exam view still points to the selection released here.
    self->busy_ = true;
    self->message_.reset();
    self->draft_.reset();
    self->acknowledged_ = false;
    self->courseMap_.clear();
    self->scheduleChoices_.clear();
    self->acceptedConflicts_.clear();
    self->repair_.reset();
    self->selection_.reset();
    ++self->draftGeneration_;
    self->rebuild();

    // Target and gateway are copied into the coroutine, so neither depends on the page while the
    // login window is open.
    const QString target = *self->target_;
    const OvuCourseGateway gateway = self->gateway();
    std::optional<QString> failure;
    try {
        auto fetching = gateway.fetch();
        const QVariant reply = co_await fetching;
        // The user may have closed the page or left the space during the login, so both pointers
        // are tested again before any member is used.
        if (!self || !self->academic_)
            co_return;
        if (!reply.isValid() || reply.isNull()) {
            failure = kCancelled;
        } else {
            AcademicController& academic = *self->academic_;
            // One snapshot is taken after the login and kept. The repair and the exam selection
            // are computed against it, and preview() reads its fingerprints, so they describe the
            // same state.
            AcademicSnapshot snapshot = academic.snapshot();
            std::optional<Semester> semester;
            QList<SemesterPeriod> periods;
            std::optional<OvuCalendarRepair> repair;
            if (target == kNew) {
                // The new semester and its periods exist in memory only; preview() passes them on
                // with the draft.
                semester = OvuTerm::createSemester(academic.userId(), academic.clock(), academic.ids());
                periods = OvuTerm::periods(*semester, academic.clock(), academic.ids());
            } else {
                // The semester is looked up again because it may have been archived or deleted
                // during the login. The repaired version then replaces it, so that the draft is
                // parsed against the completed range of weeks.
                semester = academic.semester(target);
                if (!semester || semester->archivedAt() || !semester->meta().isLive())
                    throw FormatError(QStringLiteral("目标学期已变化，请返回重新选择。"));
                repair.emplace(snapshot, *semester, academic.clock(), academic.ids());
                semester = repair->semester();
            }
            CourseImportDraft draft = OvuCourseImport::parse(reply, *semester);
            QMap<QString, QString> courseMap;
            const QList<Course> local = liveCourses(academic.courses(), semester->id());
            for (const ImportRow& row : draft.courseRows()) {
                const QString code = row.value(QStringLiteral("course_code"));
                const QString name = OvuCourseImport::normalizedName(row.value(QStringLiteral("course_name")));
                QString mapped = code;
                // An equal code wins. Otherwise a course is preselected only if exactly one
                // unarchived local course has the same normalised name; with none, or with two of
                // that name, the school's code stays and the course starts out as new.
                const bool same = std::any_of(local.begin(), local.end(), [&](const Course& c) { return c.code() == code; });
                if (!same) {
                    QStringList named;
                    for (const Course& course : local) {
                        if (!course.archivedAt() && OvuCourseImport::normalizedName(course.name()) == name)
                            named.append(course.code());
                    }
                    if (named.size() == 1)
                        mapped = named.first();
                }
                courseMap.insert(code, mapped);
            }
            OvuExamResult exams = OvuExamImport::parse(reply);
            // The fields are filled only after both parsers have succeeded, so an exception on the
            // way cannot leave a half-replaced draft. resetExams() comes last because it reads the
            // snapshot, semester, draft, mapping and exams set here.
            self->snapshot_ = std::move(snapshot);
            self->semester_ = std::move(semester);
            self->periods_ = std::move(periods);
            self->repair_ = std::move(repair);
            self->draft_ = std::move(draft);
            self->courseMap_ = std::move(courseMap);
            self->exams_ = std::move(exams);
            self->resetExams();
        }
    } catch (const PlatformError& error) {
        // A platform error without a message gets a general text, so the user does not face an
        // empty line. Format errors carry their own text, and anything else ends in the last
        // handler.
        failure = error.message().isEmpty() ? kWindowUnavailable : error.message();
    } catch (const FormatError& error) {
        failure = error.text();
    } catch (...) {
        failure = kFetchFailed;
    }
    // Tested again because an exception thrown by the awaited call skips the check inside the try
    // block.
    if (!self)
        co_return;
    if (failure) {
        // Nothing of a failed fetch remains.
        self->message_ = failure;
        self->draft_.reset();
        self->repair_.reset();
        self->exams_.reset();
        self->selection_.reset();
        self->courseMap_.clear();
    }
    self->busy_ = false;
    ++self->draftGeneration_;
    self->rebuild();
}

QCoro::Task<> OvuImportScreen::preview(QPointer<OvuImportScreen> self)
{
    // Repeats the button's condition, as the click only starts the coroutine and the state has to
    // hold when it runs.
    if (!self || self->busy_ || !self->academic_ || !self->draft_ || !self->semester_ || !self->snapshot_
        || !self->acknowledged_ || !self->draft_->issues().isEmpty())
        co_return;
    // Two school courses must not end in one local course. With A and B both mapped to X, A puts X
    // into the set and B finds it there. The generation is not raised, so the user's choices
    // remain on show beside the message.
    QSet<QString> locals;
    for (auto it = self->courseMap_.cbegin(); it != self->courseMap_.cend(); ++it) {
        if (locals.contains(it.value())) {
            self->message_ = QStringLiteral("多个教务课程对应了同一个本机课程，请分别选择。");
            self->rebuild();
            co_return;
        }
        locals.insert(it.value());
    }
    // Resolved once for the whole mapping; the codes collected are the school's, which are the
    // keys of courseMap_.
    const QSet<QString> review = self->needsReview();
    QSet<QString> preservedCodes;
    for (auto it = self->courseMap_.cbegin(); it != self->courseMap_.cend(); ++it) {
        if (self->preserved(it.key(), review))
            preservedCodes.insert(it.key());
    }
    const QString semesterId = self->semester_->id();
    const AcademicSnapshot& snapshot = *self->snapshot_;
    CourseImportScreen::SchoolImport school;
    try {
        school.draft = OvuCourseImport::mapCourses(*self->draft_, snapshot, semesterId, self->courseMap_,
                                                   self->extendAfterWeek(), preservedCodes);
    } catch (const FormatError& error) {
        self->message_ = error.text();
        self->rebuild();
        co_return;
    }
    auto supplement = std::make_shared<SchoolImportSupplement>();
    // The fingerprints come from the snapshot of the fetch, not from the controller's current
    // data, so they describe what the user's choices were based on.
    supplement->scheduleFingerprint = snapshot.scheduleFingerprint(semesterId);
    supplement->examFingerprint = snapshot.examFingerprint(semesterId);
    if (self->repair_) {
        supplement->changedSemester = self->repair_->changedSemester();
        supplement->exceptionChanges = self->repair_->selected(self->acceptedConflicts_);
        // Assigned, not appended, so this has to run before the notices about conflicts and exams
        // are added below.
        supplement->notices = self->repair_->notes();
        for (const ImportChange<CalendarException>& conflict : self->repair_->conflicts()) {
            // Only a conflict the user left unaccepted is reported, and only if there is an
            // earlier arrangement to name.
            if (!self->acceptedConflicts_.contains(conflict.after.actualDate()) && conflict.before)
                supplement->notices.append(QStringLiteral("校历冲突：保留 ") + OvuCalendarRepair::describe(*conflict.before)
                                           + QStringLiteral("。"));
        }
    }
    if (self->selection_) {
        supplement->exams = self->selection_->selected();
        supplement->notices.append(self->selection_->notices());
    }
    school.supplement = supplement;
    // A new semester has no repair, so its periods from the fetch and a calendar generated now
    // travel with the import.
    if (self->target_ == kNew) {
        AcademicController& academic = *self->academic_;
        school.newSemester = self->semester_;
        school.newPeriods = self->periods_;
        school.newExceptions = OvuTerm::calendar(*self->semester_, academic.clock(), academic.ids());
    }
    // Shared between the callback and this coroutine, so the flag stays valid whichever of them
    // ends last, even if this page is destroyed first.
    auto committed = std::make_shared<bool>(false);
    school.onImported = [committed] { *committed = true; };
    PageStack* stack = PageStack::of(self);
    if (!stack)
        co_return;
    self->message_.reset();
    self->rebuild();
    auto* page = new CourseImportScreen(*self->academic_, semesterId, std::move(school));
    auto pushing = stack->pushForResult(page);
    co_await pushing;
    // Leaving the preview without importing ends here, with the draft and the choices still in
    // place for another attempt.
    if (!self || !*committed)
        co_return;
    // The page closes itself only while it is on top, so it cannot pop some other page. The
    // semester id is its result, for a new semester the id created during the fetch.
    if (PageStack* own = PageStack::of(self); own && own->top() == self.data())
        own->pop(semesterId);
}

} // namespace velorin
