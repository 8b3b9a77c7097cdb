/*
 * Shows a semester's calendar records as cards and lets the user add, edit or delete them by way
 * of a schedule plan. Data flows one way: the controller's changed signal runs
 * CalendarScreen::rebuild(), which reads the semester and its records again and refills the cards.
 * User actions go the other way, through detached coroutines that hold the screen by QPointer
 * because it may be destroyed while they wait. The editing_ flag is shared by both coroutines, so
 * an editor and a deletion preview cannot be open together. CalendarEditor turns its fields into a
 * request in validate() and hands the controller's answer to its PlanEditor base.
 */
#include "ui/academic/calendar_screen.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/schedule_plan.h"
#include "platform/detached.h"
#include "platform/text.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/record_list_parts.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/text_label.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

// One calendar record: date, effect and label, then what it changes, with edit and delete.
class CalendarRow : public Card {
public:
    explicit CalendarRow(QWidget* parent) : Card(parent)
    {
        const recordlist::CardHead head = recordlist::addCardHead(
            this,
            {QStringLiteral("calendar-card-title"), QStringLiteral("calendar-card-details"), theme::TextRole::Hint,
             QStringLiteral("编辑校历记录"), QStringLiteral("删除校历记录"), Qt::AlignVCenter});
        title_ = head.title;
        details_ = head.details;
        edit_ = head.edit;
        delete_ = head.remove;
    }

    // Refills the widgets made in the constructor, so the same row can take a newer version of its
    // record. The object names carry the record id and are set again along with the content.
    void setRecord(const CalendarException& record, bool editable)
    {
        record_ = record;
        setObjectName(QStringLiteral("calendar-card-") + record.id());
        edit_->setObjectName(QStringLiteral("edit-calendar-") + record.id());
        delete_->setObjectName(QStringLiteral("delete-calendar-") + record.id());
        QString title = record.actualDate() + QStringLiteral(" · ") + label(record.effect());
        // An empty label drops its separator too, so the title ends after the effect instead of
        // with a dangling dot.
        if (!record.label().isEmpty())
            title += QStringLiteral(" · ") + record.label();
        pageparts::show(title_, title);
        // Each part that is present adds one line. A record with no source date, week override or
        // notes gives an empty text.
        QStringList lines;
        if (record.sourceDate())
            lines.append(QStringLiteral("使用 ") + *record.sourceDate() + QStringLiteral(" 的课表"));
        if (record.teachingWeekOverride())
            lines.append(QStringLiteral("教学周改为 ") + QString::number(*record.teachingWeekOverride()));
        if (!record.notes().isEmpty())
            lines.append(record.notes());
        pageparts::show(details_, lines.join(QLatin1Char('\n')));
        setAccessibleName(title);
        // A click on the card opens the editor just like the edit button, so it has to be switched
        // off together with the two buttons.
        setClickable(editable);
        edit_->setEnabled(editable);
        delete_->setEnabled(editable);
    }

    // Needs an earlier setRecord(), since record_ is empty until then. The reference points into
    // the row, and the next setRecord() changes what it refers to.
    const CalendarException& record() const { return *record_; }
    IconButton* editButton() const { return edit_; }
    IconButton* deleteButton() const { return delete_; }

private:
    QLabel* title_;
    QLabel* details_;
    IconButton* edit_;
    IconButton* delete_;
    std::optional<CalendarException> record_;
};

// ---------------------------------------------------------------------------------------------
// CalendarScreen

CalendarScreen::CalendarScreen(AcademicController& academic, QString semesterId, QWidget* parent)
    : PageScaffold(QStringLiteral("校历与调休"), parent), academic_(&academic), semesterId_(std::move(semesterId)),
      confirm_(defaultPlanConfirmer())
{
    setObjectName(QStringLiteral("calendar-screen"));
    QWidget* column = this->column();

    // The notice and body_ are alternatives: rebuild() shows the notice when the semester is not
    // found and body_ otherwise.
    missing_ = recordlist::missingNotice(QStringLiteral("学期已不存在，请返回课程列表。"),
                                         QStringLiteral("calendar-missing"), column);
    addWidget(missing_);

    body_ = new QWidget(column);
    QVBoxLayout* layout = recordlist::bodyLayout(body_);
    name_ = plainLabel(QString(), theme::TextRole::Title, body_);
    name_->setObjectName(QStringLiteral("calendar-semester-name"));
    layout->addWidget(name_);
    auto* note = plainLabel(QStringLiteral("停课只影响课程。调休将来源日的课程移到补课日，并替换补课日原有课表；"
                                           "任务截止时间不会改变。"),
                            theme::TextRole::Hint, body_);
    note->setObjectName(QStringLiteral("calendar-note"));
    layout->addWidget(note);
    add_ = pageparts::button(QStringLiteral("添加校历记录"), QStringLiteral("add-calendar"), theme::ButtonKind::Filled,
                             body_, QStringLiteral("add"));
    layout->addWidget(add_, 0, Qt::AlignLeft);
    empty_ = plainLabel(QStringLiteral("尚无校历例外，按正常教学周排课。"), theme::TextRole::Hint, body_);
    empty_->setObjectName(QStringLiteral("calendar-empty"));
    layout->addWidget(empty_);
    cardsLayout_ = recordlist::addCardColumn(layout, 10);
    // Must come before the rebuild() at the end of the constructor, which already places cards.
    rows_.setLayout(cardsLayout_);
    addWidget(body_);

    connect(add_, &QPushButton::clicked, this, [this] { edit(std::nullopt); });
    connect(&academic, &AcademicController::changed, this, &CalendarScreen::rebuild);
    rebuild();
}

