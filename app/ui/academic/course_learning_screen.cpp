/*
 * Shows one course's sessions as a filtered list sorted by start time, with progress text, and
 * opens a session's learning page on a tap. The constructor builds the fixed widgets once; after
 * that a change in the academic controller or in the type filter leads to rebuild(), which reads
 * the data again and brings the cards into line with it. Cards are kept by session id between
 * passes, so a refresh updates existing widgets and creates or drops just the difference. The
 * controllers are held through QPointer, and the methods that use them check first, so the page
 * can outlive them.
 */
#include "ui/academic/course_learning_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/device_zone.h"
#include "ui/academic/page_parts.h"
#include "ui/academic/session_learning_screen.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/card.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/form_field.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace parts = pageparts;

// One session of the learning list: reference, type and date; its time and state; its progress;
// a tap opens its learning page.
class LearningSessionCard : public Card {
public:
    // Lays out the card with empty labels. setSession() has to run before the card is of use,
    // because the id read by the click handler is empty until then.
    explicit LearningSessionCard(QWidget* parent) : Card(parent)
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = parts::label(QString(), theme::TextRole::Subtitle, this, QStringLiteral("learn-session-title"));
        time_ = parts::label(QString(), theme::TextRole::Body, this, QStringLiteral("learn-session-time"));
        progress_ = parts::label(QString(), theme::TextRole::Hint, this, QStringLiteral("learn-session-progress"));
        texts->addWidget(title_);
        texts->addWidget(time_);
        texts->addWidget(progress_);
        // The stretch of 1 gives spare width to the texts and so keeps the chevron at the right
        // edge.
        row->addLayout(texts, 1);
        auto* chevron = new QLabel(this);
        chevron->setPixmap(icons::pixmap(QStringLiteral("chevron_right"), 24, theme::kOnSurfaceVariant,
                                         devicePixelRatioF()));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        contentLayout()->addLayout(row);
        setClickable(true);
    }

    // Runs for new and reused cards alike, so it sets each text and state outright instead of
    // assuming what the card showed before. A missing zone is passed on as none.
    void setSession(const CourseSession& session, const std::optional<QString>& zone, const QString& progress)
    {
        sessionId_ = session.id();
        setObjectName(QStringLiteral("learn-session-") + session.id());
        // Drawing never throws: an unknown zone reads the instant unconverted.
        const ZonedReading start = agendaclock::reading(session.start(), zone, SystemDeviceZone::instance());
        const ZonedReading end = agendaclock::reading(session.end(), zone, SystemDeviceZone::instance());
        // The title joins reference, type and start date with " · ", so a session with reference
        // W3L2 begins "W3L2 · ". The type is baseType(), the same value the page's filter
        // compares.
        const QString title = session.reference() + QStringLiteral(" · ") + label(session.baseType())
                              + QStringLiteral(" · ") + agendaclock::date(start);
        parts::show(title_, title);
        parts::show(time_, agendaclock::clock(start) + QStringLiteral("–") + agendaclock::clock(end) + QStringLiteral(" · ")
                               + (session.active() ? QStringLiteral("上课") : QStringLiteral("已取消")));
        parts::show(progress_, progress);
        setAccessibleName(title);
        // The empty string matters on a reused card: it clears the cancelled state once the
        // session is active again.
        setAccessibleState(session.active() ? QString() : QStringLiteral("已取消"));
    }

    const QString& sessionId() const { return sessionId_; }

private:
    QLabel* title_;
    QLabel* time_;
    QLabel* progress_;
    QString sessionId_;
};

