/*
 * Fills one page for a class session and keeps it in step with two controllers. The constructor
 * lays out the fixed widgets once and ties both controllers' changed signals to rebuild(), which
 * reads the session, its course and its contents afresh and writes them into those widgets.
 * Content cards are kept by id between rebuilds, so a change updates or moves them instead of
 * building the list again. Both buttons start a detached coroutine for their dialog and share
 * dialogOpen_, which lets only one of the two be open at a time.
 */
#include "ui/academic/session_learning_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/detached.h"
#include "platform/device_zone.h"
#include "ui/academic/learning_editors.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/session_editor.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/open_dialog.h"

#include <QVBoxLayout>

namespace velorin {

namespace parts = pageparts;

SessionLearningScreen::SessionLearningScreen(AcademicController& academic, QString sessionId, TaskController& tasks,
                                             QWidget* parent)
    : PageScaffold(QStringLiteral("课次学习"), parent), academic_(&academic), sessionId_(std::move(sessionId)),
      tasks_(&tasks)
{
    setObjectName(QStringLiteral("session-learning-screen"));
    setMaxContentWidth(900);
    QWidget* column = this->column();
    missing_ = parts::label(QStringLiteral("课次已删除或暂时无法读取，学习记录仍保留。"), theme::TextRole::Body, column,
                            QStringLiteral("session-learning-missing"));
    missing_->setAlignment(Qt::AlignCenter);
    missing_->setContentsMargins(0, 48, 0, 0);
    // The notice and body_ share the column; rebuild() shows exactly one of them.
    addWidget(missing_);

    body_ = new QWidget(column);
    body_->setObjectName(QStringLiteral("session-learning-body"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 4, 0, 24);
    layout->setSpacing(4);
    identity_ = parts::label(QString(), theme::TextRole::Hint, body_, QStringLiteral("session-identity"));
    layout->addWidget(identity_);
    layout->addSpacing(8);
    when_ = parts::label(QString(), theme::TextRole::Subtitle, body_, QStringLiteral("session-when"));
    layout->addWidget(when_);
    origin_ = parts::label(QString(), theme::TextRole::Hint, body_, QStringLiteral("session-origin"));
    layout->addWidget(origin_);
    archivedNote_ = parts::label(QStringLiteral("课程或学期已归档，恢复后可修改学习记录。"), theme::TextRole::Hint, body_,
                                 QStringLiteral("session-archived-note"));
    layout->addWidget(archivedNote_);
    cancelledNote_ = parts::label(QStringLiteral("课次已取消，已有学习内容和复习状态仍保留。"), theme::TextRole::Hint,
                                  body_, QStringLiteral("session-cancelled-note"));
    layout->addWidget(cancelledNote_);
    layout->addSpacing(16);
    auto* actions = new QWidget(body_);
    auto* flow = new FlowLayout(8, 8, actions);
    flow->setContentsMargins(0, 0, 0, 0);
    add_ = parts::button(QStringLiteral("添加知识点"), QStringLiteral("add-content"), theme::ButtonKind::Filled, actions,
                         QStringLiteral("add"));
    arrangement_ = parts::button(QStringLiteral("仅修改这次安排"), QStringLiteral("edit-session-arrangement"),
                                 theme::ButtonKind::Outlined, actions, QStringLiteral("tune"));
    flow->addWidget(add_);
    flow->addWidget(arrangement_);
    layout->addWidget(actions);
    layout->addSpacing(24);
    progress_ = parts::label(QString(), theme::TextRole::Title, body_, QStringLiteral("session-progress"));
    layout->addWidget(progress_);
    message_ = parts::label(QString(), theme::TextRole::Error, body_, QStringLiteral("session-message"));
    layout->addWidget(message_);
    layout->addSpacing(12);
    auto* list = new QWidget(body_);
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(10);
    layout->addWidget(list);
    addWidget(body_);

    connect(add_, &QPushButton::clicked, this, &SessionLearningScreen::addContent);
    connect(arrangement_, &QPushButton::clicked, this, &SessionLearningScreen::editArrangement);
    connect(&academic, &AcademicController::changed, this, &SessionLearningScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &SessionLearningScreen::rebuild);
    // The first fill comes last because rebuild() writes into the widgets created above.
    rebuild();
}

SessionLearningScreen::~SessionLearningScreen() = default;

void SessionLearningScreen::rebuild()
{
    // Both pointers turn null when their controller is destroyed; the page then keeps what it last
    // showed.
    if (!academic_ || !tasks_)
        return;
    const std::optional<CourseSession> session = academic_->learningSession(sessionId_);
    const std::optional<Course> course = session ? academic_->course(session->courseId()) : std::nullopt;
    // The page needs both records: a session whose course can't be found is treated like a missing
    // session.
    const bool present = session && course;
    missing_->setVisible(!present);
    body_->setVisible(present);
    if (!present) {
        setTitle(QStringLiteral("课次学习"));
        // Nothing counts as shown now, so shownContentIds() must be empty. The cards stay in
        // cards_, hidden along with body_, and are reused by id if the session can be read again.
        order_.clear();
        return;
    }
    setTitle(course->name() + QStringLiteral(" · ") + session->reference());
    const std::optional<Semester> semester = academic_->sessionSemester(*session);
    // A live course always has its semester; without one the times read unconverted.
    const std::optional<QString> zone = semester ? std::optional<QString>(semester->timezone()) : std::nullopt;
    const bool active = session->active();
    parts::show(identity_, (semester ? semester->name() : QString()) + QStringLiteral(" · ") + label(session->baseType())
                               + QStringLiteral(" · ") + (active ? QStringLiteral("上课") : QStringLiteral("已取消")));
    // Both ends are read in the semester's zone, but only the start contributes a date; the end
    // appears as a bare clock time.
    const ZonedReading start = agendaclock::reading(session->start(), zone, SystemDeviceZone::instance());
    const ZonedReading end = agendaclock::reading(session->end(), zone, SystemDeviceZone::instance());
    parts::show(when_, agendaclock::date(start) + QLatin1Char(' ') + agendaclock::clock(start) + QStringLiteral("–")
                           + agendaclock::clock(end) + QStringLiteral(" · ")
                           + (session->location().isEmpty() ? QStringLiteral("未设地点") : session->location()));
    // A session with a rule id shows the teaching day it came from; one without is labelled as a
    // manual single session.
    parts::show(origin_, QStringLiteral("学校时区：") + zone.value_or(QString()) + QStringLiteral(" · ")
                             + (session->ruleId() ? QStringLiteral("来源教学日 ") + session->originDate()
                                                  : QStringLiteral("手动单次课")));
    archivedNote_->setVisible(academic_->isArchived(*course));
    cancelledNote_->setVisible(!active);
    // The buttons only mirror this answer as of the last rebuild, so their handlers ask again
    // before opening a dialog.
    const bool editable = academic_->canEditLearning(sessionId_);
    add_->setEnabled(editable);
    arrangement_->setEnabled(editable);
    parts::show(progress_, academic_->progress(std::nullopt, sessionId_).label());
    parts::show(message_, academic_->message().value_or(QString()));

    const QList<CourseContent> contents = academic_->learningContents(std::nullopt, sessionId_);
    // Matches the old cards to the new list. With cards A, B, C and contents C, A: C is taken and
    // moved to place 0, A then already sits at place 1 and stays, and B is left over in cards_ to
    // be removed.
    QHash<QString, LearningContentCard*> kept;
    order_.clear();
    for (qsizetype i = 0; i < contents.size(); ++i) {
        const CourseContent& content = contents[i];
        // take() also removes the entry, so whatever remains in cards_ after the loop has no
        // content any more. An unknown id yields null and gets a new card.
        LearningContentCard* card = cards_.take(content.id());
        if (!card)
            card = new LearningContentCard(*academic_, content, true, std::nullopt, *tasks_, list_->parentWidget());
        else
            card->setContent(content, std::nullopt);
        // A new card isn't in the layout yet, so indexOf() gives -1 and it is inserted by the same
        // branch that moves an existing one.
        if (list_->indexOf(card) != i) {
            list_->removeWidget(card);
            list_->insertWidget(int(i), card);
        }
        card->setVisible(true);
        kept.insert(content.id(), card);
        order_.append(content.id());
    }
    // hide() takes effect at once, while deleteLater() waits for the event loop, so a card is not
    // destroyed while one of its own handlers may still be running.
    for (LearningContentCard* gone : std::as_const(cards_)) {
        list_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Replacing the hash also drops the pointers to the cards just scheduled for deletion.
    cards_ = std::move(kept);
}

void SessionLearningScreen::addContent()
{
    if (!academic_ || dialogOpen_ || !academic_->canEditLearning(sessionId_))
        return;
    // Set before the coroutine starts, so a second click on either button is turned away by the
    // guard above.
    dialogOpen_ = true;
    const QPointer<SessionLearningScreen> self(this);
    // The lambda captures nothing on purpose: it is gone once addContent() returns, while the
    // coroutine lives on. Parameters are copied into the coroutine's frame and stay valid;
    // captures would not.
    auto opening = [](QPointer<SessionLearningScreen> page, ContentEditor* editor) -> QCoro::Task<> {
        auto opened = openDialog(editor);
        co_await opened;
        // The page may be destroyed while the dialog is open, which leaves this pointer null.
        if (page)
            page->dialogOpen_ = false;
    };
    startDetached(opening(self, new ContentEditor(*academic_, sessionId_, std::nullopt, this)), "Adding a knowledge point");
}

void SessionLearningScreen::editArrangement()
{
    if (!academic_ || dialogOpen_ || !academic_->canEditLearning(sessionId_))
        return;
    // The session is read again, so the editor starts from the controller's current record. If it
    // has vanished, the return comes before dialogOpen_ is set and the buttons keep working.
    const std::optional<CourseSession> session = academic_->learningSession(sessionId_);
    if (!session)
        return;
    dialogOpen_ = true;
    // Awaits the editor's task only to learn when it closed. The result is dropped, since the page
    // redraws on the controllers' changed signals.
    auto opening = [](QPointer<SessionLearningScreen> page, QCoro::Task<bool> editing) -> QCoro::Task<> {
        co_await editing;
        if (page)
            page->dialogOpen_ = false;
    };
    startDetached(opening(QPointer<SessionLearningScreen>(this), SessionEditor::edit(this, *academic_, *session)),
                  "Session override editor");
}

} // namespace velorin
