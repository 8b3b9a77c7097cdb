/*
 * Previews a timetable import and saves it only when the user confirms. The rows come from a
 * workbook the user picks, or from a ready draft given to the second constructor. pick() parses
 * the file into draft_, preview() turns draft_ and the restore choices into plan_, and commit()
 * applies that plan. These coroutines hold the page through a QPointer and test it before using it
 * again after a wait, since the page may be closed meanwhile. rebuild() turns the state into
 * widgets, and planGeneration_ tells it when the plan cards must be made anew.
 */
#include "ui/academic/course_import_screen.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/school_time.h"
#include "domain/imports/course_import_service.h"
#include "domain/imports/ovu_calendar_repair.h"
#include "application/imports/workbook_parsing.h"
#include "platform/errors.h"
#include "ui/academic/import_timetable_preview.h"
#include "ui/look/theme.h"
#include "ui/widgets/change_list.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/import_page_parts.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/wrap_label.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

// The keys are the decimal texts of the values segment_ takes. The tab handler reads them back
// with toInt() and rebuildPlan() writes them with QString::number(), so a key that is not a number
// would always select tab 0.
const QString kTabDetails = QStringLiteral("0");
const QString kTabSessions = QStringLiteral("1");
const QString kTabTimetable = QStringLiteral("2");

// Plain text is forced because many labels show names and notes from a workbook; with Qt's
// automatic format, a course named "<b>x</b>" would be rendered as markup instead of shown as
// typed. Without a role the label keeps its default look.
QLabel* textLabel(const QString& text, const QString& name, QWidget* parent,
                  std::optional<theme::TextRole> role = std::nullopt)
{
    auto* label = new WrapLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (role)
        theme::setTextRole(label, *role);
    return label;
}

// Pads with a zero on the left: 7 gives "07", 12 stays "12".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// The calendar day of an instant in the given zone, zero-padded, so month 3 and day 7 end in
// "-03-07". The same instant can fall on different days in two zones, so callers pass the
// semester's zone.
QString localDate(qint64 instant, const QString& zone)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone);
    // When the zone gives no reading, the raw number is shown, so the card still tells two
    // instants apart.
    if (!reading)
        return QString::number(instant);
    return QStringLiteral("%1-%2-%3").arg(reading->year, 4, 10, QLatin1Char('0')).arg(twoDigits(reading->month),
                                                                                      twoDigits(reading->day));
}

QString localClock(qint64 instant, const QString& zone)
{
    const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone);
    // Empty here, because localDate() already shows the raw instant for the start of the same
    // line.
    if (!reading)
        return QString();
    return twoDigits(reading->hour) + QLatin1Char(':') + twoDigits(reading->minute);
}

// One line for a rule, used for both the before and the after text, so that the two differ only
// where the rule does.
QString ruleText(const CourseRule& rule)
{
    QList<qint64> weeks = rule.weeks();
    // Sorted as numbers before they become text: weeks 10, 2, 1 read "1,2,10", whereas sorting the
    // texts would put 10 ahead of 2.
    std::sort(weeks.begin(), weeks.end());
    QStringList weekTexts;
    for (qint64 week : weeks)
        weekTexts.append(QString::number(week));
    // Deletion is tested first, so a deleted rule reads "已删除" whether or not it is also disabled.
    const QString state = !rule.meta().isLive() ? QStringLiteral("已删除")
                          : !rule.enabled()     ? QStringLiteral("停用")
                                                : QStringLiteral("启用");
    return QStringLiteral("周") + QString::number(rule.weekday()) + QStringLiteral(" · 第 ")
           + QString::number(rule.startPeriod()) + QStringLiteral("–") + QString::number(rule.endPeriod())
           + QStringLiteral(" 节 · 周次 ") + weekTexts.join(QLatin1Char(',')) + QStringLiteral(" · ") + label(rule.type())
           + QStringLiteral(" · ") + rule.location() + QStringLiteral(" · ") + state;
}

// Only the start carries a date; the end is a bare clock time, so the line suits a session that
// ends on the day it starts.
QString sessionText(const CourseSession& session, const QString& zone)
{
    // Any status of a live session other than "active" reads as cancelled, so a new status value
    // would need its own case here.
    const QString state = !session.meta().isLive()                     ? QStringLiteral("已删除")
                          : session.status() == QLatin1String("active") ? QStringLiteral("上课")
                                                                        : QStringLiteral("取消");
    return localDate(session.start(), zone) + QLatin1Char(' ') + localClock(session.start(), zone) + QStringLiteral("–")
           + localClock(session.end(), zone) + QStringLiteral(" · ") + session.location() + QStringLiteral(" · ") + state;
}

// Unlike a session, an exam prints the date at both ends, so one that runs past midnight still
// reads correctly. The notes go on a line of their own.
QString examText(const Exam& exam, const QString& zone)
{
    return localDate(exam.startAt(), zone) + QLatin1Char(' ') + localClock(exam.startAt(), zone) + QStringLiteral("–")
           + localDate(exam.endAt(), zone) + QLatin1Char(' ') + localClock(exam.endAt(), zone) + QStringLiteral(" · ")
           + exam.location() + QLatin1Char('\n') + exam.notes();
}

QString rangeText(const Semester& semester)
{
    return QString::number(semester.weekCount()) + QStringLiteral(" 周 · ") + semester.startDate() + QStringLiteral(" 至 ")
           + semester.endDate();
}

