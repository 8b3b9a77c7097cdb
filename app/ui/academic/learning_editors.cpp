/*
 * Shows one knowledge point as a card and provides the two dialogs that edit its text and its
 * review state. The card keeps the last known point and redraws itself from the controllers
 * whenever one of them signals a change. Edits go to the academic controller and reach the card
 * through that signal, so no dialog result is applied to the card by hand. Button handlers that
 * open dialogs run as detached coroutines on a guarded pointer, because the card can be destroyed
 * while a dialog is open.
 */
#include "ui/academic/learning_editors.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/tasks/review_actions_screen.h"
#include "ui/widgets/card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/web_link_text.h"

#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

namespace velorin {

namespace {

// The reading of an instant in a school zone; none for a zone this machine does not know.
std::optional<ZonedReading> readingIn(qint64 instant, const std::optional<QString>& zone)
{
    // No zone and an unknown zone end in the same empty answer, so callers need only one fallback.
    if (!zone)
        return std::nullopt;
    return SchoolTime::tryLocal(instant, *zone);
}

// Pads with a zero: 7 becomes "07", while 12 stays "12".
QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// "YYYY-MM-DD HH:mm" in the semester's zone; without a known zone the instant's UTC reading,
// so that drawing never fails on a zone this machine lacks.
QString dateTimeIn(qint64 instant, const std::optional<QString>& zone)
{
    // Instant 0 reads "1970-01-01 08:00" in Asia/Shanghai and "1970-01-01 00:00" through the UTC
    // fallback below.
    if (const std::optional<ZonedReading> reading = readingIn(instant, zone))
        return dateText(reading->year, reading->month, reading->day) + QLatin1Char(' ') + twoDigits(reading->hour)
               + QLatin1Char(':') + twoDigits(reading->minute);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc());
    return utc.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A task that answers false, for the submit() functions here, which are no coroutines but must
// return a task.
QCoro::Task<bool> refused() { co_return false; }

} // namespace

// ---------------------------------------------------------------------------------------------
// LearningContentCard

LearningContentCard::LearningContentCard(AcademicController& academic, const CourseContent& content,
                                         bool inSessionPage, std::optional<QString> caption, TaskController& tasks,
                                         QWidget* parent)
    : QWidget(parent), academic_(&academic), content_(content), inSessionPage_(inSessionPage),
      caption_(std::move(caption)), tasks_(&tasks)
{
    setObjectName(QStringLiteral("learning-") + content.id());
    // build() has to come before refresh(), which writes to the labels and the two shared buttons
    // without testing them for null.
    build();
    // Both controllers feed the card: the academic one holds the point and its review state, the
    // task one the review actions that are counted on the button.
    connect(&academic, &AcademicController::changed, this, &LearningContentCard::refresh);
    connect(&tasks, &TaskController::changed, this, &LearningContentCard::refresh);
    refresh();
}

LearningContentCard::~LearningContentCard() = default;

// Creates the widgets mostly without text and leaves the filling to refresh(). inSessionPage_
// decides here, once, which buttons exist: edit and delete on a session page, the link to the
// session elsewhere. The pointers of optional buttons are therefore tested before use.
void LearningContentCard::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    card_ = new Card(this);
    outer->addWidget(card_);
    QVBoxLayout* layout = card_->contentLayout();

    // The caption is small print under the card's edge.
    captionLabel_ = plainLabel(QString(), theme::TextRole::Caption, card_);
    captionLabel_->setObjectName(QStringLiteral("learning-caption"));
    layout->addWidget(captionLabel_);

    title_ = new SelectableLabel(QString(), card_);
    title_->setObjectName(QStringLiteral("learning-title"));
    theme::setTextRole(title_, theme::TextRole::Subtitle);
    layout->addWidget(title_);

    notes_ = new WebLinkText(QString(), card_);
    notes_->setObjectName(QStringLiteral("learning-notes"));
    // The card's spacing of 8 is the notes' vertical margin.
    layout->addWidget(notes_);