CalendarScreen::~CalendarScreen() = default;

// Reads everything afresh from the controller, so it can run at any time and as often as needed.
// It leaves early, with the cards cleared, when the semester no longer exists.
void CalendarScreen::rebuild()
{
    // academic_ is a QPointer and turns null once the controller is destroyed; the page then stays
    // as it was.
    if (!academic_)
        return;
    const std::optional<Semester> semester = academic_->semester(semesterId_);
    missing_->setVisible(!semester);
    body_->setVisible(semester.has_value());
    setMessage(semester ? academic_->message() : std::nullopt);
    if (!semester) {
        rows_.clear();
        return;
    }
    // Read-only while the controller is busy or the semester is archived. The flag is worked out
    // once here, so the add button and the cards agree.
    const bool editable = !academic_->busy() && !semester->archivedAt();
    pageparts::show(name_, semester->name());
    add_->setEnabled(editable);

    QList<CalendarException> records;
    for (const CalendarException& record : academic_->calendarExceptions()) {
        if (record.meta().isLive() && record.semesterId() == semesterId_)
            records.append(record);
    }
    // Comparing as text gives date order as long as dates are written YYYY-MM-DD, where month "09"
    // sorts before "10". The stable sort keeps records of the same date in the controller's order.
    std::stable_sort(records.begin(), records.end(), [](const CalendarException& a, const CalendarException& b) {
        return QString::compare(a.actualDate(), b.actualDate()) < 0;
    });
    empty_->setVisible(records.isEmpty());

    for (const CalendarException& record : std::as_const(records)) {
        // The factory only creates and connects the card. Its content comes from setRecord() after
        // place() returns, before the user can click it.
        CalendarRow* row = rows_.place(record.id(), [&] {
            auto* made = new CalendarRow(cardsLayout_->parentWidget());
            // Reads the record at the time of the click rather than capturing it here, so a card
            // refilled by a later rebuild() passes on its current record. It returns a copy, which
            // does not depend on the card afterwards.
            const auto current = [made] { return made->record(); };
            connect(made, &Card::clicked, this, [this, current] { edit(current()); });
            connect(made->editButton(), &IconButton::clicked, this, [this, current] { edit(current()); });
            connect(made->deleteButton(), &IconButton::clicked, this, [this, current] { remove(current()); });
            return made;
        });
        row->setRecord(record, editable);
    }
    rows_.finish();
}

// Returns at once, while the dialog runs on in the detached coroutine.
void CalendarScreen::edit(std::optional<CalendarException> record)
{
    startDetached(runEditor(QPointer<CalendarScreen>(this), std::move(record)), "Opening the calendar editor");
}

void CalendarScreen::remove(CalendarException record)
{
    startDetached(runRemoval(QPointer<CalendarScreen>(this), std::move(record)), "Deleting a calendar record");
}

// Static, with its arguments taken by value, so they live in the coroutine's own frame and not in
// the screen. After a wait, self must be tested again before use.
QCoro::Task<> CalendarScreen::runEditor(QPointer<CalendarScreen> self, std::optional<CalendarException> record)
{
    // A request made while another dialog is open is dropped, not queued.
    if (!self || self->editing_ || !self->academic_)
        co_return;
    const std::optional<Semester> semester = self->academic_->semester(self->semesterId_);
    // Checked here as well as in rebuild(), because edit() is public and can be called without
    // going through the buttons.
    if (!semester || semester->archivedAt() || self->academic_->busy())
        co_return;
    // Set before the first wait, so that a second click handled meanwhile finds it.
    self->editing_ = true;
    auto* editor = new CalendarEditor(*self->academic_, self->semesterId_, std::move(record), self);
    editor->setPlanConfirmer(self->confirm_);
    // The answer is not needed: the list follows the controller.
    auto opened = openDialog(editor);
    co_await opened;
    if (self)
        self->editing_ = false;
}