// A change card: the title, "原来：" and the before text when there is one, then the after text
// as "新增：" or "现在：".
ChangeList::Entry changeEntry(const QString& title, const std::optional<QString>& before, const QString& after)
{
    // An entry with no before text is an addition, and that alone decides between "新增" and "现在"
    // below.
    ChangeList::Entry entry{title, {}};
    if (before)
        entry.lines.append(QStringLiteral("原来：") + *before);
    entry.lines.append((before ? QStringLiteral("现在") : QStringLiteral("新增")) + QStringLiteral("：") + after);
    return entry;
}

} // namespace

// The workbook route. No draft exists yet, so the page opens on the instructions and waits for
// pick().
CourseImportScreen::CourseImportScreen(AcademicController& academic, QString semesterId, CourseImportFiles files,
                                       QWidget* parent)
    : ImportPage(QStringLiteral("导入课表"), parent), academic_(&academic), semesterId_(std::move(semesterId)),
      files_(files)
{
    // Both constructors use the same object name, so a lookup by name finds the page on either
    // route.
    setObjectName(QStringLiteral("course-import-screen"));
    setMaxContentWidth(1100);
    build();
    connect(&academic, &AcademicController::changed, this, &CourseImportScreen::rebuild);
    rebuild();
}

// The ready-draft route. school_ is set in the initialiser list, before build(), because build()
// creates the introduction for this route only when school_ holds a value.
CourseImportScreen::CourseImportScreen(AcademicController& academic, QString semesterId, SchoolImport school,
                                       QWidget* parent)
    : ImportPage(QStringLiteral("教务课表导入预览"), parent), academic_(&academic), semesterId_(std::move(semesterId)),
      school_(std::move(school))
{
    setObjectName(QStringLiteral("course-import-screen"));
    setMaxContentWidth(1100);
    // From here on the draft is treated like a parsed workbook: preview() reads draft_ and does
    // not care where it came from.
    draft_ = school_->draft;
    // No file was picked, so a fixed source name takes its place; it is shown in the file line and
    // handed to applyImport() by commit().
    fileName_ = QStringLiteral("澜岫大学本科教务");
    build();
    connect(&academic, &AcademicController::changed, this, &CourseImportScreen::rebuild);
    rebuild();
    // The preview starts after the first frame, while the page is still shown.
    QTimer::singleShot(0, this, [this] { start(&CourseImportScreen::preview, "Previewing a university import"); });
}

CourseImportScreen::~CourseImportScreen() = default;

// The semester as it will stand after the import, not as it is stored. A semester to be created
// comes first, then one changed by the supplement, and only then the stored one with semesterId_.
// The heading and the time zone of the plan cards both come from here.
std::optional<Semester> CourseImportScreen::semester() const
{
    if (school_ && school_->newSemester)
        return school_->newSemester;
    if (school_ && school_->supplement && school_->supplement->changedSemester)
        return school_->supplement->changedSemester;
    if (!academic_)
        return std::nullopt;
    for (const Semester& semester : academic_->semesters()) {
        if (semester.id() == semesterId_)
            return semester;
    }
    // An unknown id gives nothing; rebuild() then leaves the heading texts as they were and
    // saveTemplate() refuses with a message.
    return std::nullopt;
}