    status_ = plainLabel(QString(), theme::TextRole::Body, card_);
    status_->setObjectName(QStringLiteral("learning-status"));
    layout->addWidget(status_);
    lastReviewed_ = plainLabel(QString(), theme::TextRole::Hint, card_);
    lastReviewed_->setObjectName(QStringLiteral("learning-last-reviewed"));
    layout->addWidget(lastReviewed_);
    nextReview_ = plainLabel(QString(), theme::TextRole::Hint, card_);
    nextReview_->setObjectName(QStringLiteral("learning-next-review"));
    layout->addWidget(nextReview_);

    auto* row = new QWidget(card_);
    auto* flow = new FlowLayout(8, 4, row);
    flow->setContentsMargins(0, 0, 0, 0);
    // Text and object name stay empty here because both depend on the review item, which refresh()
    // looks up each time.
    actions_ = pageparts::button(QString(), QString(), theme::ButtonKind::Text, row);
    flow->addWidget(actions_);
    updateReview_ = pageparts::button(QStringLiteral("更新复习状态"), QStringLiteral("update-review-") + content_.id(),
                                      theme::ButtonKind::Text, row);
    flow->addWidget(updateReview_);
    if (inSessionPage_) {
        edit_ = pageparts::button(QStringLiteral("编辑知识点"), QStringLiteral("edit-content-") + content_.id(),
                                  theme::ButtonKind::Text, row);
        flow->addWidget(edit_);
        delete_ = pageparts::button(QStringLiteral("删除"), QStringLiteral("delete-content-") + content_.id(),
                                    theme::ButtonKind::Text, row);
        flow->addWidget(delete_);
    } else {
        session_ = pageparts::button(QStringLiteral("查看课次"), QStringLiteral("open-session-") + content_.id(),
                                     theme::ButtonKind::Text, row);
        flow->addWidget(session_);
    }
    layout->addWidget(row);

    // The handlers pass this guarded pointer instead of the raw one: a coroutine can outlive the
    // card, and self then reads as null instead of dangling.
    QPointer<LearningContentCard> self(this);
    connect(actions_, &QPushButton::clicked, this,
            [self] { startDetached(openActions(self), "Open review actions"); });
    connect(updateReview_, &QPushButton::clicked, this,
            [self] { startDetached(openReviewEditor(self), "Open review editor"); });
    if (edit_)
        connect(edit_, &QPushButton::clicked, this,
                [self] { startDetached(openContentEditor(self), "Open content editor"); });
    if (delete_)
        connect(delete_, &QPushButton::clicked, this,
                [self] { startDetached(confirmDelete(self), "Delete knowledge point"); });
    if (session_)
        connect(session_, &QPushButton::clicked, this, &LearningContentCard::openSession);
}

// Id, revision and caption together decide whether anything changed. Comparing the revision
// detects an edited point without comparing its texts.
void LearningContentCard::setContent(const CourseContent& content, std::optional<QString> caption)
{
    // The card follows the controllers itself; only a new point or caption needs a refresh here.
    if (content.id() == content_.id() && content.meta().revision() == content_.meta().revision()
        && caption == caption_)
        return;
    content_ = content;
    caption_ = std::move(caption);
    refresh();
}