// Prepares the plan, asks for confirmation, then applies that same plan. The plan is a local of
// the coroutine and so lasts through both waits.
QCoro::Task<> CalendarScreen::runRemoval(QPointer<CalendarScreen> self, CalendarException record)
{
    if (!self || self->editing_ || !self->academic_)
        co_return;
    // A refusal's reason shows at the top of the page through the controller's message.
    const std::optional<SchedulePlan> plan = self->academic_->prepareDeleteCalendar(record);
    if (!plan)
        co_return;
    self->editing_ = true;
    auto asking = self->confirm_(self, *plan);
    const bool confirmed = co_await asking;
    if (!self)
        co_return;
    self->editing_ = false;
    // A confirmation counts only while the page is still visible and the controller exists;
    // otherwise nothing is deleted.
    if (!confirmed || !self->isVisible() || !self->academic_)
        co_return;
    auto applying = self->academic_->applySchedule(*plan);
    const bool applied = co_await applying;
    // The page may have been closed or hidden during the wait. That skips the notice but does not
    // undo the deletion.
    if (applied && self && self->isVisible())
        self->showSnack(QStringLiteral("校历记录已删除，课表已更新。"));
}

// ---------------------------------------------------------------------------------------------
// CalendarEditor

CalendarEditor::CalendarEditor(AcademicController& academic, QString semesterId,
                               std::optional<CalendarException> record, QWidget* parent)
    : PlanEditor(record ? QStringLiteral("编辑校历记录") : QStringLiteral("添加校历记录"), academic, parent),
      semesterId_(std::move(semesterId)), record_(std::move(record)),
      effect_(record_ ? record_->effect() : CalendarEffect::noClass)
{
    // The message source captures its own guarded pointer, so it yields no message once the
    // controller is gone.
    QPointer<AcademicController> guard(&academic);
    setMessageSource([guard]() -> std::optional<QString> { return guard ? guard->message() : std::nullopt; });
    setBodyWidth(520);
    // The preview is no save: the button keeps its name while it is open.
    setSubmitTexts(QStringLiteral("预览课次"), QStringLiteral("预览课次"));

    date_ = new QLineEdit(record_ ? record_->actualDate() : QString());
    date_->setObjectName(QStringLiteral("calendar-date"));
    date_->setPlaceholderText(QStringLiteral("YYYY-MM-DD"));
    date_->setInputMethodHints(Qt::ImhPreferNumbers);
    body()->addWidget(new FormField(QStringLiteral("实际日期"), date_));

    effectBox_ = new QComboBox;
    effectBox_->setObjectName(QStringLiteral("calendar-effect"));
    // The stored text goes along as item data, so the choice can be read back without depending on
    // the displayed label.
    for (CalendarEffect effect : kCalendarEffects)
        effectBox_->addItem(label(effect), storedText(effect));
    // Set before the change signal is connected below, so this selection does not run the handler.
    effectBox_->setCurrentIndex(effectBox_->findData(storedText(effect_)));
    body()->addWidget(new FormField(QStringLiteral("当天安排"), effectBox_));

    // Both the source and the week part are built once, so what was typed survives a change of
    // the effect.
    sourcePart_ = new QWidget;
    auto* sourceLayout = new QVBoxLayout(sourcePart_);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(6);
    source_ = new QLineEdit(record_ ? record_->sourceDate().value_or(QString()) : QString());
    source_->setObjectName(QStringLiteral("calendar-source"));
    source_->setPlaceholderText(QStringLiteral("填写明确来源日期 YYYY-MM-DD"));
    source_->setInputMethodHints(Qt::ImhPreferNumbers);
    sourceLayout->addWidget(new FormField(QStringLiteral("补哪一天的课"), source_));
    auto* sourceNote = plainLabel(
        QStringLiteral("原来源日的课会自动移走，无需再为来源日设置停课；补课使用来源日的教学周。"), theme::TextRole::Hint);
    sourceNote->setObjectName(QStringLiteral("calendar-source-note"));
    sourceLayout->addWidget(sourceNote);
    body()->addWidget(sourcePart_);

    weekPart_ = new QWidget;
    auto* weekLayout = new QVBoxLayout(weekPart_);
    weekLayout->setContentsMargins(0, 0, 0, 0);
    weekLayout->setSpacing(6);
    // Without an override the field stays empty, which validate() reads as no override.
    week_ = new QLineEdit(record_ && record_->teachingWeekOverride() ? QString::number(*record_->teachingWeekOverride())
                                                                      : QString());
    week_->setObjectName(QStringLiteral("calendar-week"));
    week_->setInputMethodHints(Qt::ImhDigitsOnly);
    weekLayout->addWidget(new FormField(QStringLiteral("教学周编号（可选）"), week_));
    auto* weekHelp = plainLabel(QStringLiteral("留空按学期基准计算，仅修改此日的编号。"), theme::TextRole::Hint);
    weekHelp->setObjectName(QStringLiteral("calendar-week-help"));
    weekLayout->addWidget(weekHelp);
    body()->addWidget(weekPart_);

    label_ = new QLineEdit(record_ ? record_->label() : QString());
    label_->setObjectName(QStringLiteral("calendar-label"));
    label_->setMaxLength(kLabelLimit);
    auto* labelField = new FormField(QStringLiteral("说明（例如：国庆停课）"), label_);
    labelField->setLimit(kLabelLimit);
    body()->addWidget(labelField);

    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("calendar-notes"));
    notes_->setTabChangesFocus(true);
    notes_->setPlainText(record_ ? record_->notes() : QString());
    const int line = QFontMetrics(notes_->font()).lineSpacing();
    // Room for three lines plus the document margin and 12 pixels above and below. With a line
    // spacing of 16 and a margin of 4 that is 3 * 16 + 2 * (4 + 12) = 80.
    notes_->setFixedHeight(3 * line + 2 * (int(notes_->document()->documentMargin()) + 12));
    auto* notesField = new FormField(QStringLiteral("备注"), notes_);
    notesField->setLimit(kNotesLimit);
    body()->addWidget(notesField);
    // Longer notes are not accepted while typing, like the single-line fields.
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = notes_->toPlainText();
        if (text.size() <= kNotesLimit)
            return;
        // Setting the text emits textChanged again; the nested call finds the text within the
        // limit and returns, so this does not loop. It also resets the cursor, which is why the
        // cursor is then moved to the end.
        notes_->setPlainText(text.left(kNotesLimit));
        QTextCursor cursor = notes_->textCursor();
        cursor.movePosition(QTextCursor::End);
        notes_->setTextCursor(cursor);
    });

    auto* keep = plainLabel(QStringLiteral("只保留说明：选择“正常上课 / 说明”，清空教学周编号后预览并保存。"
                                           "若不再需要这条记录，可返回列表点击删除。"),
                            theme::TextRole::Hint);
    keep->setObjectName(QStringLiteral("calendar-keep-note"));
    body()->addWidget(keep);

    connect(effectBox_, &QComboBox::currentIndexChanged, this, [this] {
        effect_ = readCalendarEffect(effectBox_->currentData().toString());
        showEffect();
    });
    // Sets the first visibility of the two parts, since the handler has not run yet.
    showEffect();
}