// Creates every fixed widget once. Which of them show, and with what text, is left to rebuild(),
// so this must run before the first rebuild() and only once.
void CourseImportScreen::build()
{
    QWidget* host = column();
    semesterLabel_ = textLabel(QString(), QStringLiteral("course-import-semester"), host, theme::TextRole::Subtitle);
    addWidget(semesterLabel_);
    week1Label_ = textLabel(QString(), QStringLiteral("course-import-week1"), host, theme::TextRole::Hint);
    addWidget(week1Label_);
    // schoolIntro_ is made only on this route, and its text depends on whether the import creates
    // a semester or merges into a stored one.
    if (school_) {
        schoolIntro_ = new QWidget(host);
        schoolIntro_->setObjectName(QStringLiteral("course-import-school-intro"));
        auto* schoolLayout = new QVBoxLayout(schoolIntro_);
        schoolLayout->setContentsMargins(0, 0, 0, 0);
        schoolLayout->setSpacing(4);
        schoolLayout->addWidget(textLabel(school_->newSemester
                                              ? QStringLiteral("确认后同时新建学期、13 个节次、已公布的校历例外及课程；取消不会保存。")
                                              : QStringLiteral("合并到已有学期；学期、校历、课次和考试的变化见下方，确认前均未保存。"),
                                          QStringLiteral("course-import-school-target"), schoolIntro_));
        schoolLayout->addWidget(textLabel(QStringLiteral("保留原节次、课程主页与单次修改。请核对校区时间、特殊实践课与学校后续调休通知。"
                                                         "未明确日期的考试不生成安排。"),
                                          QString(), schoolIntro_, theme::TextRole::Hint));
        addWidget(schoolIntro_);
    }

    // The last three arguments receive the buttons, which are connected further down and switched
    // on and off in rebuild().
    addWidget(importpage::fileActions(QStringLiteral("course-import-save-template"),
                                      QStringLiteral("course-import-pick"), QStringLiteral("course-import-reload"),
                                      host, saveTemplate_, pick_, reload_));

    file_ = textLabel(QString(), QStringLiteral("course-import-file"), host, theme::TextRole::Hint);
    // Room for two lines of text plus 2 pixels. rebuild() shortens the name to fit about two
    // lines, so the two limits belong together.
    file_->setMaximumHeight(file_->fontMetrics().lineSpacing() * 2 + 2);
    addWidget(file_);
    message_Label_ = textLabel(QString(), QStringLiteral("course-import-message"), host);
    theme::setTextRole(message_Label_, theme::TextRole::Accent);
    addWidget(message_Label_);
    progress_ = importpage::busyBar(QStringLiteral("course-import-progress"), host);
    addWidget(progress_);

    intro_ = new QWidget(host);
    intro_->setObjectName(QStringLiteral("course-import-intro"));
    auto* introLayout = new QVBoxLayout(intro_);
    introLayout->setContentsMargins(0, 8, 0, 0);
    introLayout->addWidget(textLabel(QStringLiteral("先填写模板，再预览导入"), QStringLiteral("course-import-intro-heading"),
                                     intro_, theme::TextRole::Subtitle));
    for (const QString& line : {QStringLiteral("1. 保存模板：学期信息自动填入。"),
                                QStringLiteral("2. 替换示例：填写「课程」和「上课规则」。"),
                                QStringLiteral("3. 选择文件：查看校验结果、具体变化和实际课次。"),
                                QStringLiteral("4. 确认导入：整批保存，取消不会写入。")})
        introLayout->addWidget(textLabel(line, QString(), intro_));
    introLayout->addWidget(textLabel(QStringLiteral("使用稳定的课程编号和 rule_key。重复导入用于更新原记录；"
                                                    "文件里缺少的旧规则、课程主页和单次修改会保留。"),
                                     QString(), intro_, theme::TextRole::Hint));
    introLayout->addWidget(
        textLabel(QStringLiteral("每次最多 2,000 条数据行、10 MB。"), QString(), intro_, theme::TextRole::Hint));
    addWidget(intro_);

    done_ = new QWidget(host);
    done_->setObjectName(QStringLiteral("course-import-done"));
    auto* doneLayout = new QVBoxLayout(done_);
    doneLayout->setContentsMargins(0, 16, 0, 0);
    doneLayout->addWidget(importpage::doneMark(done_));
    auto* doneTitle = textLabel(QStringLiteral("课表导入完成"), QStringLiteral("course-import-done-title"), done_,
                                theme::TextRole::Title);
    doneTitle->setAlignment(Qt::AlignCenter);
    doneLayout->addWidget(doneTitle);
    // Left empty here; rebuild() fills it from doneSummary_ once commit() has succeeded.
    doneSummaryLabel_ = textLabel(QString(), QStringLiteral("course-import-done-summary"), done_);
    doneSummaryLabel_->setAlignment(Qt::AlignCenter);
    doneLayout->addWidget(doneSummaryLabel_);
    auto* doneHint = textLabel(QStringLiteral("可返回课程查看排课，或在今日的日/周视图中查看实际课次。"), QString(), done_,
                               theme::TextRole::Hint);
    doneHint->setAlignment(Qt::AlignCenter);
    doneLayout->addWidget(doneHint);
    addWidget(done_);

    planArea_ = new QWidget(host);
    auto* planLayout = new QVBoxLayout(planArea_);
    planLayout->setContentsMargins(0, 8, 0, 0);
    planLayout->setSpacing(12);
    tabs_ = new SegmentedSwitch(planArea_);
    tabs_->setObjectName(QStringLiteral("course-import-tabs"));
    tabs_->setOptions({{kTabDetails, QStringLiteral("校验与变化"), QStringLiteral("course-import-tab-details"), {}},
                       {kTabSessions, QStringLiteral("课次变化"), QStringLiteral("course-import-tab-sessions"), {}},
                       {kTabTimetable, QStringLiteral("日 / 周预览"), QStringLiteral("course-import-tab-timetable"), {}}});
    tabs_->setExpanding(true);
    planLayout->addWidget(tabs_);
    // The common parent of the tab panes. It is not kept in a member; rebuildTab() reaches it
    // through details_->parentWidget(), so details_ must stay its direct child.
    auto* tabHost = new QWidget(planArea_);
    tabLayout_ = new QVBoxLayout(tabHost);
    tabLayout_->setContentsMargins(0, 0, 0, 0);
    details_ = new QWidget(tabHost);
    details_->setObjectName(QStringLiteral("course-import-details"));
    detailsLayout_ = new QVBoxLayout(details_);
    detailsLayout_->setContentsMargins(0, 0, 0, 0);
    detailsLayout_->setSpacing(8);
    tabLayout_->addWidget(details_);
    sessions_ = new QWidget(tabHost);
    sessions_->setObjectName(QStringLiteral("course-import-sessions"));
    sessionsLayout_ = new QVBoxLayout(sessions_);
    sessionsLayout_->setContentsMargins(0, 0, 0, 0);
    tabLayout_->addWidget(sessions_);
    // Stands in for the timetable on the third tab while the plan has issues, as no preview is
    // built from a refused plan.
    timetableBlocked_ = textLabel(QStringLiteral("请先修正校验错误，再查看实际课次。"),
                                  QStringLiteral("course-import-timetable-blocked"), tabHost);
    tabLayout_->addWidget(timetableBlocked_);
    planLayout->addWidget(tabHost);

    const importpage::Footer footer =
        importpage::footer(QStringLiteral("course-import-cancel"), QStringLiteral("course-import-confirm"), planArea_);
    // The footer sits inside planArea_, so cancel and confirm are visible only while there is a
    // plan to decide on.
    footer_ = footer.bar;
    cancel_ = footer.cancel;
    confirm_ = footer.confirm;
    planLayout->addWidget(footer_);
    addWidget(planArea_);

    // The buttons do not call the coroutines directly but hand them to start() with a description
    // of the work.
    connect(saveTemplate_, &QPushButton::clicked, this, [this] { start(&CourseImportScreen::saveTemplate, "Saving the course template"); });
    connect(pick_, &QPushButton::clicked, this, [this] { start(&CourseImportScreen::pick, "Picking a course workbook"); });
    connect(reload_, &QPushButton::clicked, this, [this] { start(&CourseImportScreen::reload, "Reloading a course import"); });
    connect(confirm_, &QPushButton::clicked, this, [this] { start(&CourseImportScreen::commit, "Committing a course import"); });
    backOnClick(cancel_);
    // Switching tabs only changes visibility through rebuildTab(); the plan cards are left as they
    // are.
    connect(tabs_, &SegmentedSwitch::chosen, this, [this](const QString& key) {
        segment_ = key.toInt();
        rebuildTab();
    });
}