// Redraws from a chain of lookups: point, review item, session, term and zone. A missing link
// affects only what hangs on it; without a term, for example, the last review is shown in UTC.
void LearningContentCard::refresh()
{
    // Once a controller is gone the card keeps what it last showed.
    if (!academic_ || !tasks_)
        return;
    // The point as stored now (an edit shows at once); the last one known once it is gone.
    if (std::optional<CourseContent> stored = academic_->content(content_.id()))
        content_ = std::move(*stored);
    const std::optional<ReviewItem> item = academic_->reviewFor(content_.id());
    const std::optional<CourseSession> session = academic_->learningSession(content_.sessionId());
    const std::optional<Semester> term = session ? academic_->sessionSemester(*session) : std::nullopt;
    const std::optional<QString> zone = term ? std::optional<QString>(term->timezone()) : std::nullopt;

    pageparts::show(captionLabel_, caption_.value_or(QString()));
    pageparts::show(title_, content_.title());
    // The text is replaced only when it differs, since refresh() runs on every change signal of
    // either controller, most of which need not concern this point.
    if (notes_->plainText() != content_.notes())
        notes_->setPlainText(content_.notes());
    notes_->setVisible(!content_.notes().isEmpty());

    pageparts::show(status_, item ? QStringLiteral("状态：") + label(item->status()) : QString());
    pageparts::show(lastReviewed_, item && item->lastReviewedAt()
                                       ? QStringLiteral("最近复习：") + dateTimeIn(*item->lastReviewedAt(), zone)
                                       : QString());
    QString next;
    // The next review is stored as a plain date and shown as it is, unlike the last review, which
    // is an instant and needs the zone. Whether the date has been reached is left to the
    // controller.
    if (item && item->nextReviewDate()) {
        next = QStringLiteral("下次复习：") + *item->nextReviewDate();
        if (academic_->reviewDue(*item))
            next += QStringLiteral(" · 已到复习日期");
    }
    pageparts::show(nextReview_, next);

    // Without a review item the count is 0 and the button is disabled below; with three actions it
    // reads "复习行动（3）".
    const qsizetype count = item ? tasks_->reviewActions(item->id()).size() : 0;
    const QString actionsText = QStringLiteral("复习行动（") + QString::number(count) + QStringLiteral("）");
    if (actions_->text() != actionsText)
        actions_->setText(actionsText);
    // The name follows the review item and not the point, so it is set again on every refresh.
    actions_->setObjectName(QStringLiteral("review-actions-") + (item ? item->id() : QString()));
    actions_->setEnabled(item.has_value());

    // Updating the review needs both a review item and permission to edit the session's learning.
    // Edit and delete act on the point itself, so permission alone is enough for them.
    const bool editable = item && academic_->canEditLearning(content_.sessionId());
    updateReview_->setEnabled(editable);
    if (edit_)
        edit_->setEnabled(academic_->canEditLearning(content_.sessionId()));
    if (delete_)
        delete_->setEnabled(academic_->canEditLearning(content_.sessionId()));
    // Assistive technology gets the point's title as the name of the whole card.
    setAccessibleName(content_.title());
}

// Looks the review item up at the click instead of relying on the last refresh. Without an item,
// or outside a page stack, the click does nothing. It waits for nothing; being a coroutine lets it
// go through startDetached() like its siblings.
QCoro::Task<> LearningContentCard::openActions(QPointer<LearningContentCard> self)
{
    if (!self || !self->academic_ || !self->tasks_)
        co_return;
    const std::optional<ReviewItem> item = self->academic_->reviewFor(self->content_.id());
    PageStack* stack = PageStack::of(self);
    if (!item || !stack)
        co_return;
    stack->push(new ReviewActionsScreen(*self->academic_, *self->tasks_, item->id()));
}

// The dialog's result is not used: a saved review state shows when the academic controller signals
// its change.
QCoro::Task<> LearningContentCard::openReviewEditor(QPointer<LearningContentCard> self)
{
    if (!self || !self->academic_)
        co_return;
    const std::optional<ReviewItem> item = self->academic_->reviewFor(self->content_.id());
    if (!item)
        co_return;
    // Built in statements of their own: temporaries inside a co_await expression are not safe
    // with this compiler.
    auto* editor = new ReviewEditor(*self->academic_, *item, self);
    // The editor starts on the system clock. Setting the task controller's clock before opening
    // makes its "today" agree with the clock the tasks use.
    if (self->tasks_)
        editor->setClock(self->tasks_->clock());
    auto opened = openDialog(editor);
    co_await std::move(opened);
}

// The editor receives its own copy of the point, so a refresh of the card while the dialog is open
// does not alter what is being edited.
QCoro::Task<> LearningContentCard::openContentEditor(QPointer<LearningContentCard> self)
{
    if (!self || !self->academic_)
        co_return;
    auto* editor = new ContentEditor(*self->academic_, self->content_.sessionId(), self->content_, self);
    auto opened = openDialog(editor);
    co_await std::move(opened);
}