CalendarEditor::~CalendarEditor() = default;

// Shows either the source part or the week part. The hidden one keeps its text, and validate()
// leaves that text out.
void CalendarEditor::showEffect()
{
    const bool useDay = effect_ == CalendarEffect::useDay;
    sourcePart_->setVisible(useDay);
    weekPart_->setVisible(!useDay);
}

// Builds the request from the fields and lets the controller judge it. The only field checked here
// is the week, because it must become a number first.
bool CalendarEditor::validate()
{
    // Drops the plan of an earlier attempt first, so a failed check cannot leave behind one that
    // no longer matches the fields.
    plan_.reset();
    if (!academic_)
        return false;
    const bool useDay = effect_ == CalendarEffect::useDay;
    const QString weekText = trimText(week_->text());
    std::optional<qint64> week;
    // The week counts only while its field is shown: "abc" left there does not block a make-up
    // day.
    if (!useDay && !weekText.isEmpty()) {
        bool ok = false;
        // "3" gives 3, while "3.5" or a number too large for 64 bits is rejected. Zero and
        // negative numbers pass this test and go to the controller, as the range is not checked
        // here.
        const qint64 value = weekText.toLongLong(&ok);
        if (!ok) {
            setError(QStringLiteral("教学周编号须为整数。"));
            return false;
        }
        week = value;
    }
    AcademicController::CalendarEdit edit;
    edit.date = trimText(date_->text());
    edit.effect = effect_;
    // Empty when a new record is being added.
    edit.existing = record_;
    // The controller trims label and notes.
    edit.label = label_->text();
    edit.notes = notes_->toPlainText();
    edit.semesterId = semesterId_;
    // For other effects the source stays unset, even if a date was typed before the effect was
    // changed.
    if (useDay)
        edit.source = trimText(source_->text());
    edit.week = week;
    return keepPlan(academic_->prepareCalendar(edit));
}

} // namespace velorin