// Rethrows the exception being handled to sort it by type, so it may be called only from inside a
// catch block; with no current exception, "throw;" ends the program. FormatError and StateError
// carry text meant for the user, and anything else gets a general sentence for the route in use.
QString CourseImportScreen::failureText() const
{
    try {
        throw;
    } catch (const FormatError& error) {
        return error.text();
    } catch (const StateError& error) {
        return error.text();
    } catch (...) {
        return school_ ? QStringLiteral("教务课表预览失败，请返回重新获取或使用手动导入。")
                       : QStringLiteral("文件操作失败，请检查文件或保存位置后重试。");
    }
}

// Needs a live page on entry, since self is used before the first wait. The semester and its
// periods are read before that wait, while the page and controller are known to be there.
QCoro::Task<> CourseImportScreen::saveTemplate(QPointer<CourseImportScreen> self)
{
    const std::optional<Semester> semester = self->semester();
    if (!semester || !self->academic_)
        throw StateError(QStringLiteral("找不到目标学期，请返回重新选择。"));
    auto saved = self->files_.saveTemplate(*semester, self->academic_->periods(semester->id()));
    const bool written = co_await saved;
    // The message appears only when a file was written; a false result leaves the previous message
    // in place.
    if (self && written)
        self->message_ = QStringLiteral("模板已保存，并已填入当前学期信息。请替换虚构示例后再导入。");
}

// Picks a file, parses it and previews it in one run. An exception from any of the steps passes
// through the waits to whoever awaits this task.
QCoro::Task<> CourseImportScreen::pick(QPointer<CourseImportScreen> self)
{
    auto picking = self->files_.pick();
    std::optional<PickedCourseWorkbook> picked = co_await picking;
    // Nothing picked means nothing changes: the earlier file, plan and choices all stay.
    if (!self || !picked)
        co_return;
    // Everything that belongs to the previous file is dropped before parsing starts, so an old
    // plan can't be confirmed under the new file's name. If parsing then throws, draft_ is still
    // empty and the reload button stays hidden.
    self->plan_.reset();
    self->doneSummary_.reset();
    self->draft_.reset();
    self->fileName_ = picked->name;
    // Restore choices were made for the rules and sessions of the previous file and must not carry
    // over to this one.
    self->restoreDeletedRules_ = false;
    self->restoreDeletedSessions_ = false;
    self->segment_ = 0;
    // Raised before rebuild(), which clears the old plan cards only when it sees a new generation.
    ++self->planGeneration_;
    self->rebuild();
    auto parsing = parseCourseWorkbook(picked->bytes);
    CourseImportDraft draft = co_await parsing;
    if (!self)
        co_return;
    self->draft_ = std::move(draft);
    auto previewing = preview(self);
    co_await previewing;
}

// Builds a request from the current state and replaces plan_ with the answer. It runs for a picked
// file, for a ready draft, for a reload and for each tick of a restore box.
QCoro::Task<> CourseImportScreen::preview(QPointer<CourseImportScreen> self)
{
    if (!self || !self->academic_ || !self->draft_)
        co_return;
    CourseImportRequest request;
    request.targetSemesterId = self->semesterId_;
    // Copied, not moved: the same draft is needed again when a restore box is ticked or the user
    // reloads.
    request.draft = *self->draft_;
    request.restoreDeletedRules = self->restoreDeletedRules_;
    request.restoreDeletedSessions = self->restoreDeletedSessions_;
    // The extra parts exist only on the ready-draft route; a workbook leaves these fields at their
    // defaults.
    if (self->school_) {
        request.newExceptions = self->school_->newExceptions;
        request.newPeriods = self->school_->newPeriods;
        request.newSemester = self->school_->newSemester;
        request.supplement = self->school_->supplement;
    }
    auto preparing = self->academic_->prepareImport(std::move(request));
    CourseImportPlan plan = co_await preparing;
    if (!self)
        co_return;
    // Replaced in one step once the answer has arrived, so the page never shows a half-made plan.
    self->plan_ = std::move(plan);
    self->doneSummary_.reset();
    // Marks the plan as new, both for the cards in rebuild() and for the timetable in
    // rebuildTab().
    ++self->planGeneration_;
}