QCoro::Task<> LearningContentCard::confirmDelete(QPointer<LearningContentCard> self)
{
    if (!self || !self->academic_)
        co_return;
    // Copied before the question is asked: refresh() may replace content_ while the dialog is
    // open, and what gets deleted must be the point the dialog named.
    const CourseContent shown = self->content_;
    const ConfirmDialog::Request request{.title = QStringLiteral("删除知识点？"),
               .text = QStringLiteral("“") + shown.title()
                       + QStringLiteral("”及其复习状态将从列表和进度中移除，当前没有恢复入口。"
                                        "关联的未完成复习行动也会隐藏，行动记录仍保留。"),
               .noText = QStringLiteral("取消"),
               .yesText = QStringLiteral("删除知识点"),
               .destructive = true};
    auto asked = ConfirmDialog::ask(self, request);
    const bool remove = co_await std::move(asked);
    // Card and controller are tested again because either can disappear during the wait. self
    // comes first, as the controller is reached through it.
    if (!self || !remove || !self->academic_)
        co_return;
    // The outcome shows through the controller: the point leaves the lists, or its message.
    auto deleted = self->academic_->deleteContent(shown);
    co_await std::move(deleted);
}

// Runs as an ordinary slot: nothing is awaited, so the card cannot vanish halfway and no guarded
// copy is needed. Outside a page stack there is nowhere to push the page, and the click does
// nothing.
void LearningContentCard::openSession()
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !tasks_)
        return;
    stack->push(new SessionLearningScreen(*academic_, content_.sessionId(), *tasks_));
}

// ---------------------------------------------------------------------------------------------
// ContentEditor

ContentEditor::ContentEditor(AcademicController& academic, QString sessionId, std::optional<CourseContent> existing,
                             QWidget* parent)
    : EditorDialog(existing ? QStringLiteral("编辑知识点") : QStringLiteral("添加知识点"), parent),
      academic_(&academic), sessionId_(std::move(sessionId)), existing_(std::move(existing))
{
    useController(academic);
    setBodyWidth(560);
    setSubmitTexts(QStringLiteral("保存知识点"));

    // Without an existing point both fields start empty, and submit() passes that absence on, so
    // one dialog serves both adding and editing.
    title_ = new QLineEdit(existing_ ? existing_->title() : QString());
    title_->setObjectName(QStringLiteral("content-title"));
    title_->setPlaceholderText(QStringLiteral("例如：基尔霍夫电流定律"));
    auto* titleField = new FormField(QStringLiteral("知识点标题"), title_);
    titleField->setLimit(kTitleLimit);
    body()->addWidget(titleField);

    notes_ = new QPlainTextEdit;
    notes_->setObjectName(QStringLiteral("content-notes"));
    notes_->setPlaceholderText(QStringLiteral("教材页码、例题、疑问或参考网址"));
    // Tab moves on to the next control, so the keyboard can leave this field; the price is that
    // Tab does not insert a tab character.
    notes_->setTabChangesFocus(true);
    notes_->setPlainText(existing_ ? existing_->notes() : QString());
    // Four to ten lines high.
    const int line = QFontMetrics(notes_->font()).lineSpacing();
    // The part of the height that is not text: the document margin plus 12 pixels, at the top and
    // again at the bottom. With a margin of 4 that makes 32, so at a line spacing of 20 the field
    // is between 112 and 232 pixels high.
    const int chrome = 2 * (int(notes_->document()->documentMargin()) + 12);
    notes_->setMinimumHeight(4 * line + chrome);
    notes_->setMaximumHeight(10 * line + chrome);
    auto* notesField = new FormField(QStringLiteral("备注"), notes_);
    notesField->setLimit(kNotesLimit);
    body()->addWidget(notesField);
}

ContentEditor::~ContentEditor() = default;

// Focus is set after the base class has handled the event, so the title field has the last word on
// each showing.
void ContentEditor::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    title_->setFocus(Qt::OtherFocusReason);
}

// Returns the controller's own task, so its answer becomes the answer of the submit unchanged. If
// the controller is gone the answer is false.
QCoro::Task<bool> ContentEditor::submit()
{
    if (!academic_)
        return refused();
    // The controller trims both texts and checks the limits; the texts go as typed.
    return academic_->saveContent(sessionId_, title_->text(), notes_->toPlainText(), existing_);
}

// ---------------------------------------------------------------------------------------------
// ReviewEditor