CourseLearningScreen::CourseLearningScreen(AcademicController& academic, QString courseId, TaskController& tasks,
                                           QWidget* parent)
    : PageScaffold(QStringLiteral("课程学习"), parent), academic_(&academic), courseId_(std::move(courseId)),
      tasks_(&tasks)
{
    setObjectName(QStringLiteral("course-learning-screen"));
    setMaxContentWidth(900);
    QWidget* column = this->column();
    missing_ = parts::label(QStringLiteral("课程暂时无法读取。"), theme::TextRole::Body, column,
                            QStringLiteral("course-learning-missing"));
    missing_->setAlignment(Qt::AlignCenter);
    missing_->setContentsMargins(0, 48, 0, 0);
    addWidget(missing_);

    body_ = new QWidget(column);
    body_->setObjectName(QStringLiteral("course-learning-body"));
    auto* layout = new QVBoxLayout(body_);
    layout->setContentsMargins(0, 4, 0, 24);
    layout->setSpacing(12);
    semester_ = parts::label(QString(), theme::TextRole::Hint, body_, QStringLiteral("learning-semester"));
    layout->addWidget(semester_);
    progress_ = parts::label(QString(), theme::TextRole::Title, body_, QStringLiteral("learning-progress"));
    layout->addWidget(progress_);
    type_ = new ElidedComboBox;
    type_->setObjectName(QStringLiteral("learning-type-filter"));
    // The empty key stands for no filter, matching what setFilter() selects for an empty optional.
    // The other keys are the stored texts of the types, which the handler below turns back into a
    // SessionType.
    QList<ChoiceOption> options{{QString(), QStringLiteral("全部课型")}};
    for (SessionType type : kSessionTypes)
        options.append({storedText(type), label(type)});
    type_->setOptions(options);
    type_->setCurrentKey(QString());
    auto* typeField = new FormField(QStringLiteral("课型"), type_, body_);
    typeField->setMaximumWidth(320);
    layout->addWidget(typeField);
    layout->addWidget(parts::label(QStringLiteral("选择一次课，记录知识点和复习状态。编号沿用原课次，调课后仍保留。"),
                                   theme::TextRole::Hint, body_, QStringLiteral("learning-hint")));
    empty_ = parts::label(QStringLiteral("暂无符合条件的课次，请先在“排课与课次”中添加。"), theme::TextRole::Hint, body_,
                          QStringLiteral("learning-empty"));
    empty_->setContentsMargins(24, 24, 24, 24);
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_);
    auto* list = new QWidget(body_);
    list_ = new QVBoxLayout(list);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    layout->addWidget(list);
    addWidget(body_);

    // QComboBox emits activated for a choice by the user and not for a change made in code, so
    // setFilter() can set the current key without calling itself again through this handler.
    connect(type_, &QComboBox::activated, this, [this](int) {
        setFilter(sessionTypeFromText(type_->currentKey()));
    });
    connect(&academic, &AcademicController::changed, this, &CourseLearningScreen::rebuild);
    // Has to stay at the end, since rebuild() uses the labels, the combo box and the list layout
    // created above.
    rebuild();
}

CourseLearningScreen::~CourseLearningScreen() = default;

// Also moves the combo box to the given type, so a caller other than the box itself leaves the
// control and the list in agreement.
void CourseLearningScreen::setFilter(std::optional<SessionType> type)
{
    filter_ = type;
    type_->setCurrentKey(type ? storedText(*type) : QString());
    rebuild();
}

void CourseLearningScreen::rebuild()
{
    if (!academic_)
        return;
    const std::optional<Course> course = academic_->course(courseId_);
    missing_->setVisible(!course);
    body_->setVisible(course.has_value());
    if (!course) {
        setTitle(QStringLiteral("课程学习"));
        // The shown ids are emptied, but cards_ stays filled: the cards are hidden along with the
        // body and can be reused if the course becomes readable again.
        order_.clear();
        return;
    }
    setTitle(course->name() + QStringLiteral(" · 课程学习"));
    const std::optional<Semester> semester = academic_->semester(course->semesterId());
    // A live course always has its semester; without one the times read unconverted.
    parts::show(semester_, semester ? semester->name() : QString());
    // The course progress is asked for without the filter, so narrowing the list leaves this
    // figure alone.
    parts::show(progress_, academic_->progress(courseId_).label());
    const std::optional<QString> zone = semester ? std::optional<QString>(semester->timezone()) : std::nullopt;

    QList<CourseSession> sessions;
    for (const CourseSession& session : academic_->sessions()) {
        if (session.courseId() == courseId_ && (!filter_ || session.baseType() == *filter_))
            sessions.append(session);
    }
    // Being stable, the sort leaves sessions with equal starts in the controller's order, so they
    // do not swap places between refreshes.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const CourseSession& a, const CourseSession& b) { return a.start() < b.start(); });
    empty_->setVisible(sessions.isEmpty());

    // Cards still wanted move from cards_ to kept, so what is left in cards_ after the loop is
    // exactly what has to go. With cards A, B and C and sessions A and C, only B remains.
    QHash<QString, LearningSessionCard*> kept;
    order_.clear();
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const CourseSession& session = sessions[i];
        LearningSessionCard* card = cards_.take(session.id());
        if (!card) {
            card = new LearningSessionCard(list_->parentWidget());
            // The handler asks the card for its id at the time of the click, so the connection is
            // made once and holds for later passes.
            connect(card, &Card::clicked, this, [this, card] { openSession(card->sessionId()); });
        }
        card->setSession(session, zone, academic_->progress(std::nullopt, session.id()).label());
        // A new card has index -1 and is therefore inserted too. Slots before i are already
        // settled: going from A, B, C to A, C, the second step moves C to slot 1 and pushes B
        // behind it.
        if (list_->indexOf(card) != i) {
            list_->removeWidget(card);
            list_->insertWidget(int(i), card);
        }
        card->setVisible(true);
        kept.insert(session.id(), card);
        order_.append(session.id());
    }
    for (LearningSessionCard* gone : std::as_const(cards_)) {
        list_->removeWidget(gone);
        // deleteLater() waits for the event loop, so the card is hidden first to vanish at once.
        gone->hide();
        gone->deleteLater();
    }
    cards_ = std::move(kept);
}

void CourseLearningScreen::openSession(const QString& sessionId)
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !tasks_)
        return;
    stack->push(new SessionLearningScreen(*academic_, sessionId, *tasks_));
}

} // namespace velorin