// Loads the stored data again and compares the same draft with it. The workbook itself is not read
// again, so edits made to the file show up only after it is picked once more.
QCoro::Task<> CourseImportScreen::reload(QPointer<CourseImportScreen> self)
{
    if (!self->academic_)
        co_return;
    auto loading = self->academic_->load();
    co_await loading;
    if (!self || !self->academic_)
        co_return;
    // After a load the controller reports trouble through message(); it becomes an exception here
    // so that no preview is made from data that failed to load.
    if (const std::optional<QString> message = self->academic_->message())
        throw StateError(*message);
    auto previewing = preview(self);
    co_await previewing;
}

// Applies exactly the plan that was shown; nothing is computed again between the preview and the
// save.
QCoro::Task<> CourseImportScreen::commit(QPointer<CourseImportScreen> self)
{
    if (!self->academic_ || !self->plan_)
        co_return;
    // A copy of its own, because plan_ belongs to the page, which may be gone before the wait
    // ends, and because the summary is needed after it.
    const CourseImportPlan plan = *self->plan_;
    auto applying = self->academic_->applyImport(plan, self->fileName_.value_or(QString()));
    const bool applied = co_await applying;
    if (!self)
        co_return;
    if (applied) {
        if (self->school_ && self->school_->onImported)
            self->school_->onImported();
        // A summary in doneSummary_ is what switches the page to its finished state.
        self->doneSummary_ = plan.summary;
        self->plan_.reset();
        // Without a draft the reload button disappears and preview() returns at once, so the
        // finished import can't be previewed again by accident.
        self->draft_.reset();
    } else {
        // On refusal the controller's message is shown and the plan dropped, but draft_ stays, so
        // reload can make a new plan against the current data.
        self->message_ = self->academic_ ? self->academic_->message() : std::nullopt;
        self->plan_.reset();
    }
    ++self->planGeneration_;
}

// Brings all widgets in line with the state. It runs on every controller change as well, so it
// must be cheap and repeatable: plain properties are set each time, the plan cards only for a new
// generation.
void CourseImportScreen::rebuild()
{
    const std::optional<Semester> shown = semester();
    if (shown) {
        semesterLabel_->setText(QStringLiteral("目标学期：") + shown->name());
        week1Label_->setText(QStringLiteral("第 1 周周一 ") + shown->week1Monday() + QStringLiteral(" · ")
                             + QString::number(shown->weekCount()) + QStringLiteral(" 周 · ") + shown->timezone());
    }
    blockBackWhileBusy();
    saveTemplate_->setEnabled(!busy_);
    // A template and a file picker make sense only on the workbook route.
    saveTemplate_->setVisible(!school_);
    pick_->setVisible(!school_);
    pick_->setText(importpage::pickText(fileName_.has_value()));
    pick_->setEnabled(!busy_);
    reload_->setVisible(draft_.has_value());
    reload_->setEnabled(!busy_);
    file_->setVisible(fileName_.has_value());
    if (fileName_) {
        // The lower bound of 120 covers a column that has no real width yet. The name may fill two
        // lines less 24 pixels of slack for the line break: a column of 608 gives a width of 600
        // and a limit of 1176.
        const int width = std::max(120, column()->width() - 8);
        file_->setText(file_->fontMetrics().elidedText(*fileName_, Qt::ElideRight, width * 2 - 24));
        // The tooltip keeps the full name for when the label is shortened.
        file_->setToolTip(*fileName_);
    }
    message_Label_->setVisible(message_.has_value());
    message_Label_->setText(message_.value_or(QString()));
    progress_->setVisible(busy_);

    done_->setVisible(doneSummary_.has_value());
    doneSummaryLabel_->setText(doneSummary_.value_or(QString()));
    // Instructions, plan and finished state exclude one another: a summary hides the other two,
    // and the instructions show only with neither a summary nor a plan.
    intro_->setVisible(!doneSummary_ && !plan_);
    planArea_->setVisible(!doneSummary_ && plan_.has_value());
    // Making the cards again on each call would throw away widgets the user is working with, such
    // as the restore boxes, just because the busy state changed.
    if (shownGeneration_ != planGeneration_) {
        shownGeneration_ = planGeneration_;
        rebuildPlan();
    }
    // Must come after rebuildPlan(), which drops the old boxes and creates new ones only if the
    // plan has something to restore.
    if (restoreRules_)
        restoreRules_->setEnabled(!busy_);
    if (restoreSessions_)
        restoreSessions_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    // Confirming needs a plan without issues and with at least one change. Warnings do not count,
    // so a plan with warnings can be saved.
    confirm_->setEnabled(!busy_ && plan_ && plan_->issues.isEmpty() && plan_->hasChanges());
}