ReviewEditor::ReviewEditor(AcademicController& academic, ReviewItem item, QWidget* parent)
    : EditorDialog(QStringLiteral("更新复习状态"), parent), academic_(&academic), item_(std::move(item)),
      clock_(&SystemClock::instance())
{
    useController(academic);
    setSubmitTexts(QStringLiteral("保存复习状态"));

    // The zone is found by going from the review item to its point, session and term. A gap
    // anywhere leaves zone_ empty, and today() then falls back to the device's date. If the point
    // itself is missing, the heading says so.
    const std::optional<CourseContent> point = academic.content(item_.contentId());
    const std::optional<CourseSession> session = point ? academic.learningSession(point->sessionId()) : std::nullopt;
    const std::optional<Semester> term = session ? academic.sessionSemester(*session) : std::nullopt;
    zone_ = term ? term->timezone() : QString();

    auto* pointTitle = new SelectableLabel(point ? point->title() : QStringLiteral("知识点已删除"));
    pointTitle->setObjectName(QStringLiteral("review-point"));
    theme::setTextRole(pointTitle, theme::TextRole::Subtitle);
    body()->addWidget(pointTitle);
    // The layout already puts its own spacing between two widgets, so only the difference is
    // added: with a spacing of 8 this inserts 12 and the gap becomes 20. The gap of 16 further
    // down works the same way.
    body()->addSpacing(20 - body()->spacing());

    status_ = new QComboBox;
    status_->setObjectName(QStringLiteral("review-status"));
    for (ReviewStatus status : kReviewStatuses)
        status_->addItem(label(status), storedText(status));
    // The current status is found by its stored text, kept as item data, and submit() reads the
    // same data back; the visible labels play no part.
    status_->setCurrentIndex(status_->findData(storedText(item_.status())));
    body()->addWidget(new FormField(QStringLiteral("复习状态"), status_));
    body()->addSpacing(16 - body()->spacing());

    date_ = new DateField;
    date_->setObjectName(QStringLiteral("review-date"));
    date_->lineEdit()->setText(item_.nextReviewDate().value_or(QString()));
    date_->pickButton()->setToolTipText(QStringLiteral("选择复习日期"));
    date_->setPickerTitle(QStringLiteral("选择复习日期"));
    // Passed as a function and not as a date, because setClock() may replace the clock after
    // construction and the day may change while the dialog is open.
    date_->setToday([this] { return today(); });
    body()->addWidget(new FormField(QStringLiteral("下次复习日期（可选）"), date_));

    auto* note = new QLabel(QStringLiteral("按 ") + zone_
                            + QStringLiteral(" 计算。留空表示不安排日期；到期只作提示，复习状态由你更新。"));
    note->setObjectName(QStringLiteral("review-zone-note"));
    // Fixed to plain text, so QLabel does not try to detect rich text in a sentence that contains
    // the zone name.
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    theme::setTextRole(note, theme::TextRole::Hint);
    body()->addWidget(note);
}

ReviewEditor::~ReviewEditor() = default;

// The day depends on the zone: at 20:00 UTC on 1 March it is already 2 March in Asia/Shanghai. An
// empty zone_ is turned into "no zone" before the lookup. The fallback is the device's local date,
// whereas dateTimeIn() falls back to UTC.
QDate ReviewEditor::today() const
{
    const qint64 now = clock_->now();
    if (const std::optional<ZonedReading> reading = readingIn(now, zone_.isEmpty() ? std::nullopt
                                                                                     : std::optional<QString>(zone_)))
        return QDate(reading->year, reading->month, reading->day);
    return QDateTime::fromMSecsSinceEpoch(now).date();
}

QCoro::Task<bool> ReviewEditor::submit()
{
    if (!academic_)
        return refused();
    // If the chosen entry cannot be read back as a status, the item's present one is sent, so the
    // status stays as it was.
    const ReviewStatus status =
        reviewStatusFromText(status_->currentData().toString()).value_or(item_.status());
    // The controller trims the text, reads empty as no date and refuses anything malformed.
    return academic_->updateReview(item_, status, date_->text());
}

} // namespace velorin
