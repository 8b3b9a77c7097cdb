/*
 * Edits one assignment template, new or existing, and hands back the result without storing it.
 * The constructor fills the fields from the existing template or from defaults, and showMode()
 * then keeps the period fields and the clock-time field in step with usePeriod_ and period_, which
 * hold the choice independently of the widgets. validate() builds a candidate from the fields, has
 * the engine check it against the snapshot, keeps it in result_ and closes the dialog. edit()
 * wraps all of this for callers: it opens the editor, waits and returns the template, or none when
 * the user backs out.
 */
#include "ui/academic/assignment_template_editor.h"

#include "domain/tasks/assignment_engine.h"
#include "platform/clock.h"
#include "platform/id_source.h"
#include "platform/text.h"
#include "ui/academic/page_parts.h"
#include "ui/look/theme.h"
#include "ui/academic/week_chips.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/open_dialog.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <algorithm>

namespace velorin {

namespace parts = pageparts;

namespace {

constexpr int kTitleLimit = 120;
constexpr int kNotesLimit = 2000;

// The live periods of one semester in ascending order of number, so 3, 1, 2 are offered as 1, 2,
// 3. The order matters beyond the list on screen: the first entry becomes the default when period
// mode is switched on without a period. Equal numbers keep the snapshot's order.
QList<SemesterPeriod> offeredPeriods(const AssignmentSnapshot& snapshot, const QString& semesterId)
{
    QList<SemesterPeriod> periods;
    for (const SemesterPeriod& period : snapshot.academic().periods()) {
        if (period.semesterId() == semesterId && period.meta().isLive())
            periods.append(period);
    }
    std::stable_sort(periods.begin(), periods.end(),
                     [](const SemesterPeriod& a, const SemesterPeriod& b) { return a.number() < b.number(); });
    return periods;
}

// A whole number with an optional sign; none for anything else (also for one too long to hold).
std::optional<qint64> wholeNumber(const QString& text)
{
    // "+1" and "-1" pass, while an empty text, "1.5" and "1 2" do not. The pattern sets the form;
    // the conversion below still has to check the range, as 9223372036854775808 matches but is one
    // more than qint64 holds.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Bounds the height of a text box by a number of text lines. With a line spacing of 20, a document
// margin of 4 and a frame width of 1, the frame comes to 8 + 2 + 8 = 18, so 2 to 4 lines give a
// height of 58 to 98 pixels.
void lines(QPlainTextEdit* edit, int fewest, int most)
{
    const int line = QFontMetrics(edit->font()).lineSpacing();
    const int frame = 2 * int(edit->document()->documentMargin()) + 2 * edit->frameWidth() + 8;
    edit->setMinimumHeight(fewest * line + frame);
    edit->setMaximumHeight(most * line + frame);
}

} // namespace

// The window title looks at the parameter existing, because the base class is built before
// existing_ takes the value over. From there on the body must use existing_ and snapshot_, as both
// parameters have been moved from.
AssignmentTemplateEditor::AssignmentTemplateEditor(AssignmentSnapshot snapshot,
                                                   std::optional<AssignmentTemplate> existing, const Clock& clock,
                                                   IdSource& ids, QWidget* parent)
    : EditorDialog(existing ? QStringLiteral("编辑作业模板") : QStringLiteral("新增作业模板"), parent),
      snapshot_(std::move(snapshot)), existing_(std::move(existing)), clock_(clock), ids_(ids)
{
    setBodyWidth(540);
    setSubmitTexts(QStringLiteral("预览作业"));
    const Course& course = snapshot_.course();
    const Semester& semester = snapshot_.semester();
    weekCount_ = semester.weekCount();
    const QList<SemesterPeriod> periods = offeredPeriods(snapshot_, semester.id());
    // Kept as a member for showMode(), which runs again long after this local list is gone.
    periodsOffered_ = !periods.isEmpty();

    body()->addWidget(parts::label(QStringLiteral("课程：") + course.name() + QStringLiteral("\n截止时间按 ")
                                       + semester.timezone() + QStringLiteral(" 计算。"),
                                   theme::TextRole::Body, nullptr, QStringLiteral("assignment-course")));

    title_ = new QLineEdit(existing_ ? existing_->titlePattern() : QStringLiteral("第 {week} 周作业"));
    title_->setObjectName(QStringLiteral("assignment-pattern"));
    auto* titleField = new FormField(QStringLiteral("作业标题"), title_);
    titleField->setLimit(kTitleLimit);
    body()->addWidget(titleField);
    body()->addWidget(parts::label(QStringLiteral("{week} 会替换为作业所属周，例如：第 2 周作业"),
                                   theme::TextRole::Hint, nullptr, QStringLiteral("assignment-pattern-hint")));

    notes_ = new QPlainTextEdit(existing_ ? existing_->notesPattern() : QString());
    notes_->setObjectName(QStringLiteral("assignment-notes"));
    lines(notes_, 2, 4);
    auto* notesField = new FormField(QStringLiteral("备注模板（可选，支持 {week}）"), notes_);
    notesField->setLimit(kNotesLimit);
    body()->addWidget(notesField);

    // The explanation keeps a line of its own so that it never wraps beside the buttons.
    body()->addWidget(parts::label(QStringLiteral("有效作业周（作业所属周，不是截止周）"), theme::TextRole::Body,
                                   nullptr, QStringLiteral("assignment-weeks-label")));
    auto* weeksRow = new QHBoxLayout;
    weeksRow->setSpacing(4);
    QPushButton* all = parts::button(QStringLiteral("全选周次"), QStringLiteral("assignment-weeks-all"),
                                     theme::ButtonKind::Text, nullptr);
    QPushButton* clear = parts::button(QStringLiteral("清空周次"), QStringLiteral("assignment-weeks-clear"),
                                       theme::ButtonKind::Text, nullptr);
    weeksRow->addWidget(all);
    weeksRow->addWidget(clear);
    weeksRow->addStretch(1);
    body()->addLayout(weeksRow);

    // A new template passes no set at all, which WeekChips can tell apart from an existing
    // template whose set of weeks is empty.
    weekChips_ = new WeekChips(weekCount_, existing_ ? std::optional(existing_->weeks()) : std::nullopt,
                               QStringLiteral("assignment-week-"), WeekChips::Words::week);
    body()->addWidget(weekChips_);
    connect(all, &QPushButton::clicked, this, [this] {
        // Starts from the weeks already chosen, so that the button only adds: with 16 weeks in the
        // semester and a stored week 18 among the chosen, 18 stays next to 1 to 16. The clear
        // button, by contrast, passes an empty set.
        QSet<qint64> weeks = weekChips_->chosen();
        for (qint64 week = 1; week <= weekCount_; ++week)
            weeks.insert(week);
        weekChips_->setChosen(std::move(weeks));
    });
    connect(clear, &QPushButton::clicked, this, [this] { weekChips_->setChosen({}); });

    offset_ = new QLineEdit(existing_ ? QString::number(existing_->dueWeekOffset()) : QStringLiteral("0"));
    offset_->setObjectName(QStringLiteral("assignment-offset"));
    offset_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    body()->addWidget(new FormField(QStringLiteral("截止周偏移"), offset_));
    body()->addWidget(parts::label(QStringLiteral("0 = 当周，1 = 下一周，-1 = 上一周"), theme::TextRole::Hint, nullptr,
                                   QStringLiteral("assignment-offset-hint")));

    weekday_ = new ElidedComboBox;
    weekday_->setObjectName(QStringLiteral("assignment-weekday"));
    const QStringList days{QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"), QStringLiteral("周四"),
                           QStringLiteral("周五"), QStringLiteral("周六"), QStringLiteral("周日")};
    QList<ChoiceOption> dayOptions;
    // The keys count from 1 for Monday to 7 for Sunday while the list counts from 0, so key 7
    // takes days[6]. A new template starts on Sunday.
    for (int day = 1; day <= 7; ++day)
        dayOptions.append({QString::number(day), days[day - 1]});
    weekday_->setOptions(dayOptions);
    weekday_->setCurrentKey(QString::number(existing_ ? existing_->dueWeekday() : 7));
    body()->addWidget(new FormField(QStringLiteral("截止星期"), weekday_));

    // Both are taken from the template before the widgets exist. period_ is kept apart from the
    // mode, so that switching period mode off and on again brings back the same period.
    usePeriod_ = existing_ && existing_->duePeriod().has_value();
    period_ = existing_ ? existing_->duePeriod() : std::nullopt;
    usePeriodBox_ = new QCheckBox(QStringLiteral("使用上课节次的时刻"));
    usePeriodBox_->setObjectName(QStringLiteral("assignment-use-period"));
    // Set before toggled is connected further down: the handler calls showMode(), which uses
    // fields that have not been created at this point.
    usePeriodBox_->setChecked(usePeriod_);
    body()->addWidget(usePeriodBox_);

    periodBox_ = new ElidedComboBox;
    periodBox_->setObjectName(QStringLiteral("assignment-period"));
    QList<ChoiceOption> periodOptions;
    for (const SemesterPeriod& period : periods) {
        periodOptions.append({QString::number(period.number()),
                              QStringLiteral("第 ") + QString::number(period.number()) + QStringLiteral(" 节  ")
                                  + period.startTime() + QStringLiteral("–") + period.endTime()});
    }
    periodBox_->setOptions(periodOptions);
    periodField_ = new FormField(QStringLiteral("截止节次"), periodBox_);
    body()->addWidget(periodField_);
    edge_ = new ElidedComboBox;
    edge_->setObjectName(QStringLiteral("assignment-edge"));
    edge_->setOptions({{QStringLiteral("start"), QStringLiteral("开始时刻")}, {QStringLiteral("end"), QStringLiteral("结束时刻")}});
    // A template without an edge, such as one due at a clock time, starts with the end of the
    // period.
    edge_->setCurrentKey(existing_ && existing_->periodEdge() ? *existing_->periodEdge() : QStringLiteral("end"));
    edgeField_ = new FormField(QStringLiteral("取节次的"), edge_);
    body()->addWidget(edgeField_);
    // A template due by period may hold no clock time; the default then stands ready for a switch
    // to clock time.
    time_ = new QLineEdit(existing_ && existing_->dueTime() ? *existing_->dueTime() : QStringLiteral("23:59"));
    time_->setObjectName(QStringLiteral("assignment-time"));
    time_->setPlaceholderText(QStringLiteral("HH:mm"));
    timeField_ = new FormField(QStringLiteral("截止时间（HH:mm）"), time_);
    body()->addWidget(timeField_);

    // The list is captured by value, because the constructor's copy is gone when the box is
    // toggled. A period chosen earlier is kept; only a missing one is replaced by the lowest
    // number offered.
    connect(usePeriodBox_, &QCheckBox::toggled, this, [this, periods](bool on) {
        usePeriod_ = on;
        if (!period_ && !periods.isEmpty())
            period_ = periods.first().number();
        showMode();
    });
    // activated is emitted only when the user picks an entry, not when showMode() sets the current
    // one. So when showMode() clears the selection for a period that is not offered, period_ keeps
    // its number.
    connect(periodBox_, &QComboBox::activated, this, [this](int) {
        bool ok = false;
        const qint64 number = periodBox_->currentKey().toLongLong(&ok);
        if (ok)
            period_ = number;
    });

    policy_ = new ElidedComboBox;
    policy_->setObjectName(QStringLiteral("assignment-policy"));
    QList<ChoiceOption> policies;
    // Each entry is keyed by the policy's stored text, which validate() turns back into the
    // policy.
    for (AssignmentCalendarPolicy policy : kAssignmentCalendarPolicies)
        policies.append({storedText(policy), label(policy)});
    policy_->setOptions(policies);
    policy_->setCurrentKey(storedText(existing_ ? existing_->calendarPolicy() : AssignmentCalendarPolicy::fixed));
    body()->addWidget(new FormField(QStringLiteral("截止日期策略"), policy_));
    QLabel* policyNote = parts::label(QStringLiteral("跟随教学日会读取校历中的停课和调休。日期无法唯一确定时，预览会要求指定本次截止日期。"),
                                      theme::TextRole::Caption, nullptr, QStringLiteral("assignment-policy-note"));
    body()->addWidget(policyNote);

    enabled_ = new QCheckBox(QStringLiteral("启用模板"));
    enabled_->setObjectName(QStringLiteral("assignment-enabled"));
    enabled_->setChecked(existing_ ? existing_->enabled() : true);
    body()->addWidget(enabled_);

    // Comes last, because it touches the check box and the period, edge and time fields, which
    // must all exist by now.
    showMode();
}

AssignmentTemplateEditor::~AssignmentTemplateEditor() = default;

QCoro::Task<std::optional<AssignmentTemplate>> AssignmentTemplateEditor::edit(
    QWidget* parent, AssignmentSnapshot snapshot, std::optional<AssignmentTemplate> existing, const Clock& clock,
    IdSource& ids)
{
    auto* editor = new AssignmentTemplateEditor(std::move(snapshot), std::move(existing), clock, ids, parent);
    // The dialog is deleted once it has finished; its answer is kept apart.
    auto answer = std::make_shared<std::optional<AssignmentTemplate>>();
    // result() is copied while the editor still exists. The handler and the coroutine share the
    // answer, so it remains valid whichever of them ends first.
    connect(editor, &QDialog::accepted, editor, [editor, answer] { *answer = editor->result(); });
    auto opened = openDialog(editor);
    const int code = co_await opened;
    if (code != QDialog::Accepted)
        co_return std::nullopt;
    co_return *answer;
}

QList<qint64> AssignmentTemplateEditor::weeks() const
{
    return weekChips_->weeks();
}

// Brings the widgets in line with usePeriod_ and period_ and changes neither. When the semester
// offers no periods but the template uses one, the check box stays enabled until it is switched
// off; the next call disables it, and period mode cannot be chosen again.
void AssignmentTemplateEditor::showMode()
{
    // An old period setting can always be switched off; on needs a period to choose.
    usePeriodBox_->setEnabled(periodsOffered_ || usePeriod_);
    periodField_->setVisible(usePeriod_);
    edgeField_->setVisible(usePeriod_);
    timeField_->setVisible(!usePeriod_);
    const QString key = period_ ? QString::number(*period_) : QString();
    // A stored period may be missing from the list, say period 9 where only 1 to 8 are offered.
    // The box then shows no selection instead of a wrong one, while period_ still holds 9, which
    // validate() passes on as long as period mode is on.
    if (period_ && periodBox_->findData(key) >= 0)
        periodBox_->setCurrentKey(key);
    else
        periodBox_->setCurrentIndex(-1);
}

bool AssignmentTemplateEditor::validate()
{
    // Checked here and not by the engine, since the candidate needs a number and text such as
    // "abc" has none to give.
    const std::optional<qint64> offset = wholeNumber(trimText(offset_->text()));
    if (!offset) {
        setError(QStringLiteral("截止周偏移请填写整数。"));
        return false;
    }
    const qint64 now = clock_.now();
    // An existing template carries its own record data on, revised to the present time. A new one
    // gets a fresh id and the course's user; each further attempt draws another id, because
    // nothing is kept from a failed one. The time is read once, so both time arguments are equal.
    const RecordMeta meta = existing_ ? existing_->meta().revised(now)
                                      : RecordMeta(ids_.newId(), now, now, 1, snapshot_.course().meta().userId());
    const bool byPeriod = usePeriod_;
    // Exactly one way of giving the deadline is filled in. In period mode the edge and the period
    // are passed and the clock time is left out, even if the hidden field still reads 23:59;
    // otherwise it is the reverse. Text left in a hidden field therefore never reaches the
    // template.
    const AssignmentTemplate candidate(
        meta, snapshot_.courseId(), trimText(title_->text()), trimText(notes_->toPlainText()), weeks(), *offset,
        weekday_->currentKey().toLongLong(), byPeriod ? std::nullopt : std::optional<QString>(trimText(time_->text())),
        byPeriod ? std::optional<QString>(edge_->currentKey()) : std::nullopt, byPeriod ? period_ : std::nullopt,
        assignmentCalendarPolicyFromText(policy_->currentKey()).value_or(AssignmentCalendarPolicy::fixed),
        enabled_->isChecked());
    // The remaining rules are the engine's. Its problems are shown together, one to a line, so
    // that the user can correct them in one go, and the dialog stays open.
    const QStringList problems = AssignmentEngine::validate(snapshot_, candidate);
    if (!problems.isEmpty()) {
        setError(problems.join(QLatin1Char('\n')));
        return false;
    }
    // Must come before accept(), whose accepted signal makes edit() copy the result at once. False
    // is returned even here, because the dialog has already closed itself and nothing is left to
    // submit.
    result_ = candidate;
    accept();
    return false;
}

QCoro::Task<bool> AssignmentTemplateEditor::submit()
{
    // Nothing is written here: validate() closes the dialog with the template.
    co_return false;
}

} // namespace velorin