namespace {

// The refused plan: how many issues and where to mend them; the other tabs wait.
void addIssues(const CourseImportPlan& plan, bool school, QWidget* details, QVBoxLayout* detailsLayout,
               QWidget* sessions, QVBoxLayout* sessionsLayout)
{
    auto* status =
        textLabel(QStringLiteral("发现 ") + QString::number(plan.issues.size()) + QStringLiteral(" 项错误，暂不能导入"),
                  QStringLiteral("course-import-status"), details, theme::TextRole::Error);
    theme::setTextRole(status, theme::TextRole::Error, QFont::Bold);
    detailsLayout->addWidget(status);
    detailsLayout->addWidget(textLabel(school
                                           ? QStringLiteral("请返回核对课程对应及学期设置，或使用原手动导入。")
                                           : QStringLiteral("请修改原文件后重新选择。最多显示前 100 项文件格式错误。"),
                                       QString(), details, theme::TextRole::Hint));
    QStringList lines;
    for (const ImportIssue& issue : plan.issues)
        lines.append(issue.text());
    auto* issues = new SelectableLabel(lines.join(QLatin1Char('\n')), details);
    issues->setObjectName(QStringLiteral("course-import-issues"));
    detailsLayout->addWidget(issues);
    sessionsLayout->addWidget(
        textLabel(QStringLiteral("请先修正校验错误。"), QStringLiteral("course-import-sessions-blocked"), sessions));
}

// The status, the counts and how the import merges.
void addSummary(const CourseImportPlan& plan, QWidget* details, QVBoxLayout* layout)
{
    // A plan that changes nothing is still a valid result: it gets its own wording, and the
    // confirm button stays disabled.
    auto* status =
        textLabel(plan.hasChanges() ? QStringLiteral("预览完成，确认后才会保存") : QStringLiteral("内容一致，无需导入"),
                  QStringLiteral("course-import-status"), details, theme::TextRole::Subtitle);
    layout->addWidget(status);
    layout->addWidget(textLabel(plan.summary, QStringLiteral("course-import-summary"), details));
    // The snapshot can hold courses of other semesters, so the ids of the target semester are
    // gathered first and used to filter the sessions.
    QSet<QString> targetCourses;
    for (const Course& course : plan.snapshot.courses()) {
        if (course.semesterId() == plan.semesterId)
            targetCourses.insert(course.id());
    }
    const qsizetype edited = std::count_if(
        plan.snapshot.sessions().begin(), plan.snapshot.sessions().end(), [&](const CourseSession& session) {
            // Counts live sessions with a single-session edit in the target semester. Of three
            // edited sessions, one deleted and one in another semester's course, only the third is
            // counted.
            return session.meta().isLive() && !session.patch().isEmpty() && targetCourses.contains(session.courseId());
        });
    layout->addWidget(textLabel(QStringLiteral("合并后规则课次 ") + QString::number(plan.ruleSessionCount) +
                                    QStringLiteral(" 条（含取消，不含删除）。单次修改保留 ") + QString::number(edited) +
                                    QStringLiteral(" 条。"),
                                QStringLiteral("course-import-counts"), details));
    layout->addWidget(
        textLabel(QStringLiteral("默认合并：文件缺失的旧规则保留；原先停用的规则仍停用。课程主页保持原内容。"),
                  QString(), details, theme::TextRole::Hint));
}

// What a school import repairs in the semester and its calendar, and what it keeps to be checked.
void addCalendar(const CourseImportPlan& plan, QWidget* details, QVBoxLayout* layout)
{
    QList<ChangeList::Entry> calendarChanges;
    // The range card needs both versions, as it sets the stored range against the changed one.
    if (plan.changedSemester && plan.storedSemester)
        calendarChanges.append(changeEntry(QStringLiteral("学期范围"), rangeText(*plan.storedSemester),
                                           rangeText(*plan.changedSemester) + QStringLiteral("；上课节次保持")));
    // A calendar exception without an earlier version becomes an addition; otherwise both versions
    // go through the same describe(), so their texts can be compared.
    for (const ImportChange<CalendarException>& change : plan.exceptionChanges)
        calendarChanges.append(
            changeEntry(QStringLiteral("校历 ") + change.after.actualDate(),
                        change.before ? std::optional(OvuCalendarRepair::describe(*change.before)) : std::nullopt,
                        OvuCalendarRepair::describe(change.after)));
    if (!calendarChanges.isEmpty()) {
        auto* list = new ChangeList(details);
        list->setObjectName(QStringLiteral("course-import-calendar-changes"));
        list->setAccessibleName(QStringLiteral("学期与校历变化"));
        list->setEntries(calendarChanges);
        layout->addWidget(list);
    }
    if (!plan.newExceptions.isEmpty()) {
        auto* section = new CollapsibleSection(QStringLiteral("新学期校历（") +
                                                   QString::number(plan.newExceptions.size()) + QStringLiteral(" 条）"),
                                               false, details);
        section->setObjectName(QStringLiteral("course-import-new-calendar"));
        QStringList days;
        for (const CalendarException& day : plan.newExceptions)
            days.append(OvuCalendarRepair::describe(day));
        section->contentLayout()->addWidget(new SelectableLabel(days.join(QLatin1Char('\n')), section));
        layout->addWidget(section);
    }
    if (!plan.notices.isEmpty()) {
        auto* section = new CollapsibleSection(QStringLiteral("保留与待核对事项（") +
                                                   QString::number(plan.notices.size()) + QStringLiteral("）"),
                                               true, details);
        section->setObjectName(QStringLiteral("course-import-notices"));
        section->contentLayout()->addWidget(new SelectableLabel(plan.notices.join(QLatin1Char('\n')), section));
        layout->addWidget(section);
    }
}

// Both versions of an exam are written in the same zone, so a difference in the times is a real
// move of the exam.
void addExams(const CourseImportPlan& plan, const QString& zone, QWidget* details, QVBoxLayout* layout)
{
    if (plan.examChanges.isEmpty())
        return;
    QList<ChangeList::Entry> exams;
    for (const ImportChange<Exam>& change : plan.examChanges)
        exams.append(changeEntry(QStringLiteral("考试 · ") + change.after.title(),
                                 change.before ? std::optional(examText(*change.before, zone)) : std::nullopt,
                                 examText(change.after, zone)));
    auto* list = new ChangeList(details);
    list->setObjectName(QStringLiteral("course-import-exam-changes"));
    list->setAccessibleName(QStringLiteral("考试变化"));
    list->setEntries(exams);
    layout->addWidget(list);
}

// The template's example rows are named before they become courses.
void addExampleWarning(const CourseImportPlan& plan, QWidget* details, QVBoxLayout* layout)
{
    // One row is enough. The comparison is case-sensitive: "EXAMPLE-101" matches, "example-101"
    // does not. The result is only a notice and does not block confirming.
    const bool example = std::any_of(
        plan.importDraft.courseRows().begin(), plan.importDraft.courseRows().end(), [](const ImportRow& row) {
            return row.value(QStringLiteral("course_code")).startsWith(QStringLiteral("EXAMPLE-"));
        });
    if (example)
        layout->addWidget(textLabel(QStringLiteral("文件仍含 EXAMPLE 示例课程。如不是为了试用，请先替换示例。"),
                                    QStringLiteral("course-import-example"), details, theme::TextRole::Error));
}

// Warnings are listed for the user to weigh; unlike issues, they leave the other cards and the
// confirm button available.
void addWarnings(const CourseImportPlan& plan, QWidget* details, QVBoxLayout* layout)
{
    if (plan.warnings.isEmpty())
        return;
    layout->addWidget(textLabel(QStringLiteral("课程时间与单次修改提醒（") + QString::number(plan.warnings.size()) +
                                    QStringLiteral("）"),
                                QString(), details, theme::TextRole::Subtitle));
    auto* warnings =
        textLabel(plan.warnings.join(QLatin1Char('\n')), QStringLiteral("course-import-warnings"), details);
    theme::setTextRole(warnings, theme::TextRole::Warning);
    layout->addWidget(warnings);
}

// Courses first, then rules, in a single list. The course code stands in the title only, while the
// lines compare name, teacher and colour in the same order.
void addCourseChanges(const CourseImportPlan& plan, QWidget* details, QVBoxLayout* layout)
{
    QList<ChangeList::Entry> changes;
    for (const ImportChange<Course>& change : plan.courseChanges) {
        const Course& after = change.after;
        changes.append(changeEntry(
            after.code() + QStringLiteral(" · ") + after.name(),
            change.before ? std::optional(change.before->name() + QStringLiteral(" / ") + change.before->teacher() +
                                          QStringLiteral(" / ") + change.before->color())
                          : std::nullopt,
            after.name() + QStringLiteral(" / ") + after.teacher() + QStringLiteral(" / ") + after.color()));
    }
    for (const ImportChange<CourseRule>& change : plan.ruleChanges)
        changes.append(changeEntry(QStringLiteral("规则 ") + change.after.ruleKey(),
                                   change.before ? std::optional(ruleText(*change.before)) : std::nullopt,
                                   ruleText(change.after)));
    // With neither course nor rule changes no list is added, rather than an empty one.
    if (!changes.isEmpty()) {
        auto* list = new ChangeList(details);
        list->setObjectName(QStringLiteral("course-import-changes"));
        list->setAccessibleName(QStringLiteral("课程与规则变化"));
        list->setEntries(changes);
        layout->addWidget(list);
    }
}

// The second tab: every class session the import adds or changes.
void addSessionChanges(const CourseImportPlan& plan, const QString& zone, QWidget* sessions, QVBoxLayout* layout)
{
    if (plan.sessionChanges.isEmpty()) {
        layout->addWidget(
            textLabel(QStringLiteral("课次没有变化。"), QStringLiteral("course-import-sessions-empty"), sessions));
        return;
    }
    // Indexed by id once, so that each session finds its course without a search through the whole
    // list.
    QHash<QString, Course> courses;
    for (const Course& course : plan.snapshot.courses())
        courses.insert(course.id(), course);
    QList<ChangeList::Entry> entries;
    entries.reserve(plan.sessionChanges.size());
    for (const SessionChange& change : plan.sessionChanges) {
        const CourseSession& after = change.after();
        const auto found = courses.constFind(after.courseId());
        // A session whose course is not in the snapshot is still listed, with an empty name and
        // code, and its reference tells it apart.
        const QString name = found != courses.constEnd() ? found->name() : QString();
        const QString code = found != courses.constEnd() ? found->code() : QString();
        QString title = name + QStringLiteral(" · ") + code + QStringLiteral(" · ") + after.reference();
        // The mark tells the user that an earlier edit of this one session survives the import.
        if (!after.patch().isEmpty())
            title += QStringLiteral("（保留单次修改）");
        QString afterText = sessionText(after, zone) + QStringLiteral("\n来源教学日 ") + after.originDate();
        // sessionText() shows the current status, whereas this is the base status. The two may
        // differ: a session cancelled at its base but active now reads "上课" and carries this note.
        if (after.baseStatus() == QLatin1String("cancelled"))
            afterText += QStringLiteral(" · 基准停课/取消");
        entries.append(changeEntry(
            title, change.before() ? std::optional(sessionText(*change.before(), zone)) : std::nullopt, afterText));
    }
    auto* list = new ChangeList(sessions);
    list->setObjectName(QStringLiteral("course-import-session-changes"));
    list->setAccessibleName(QStringLiteral("课次变化"));
    list->setEntries(entries);
    layout->addWidget(list);
}

} // namespace

// Empties both card tabs and fills them from plan_. Each way out ends in rebuildTab(), so the
// visible pane and the timetable always follow the new plan.
void CourseImportScreen::rebuildPlan()
{
    clearLayout(detailsLayout_);
    clearLayout(sessionsLayout_);
    // The boxes lived in the layout just cleared. rebuild() tests these pointers right afterwards,
    // so they must be null unless addRestoreChoices() sets them again.
    restoreRules_ = nullptr;
    restoreSessions_ = nullptr;
    tabs_->setCurrentKey(QString::number(segment_));
    if (!plan_) {
        rebuildTab();
        return;
    }
    const CourseImportPlan& plan = *plan_;
    // A refused plan shows its issues alone; changes worked out from faulty input would only
    // mislead.
    if (!plan.issues.isEmpty()) {
        addIssues(plan, school_.has_value(), details_, detailsLayout_, sessions_, sessionsLayout_);
        rebuildTab();
        return;
    }
    const std::optional<Semester> shown = semester();
    // Taken from semester(), so a new or changed semester supplies the zone in which its own
    // sessions and exams are shown.
    const QString zone = shown ? shown->timezone() : QString();
    addSummary(plan, details_, detailsLayout_);
    addCalendar(plan, details_, detailsLayout_);
    addExams(plan, zone, details_, detailsLayout_);
    addExampleWarning(plan, details_, detailsLayout_);
    addRestoreChoices(plan);
    addWarnings(plan, details_, detailsLayout_);
    addCourseChanges(plan, details_, detailsLayout_);
    addSessionChanges(plan, zone, sessions_, sessionsLayout_);
    rebuildTab();
}

// Deleted rules and sessions stay deleted unless the student ticks them back; a tick previews again.
void CourseImportScreen::addRestoreChoices(const CourseImportPlan& plan)
{
    if (!plan.deletedRules.isEmpty()) {
        QStringList keys;
        for (const CourseRule& rule : plan.deletedRules)
            keys.append(rule.ruleKey());
        restoreRules_ = new QCheckBox(QStringLiteral("恢复已删除规则（") + QString::number(plan.deletedRules.size()) +
                                          QStringLiteral(" 条）"),
                                      details_);
        restoreRules_->setObjectName(QStringLiteral("course-import-restore-rules"));
        // The stored choice is put back before toggled is connected. The other way round, setting
        // the tick would itself start a preview, whose new cards would set it again, without end.
        restoreRules_->setChecked(restoreDeletedRules_);
        detailsLayout_->addWidget(restoreRules_);
        detailsLayout_->addWidget(
            textLabel(QStringLiteral("已删除，是否恢复？默认跳过。") + keys.join(QStringLiteral("、")), QString(),
                      details_, theme::TextRole::Hint));
        // The choice is kept in the page, not in the box, because the preview it starts replaces
        // the box.
        connect(restoreRules_, &QCheckBox::toggled, this, [this](bool checked) {
            restoreDeletedRules_ = checked;
            start(&CourseImportScreen::preview, "Previewing a course import");
        });
    }
    // The count is an upper bound, as the label says: only sessions within the current range of
    // valid rules in the file come back.
    if (plan.deletedSessionCount > 0) {
        restoreSessions_ = new QCheckBox(QStringLiteral("恢复已删除课次（最多 ") +
                                             QString::number(plan.deletedSessionCount) + QStringLiteral(" 条）"),
                                         details_);
        restoreSessions_->setObjectName(QStringLiteral("course-import-restore-sessions"));
        restoreSessions_->setChecked(restoreDeletedSessions_);
        detailsLayout_->addWidget(restoreSessions_);
        detailsLayout_->addWidget(
            textLabel(QStringLiteral("默认保留删除。勾选后，仅恢复文件中有效规则当前范围内的课次，"
                                     "沿用原编号并清除这些删除课次的单次修改。其他课次的修改保留。"),
                      QString(), details_, theme::TextRole::Hint));
        connect(restoreSessions_, &QCheckBox::toggled, this, [this](bool checked) {
            // Each request carries both choices, so ticking this box does not undo the one for
            // rules.
            restoreDeletedSessions_ = checked;
            start(&CourseImportScreen::preview, "Previewing a course import");
        });
    }
}

// Shows the pane for segment_ and creates or discards the timetable. Called after a tab switch and
// after each new plan.
void CourseImportScreen::rebuildTab()
{
    details_->setVisible(segment_ == 0);
    sessions_->setVisible(segment_ == 1);
    // All three conditions must hold before a timetable is built, so *plan_ below is never read
    // without a plan.
    const bool timetable = segment_ == 2 && plan_ && plan_->issues.isEmpty();
    timetableBlocked_->setVisible(segment_ == 2 && plan_ && !plan_->issues.isEmpty());
    // The preview lives only while its tab is shown, and follows the current plan.
    if (timetable_ && (!timetable || timetable_->property("generation").toULongLong() != planGeneration_)) {
        // Hidden at once because deleteLater() acts only when control returns to the event loop;
        // until then the old preview would stand beside its replacement.
        timetable_->hide();
        timetable_->deleteLater();
        // Cleared by hand, as the object still exists at this point; otherwise the next test would
        // find it and build no new preview.
        timetable_.clear();
    }
    if (timetable && !timetable_) {
        timetable_ = new ImportTimetablePreview(*plan_, details_->parentWidget());
        // Stamps the preview with the plan it was made from. If it was built at generation 4 and a
        // restore box then leads to generation 5, the comparison above fails and the preview is
        // replaced.
        timetable_->setProperty("generation", planGeneration_);
        tabLayout_->addWidget(timetable_);
    }
}

} // namespace velorin
