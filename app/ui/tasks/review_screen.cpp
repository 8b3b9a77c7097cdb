/*
 * Lists knowledge points with their review state, narrowed by semester, course, status, due date
 * and archiving. The filter widgets store their choice in members and call rebuild(), and so do
 * the controllers' change signals. rebuild() works out which choices still apply, refills the
 * drop-downs, joins points with their session, review, course and semester, then filters, sorts
 * and shows one reused card per point. A semester or course choice that is no longer on offer is
 * ignored for that pass but not erased, so it takes effect again if the entry returns.
 */
#include "ui/tasks/review_screen.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/academic/school_time.h"
#include "platform/civil_date.h"
#include "ui/academic/learning_editors.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/page_scaffold.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kPageWidth = 1080;
// Stands for "no choice" in the object names of the semester and course boxes.
const QString kNull = QStringLiteral("null");

QString keyOf(const std::optional<QString>& id) { return id.value_or(kNull); }
QString flagOf(bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); }

// Unchanged text is not set again, and the accessible name changes together with the text. Empty
// text hides the label, so it leaves no blank line.
void showText(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    label->setVisible(!text.isEmpty());
}

// "YYYY-MM-DD" of the instant in the semester's zone; a zone this machine does not know gives the
// UTC date, so that drawing never fails.
QString dateIn(qint64 instant, const QString& zone)
{
    if (const std::optional<ZonedReading> reading = SchoolTime::tryLocal(instant, zone))
        return dateText(reading->year, reading->month, reading->day);
    return QDateTime::fromMSecsSinceEpoch(instant, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd"));
}

// One knowledge point in scope with what its caption and its place in the order need.
struct Row {
    // Held by value, so a row does not depend on the lookup tables it was joined from.
    CourseContent point;
    ReviewItem item;
    CourseSession session;
    Course course;
    Semester semester;
};

// The session's date is taken in the semester's zone, not the device's: a session starting at
// 16:30 UTC on 1 March reads as 2 March in a zone eight hours ahead.
QString caption(const Row& row, bool archived)
{
    return row.course.name() + QStringLiteral(" · ") + row.course.code() + QStringLiteral(" · ") + row.semester.name()
           + QLatin1Char('\n') + row.session.reference() + QStringLiteral(" · ") + label(row.session.baseType())
           + QStringLiteral(" · ") + dateIn(row.session.start(), row.semester.timezone())
           + (row.session.active() ? QString() : QStringLiteral(" · 已取消"))
           + (archived ? QStringLiteral(" · 已归档") : QString());
}

// By next review date (none after every date), then the session's start, then the position.
bool before(const Row& a, const Row& b)
{
    // Dates are compared as text. "9999" sorts after a text such as "2031-05-20", and two points
    // without a date tie here and go on to the session start.
    const QString dateA = a.item.nextReviewDate().value_or(QStringLiteral("9999"));
    const QString dateB = b.item.nextReviewDate().value_or(QStringLiteral("9999"));
    if (const int byDate = QString::compare(dateA, dateB))
        return byDate < 0;
    if (a.session.start() != b.session.start())
        return a.session.start() < b.session.start();
    if (a.point.position() != b.point.position())
        return a.point.position() < b.point.position();
    // The id settles the last ties. std::sort does not keep equal elements in order, so without
    // this two equal rows could swap between passes and make the cards move for no reason.
    return QString::compare(a.point.id(), b.point.id()) < 0;
}

// All three drop-downs get the same stretch, so none is favoured when they share a row.
ElidedComboBox* comboIn(QBoxLayout* layout, const QString& label)
{
    auto* box = new ElidedComboBox;
    layout->addWidget(new FormField(label, box), 1);
    return box;
}

} // namespace

// The widgets must exist before the first rebuild(), which uses them without null checks.
ReviewScreen::ReviewScreen(AcademicController& academic, TaskController& tasks, QWidget* parent)
    : QWidget(parent), academic_(&academic), tasks_(&tasks)
{
    setObjectName(QStringLiteral("review-screen"));
    build();
    connect(&academic, &AcademicController::changed, this, &ReviewScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &ReviewScreen::rebuild);
    rebuild();
}

ReviewScreen::~ReviewScreen() = default;

// Creates the frame and the filters once. Only the status options are filled here, since they are
// a fixed list; those for semesters and courses follow the data and are set in each rebuild().
void ReviewScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new PageScaffold(QStringLiteral("复习"), this);
    scaffold_->setTitleBarVisible(false);
    scaffold_->setMaxContentWidth(kPageWidth);
    outer->addWidget(scaffold_);
    QWidget* column = scaffold_->column();

    auto* heading = new QLabel(QStringLiteral("复习"), column);
    heading->setObjectName(QStringLiteral("review-heading"));
    theme::setTextRole(heading, theme::TextRole::Headline);
    scaffold_->addWidget(heading);
    auto* line = new QLabel(QStringLiteral("按知识点记录复习进度。到期的内容会保留，状态由你更新。"), column);
    line->setWordWrap(true);
    theme::setTextRole(line, theme::TextRole::Hint);
    scaffold_->addWidget(line);

    auto* filterRow = new QWidget(column);
    filters_ = new QBoxLayout(QBoxLayout::LeftToRight, filterRow);
    filters_->setContentsMargins(0, 8, 0, 0);
    filters_->setSpacing(12);
    semesterBox_ = comboIn(filters_, QStringLiteral("学期"));
    courseBox_ = comboIn(filters_, QStringLiteral("课程"));
    statusBox_ = comboIn(filters_, QStringLiteral("复习状态"));
    statusBox_->setObjectName(QStringLiteral("review-status-filter"));
    // The empty key means "all" and chooseStatus() turns it back into no filter. The other keys
    // are the stored texts, which reviewStatusFromText() reads back.
    QList<ChoiceOption> statuses{{QString(), QStringLiteral("全部状态")}};
    for (ReviewStatus status : kReviewStatuses)
        statuses.append({storedText(status), label(status)});
    statusBox_->setOptions(statuses);
    scaffold_->addWidget(filterRow);

    auto* checks = new QWidget(column);
    // The two boxes wrap onto two lines when the window is too narrow for both.
    auto* checkRow = new FlowLayout(24, 8, checks);
    checkRow->setContentsMargins(0, 0, 0, 0);
    dueOnlyBox_ = new QCheckBox(QStringLiteral("只看已到复习日期"), checks);
    dueOnlyBox_->setObjectName(QStringLiteral("review-due-only"));
    checkRow->addWidget(dueOnlyBox_);
    archivedBox_ = new QCheckBox(QStringLiteral("包括已归档课程和学期"), checks);
    archivedBox_->setObjectName(QStringLiteral("review-include-archived"));
    checkRow->addWidget(archivedBox_);
    scaffold_->addWidget(checks);

    progress_ = new QLabel(column);
    progress_->setObjectName(QStringLiteral("review-progress"));
    progress_->setTextFormat(Qt::PlainText);
    progress_->setWordWrap(true);
    theme::setTextRole(progress_, theme::TextRole::Subtitle);
    scaffold_->addWidget(progress_);

    message_ = new QLabel(column);
    message_->setObjectName(QStringLiteral("review-message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    theme::setTextRole(message_, theme::TextRole::Error);
    message_->hide();
    scaffold_->addWidget(message_);

    empty_ = new EmptyState(QStringLiteral("menu_book"), QString(), QString(), column);
    empty_->setObjectName(QStringLiteral("review-empty"));
    scaffold_->addWidget(empty_);

    auto* cards = new QWidget(column);
    cards->setObjectName(QStringLiteral("review-cards"));
    cardsLayout_ = new QVBoxLayout(cards);
    cardsLayout_->setContentsMargins(0, 4, 0, 0);
    cardsLayout_->setSpacing(12);
    scaffold_->addWidget(cards);

    connect(semesterBox_, &ElidedComboBox::chosen, this, &ReviewScreen::chooseSemester);
    connect(courseBox_, &ElidedComboBox::chosen, this, &ReviewScreen::chooseCourse);
    connect(statusBox_, &ElidedComboBox::chosen, this, &ReviewScreen::chooseStatus);
    // toggled also fires when code changes the box, which is why rebuild() blocks the signals
    // while it sets the two boxes.
    connect(dueOnlyBox_, &QCheckBox::toggled, this, [this](bool checked) {
        dueOnly_ = checked;
        rebuild();
    });
    connect(archivedBox_, &QCheckBox::toggled, this, &ReviewScreen::setIncludeArchived);
    connect(scaffold_, &PageScaffold::widthClassChanged, this, &ReviewScreen::placeFilters);
    // Sets the starting direction by hand; the signal only reports later changes.
    placeFilters(scaffold_->isWide());
}

void ReviewScreen::placeFilters(bool wide)
{
    // Three drop-downs side by side in a wide window, one under the other in a narrow one.
    filters_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

// The course choice is dropped as well, since a course belongs to one semester and the old one
// would rarely fit the new choice.
void ReviewScreen::chooseSemester(const QString& key)
{
    semesterId_ = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    courseId_.reset();
    rebuild();
}

void ReviewScreen::chooseCourse(const QString& key)
{
    courseId_ = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    rebuild();
}

void ReviewScreen::chooseStatus(const QString& key)
{
    status_ = key.isEmpty() ? std::nullopt : reviewStatusFromText(key);
    rebuild();
}

// Changes which semesters and courses are on offer, so both choices start again from "all". Status
// and due filters are kept.
void ReviewScreen::setIncludeArchived(bool include)
{
    includeArchived_ = include;
    semesterId_.reset();
    courseId_.reset();
    rebuild();
}

// One full pass from the controller's data to the cards. If a controller has been destroyed, the
// page stays as it was.
void ReviewScreen::rebuild()
{
    if (!academic_ || !tasks_)
        return;
    const AcademicController& academic = *academic_;

    // The semesters and courses offered, and the choices that take effect.
    QList<Semester> semesters;
    for (const Semester& semester : academic.semesters()) {
        if (includeArchived_ || !semester.archivedAt())
            semesters.append(semester);
    }
    // The stored choice counts only if that semester is still on offer; otherwise the pass runs as
    // if all were chosen, and semesterId_ itself is left alone.
    std::optional<QString> semesterId;
    for (const Semester& semester : std::as_const(semesters)) {
        if (semester.id() == semesterId_)
            semesterId = semesterId_;
    }
    QList<Course> courses;
    QSet<QString> courseIds;
    for (const Course& course : academic.courses()) {
        // A course is left out if it is archived and archived ones are not wanted, or if it lies
        // outside the chosen semester. Without a chosen semester the second test does not apply.
        if ((!includeArchived_ && academic.isArchived(course)) || (semesterId && course.semesterId() != *semesterId))
            continue;
        courses.append(course);
        courseIds.insert(course.id());
    }
    // Same rule as for the semester: a course that was just filtered out does not count as chosen.
    std::optional<QString> courseId = courseId_ && courseIds.contains(*courseId_) ? courseId_ : std::nullopt;

    QList<ChoiceOption> semesterOptions{{QString(), QStringLiteral("全部学期")}};
    for (const Semester& semester : std::as_const(semesters))
        semesterOptions.append({semester.id(), semester.name() + (semester.archivedAt() ? QStringLiteral("（已归档）")
                                                                                         : QString())});
    semesterBox_->setOptions(semesterOptions);
    semesterBox_->setCurrentKey(semesterId.value_or(QString()));
    // The name carries the archive flag and the choice in effect, for example
    // "review-semester-false-null" when nothing is chosen. It therefore changes between passes and
    // cannot serve as a fixed key.
    semesterBox_->setObjectName(QStringLiteral("review-semester-") + flagOf(includeArchived_) + QLatin1Char('-')
                                + keyOf(semesterId));
    QList<ChoiceOption> courseOptions{{QString(), QStringLiteral("全部课程")}};
    for (const Course& course : std::as_const(courses))
        courseOptions.append({course.id(), academic.courseLabel(course)});
    courseBox_->setOptions(courseOptions);
    courseBox_->setCurrentKey(courseId.value_or(QString()));
    courseBox_->setObjectName(QStringLiteral("review-course-") + keyOf(semesterId) + QLatin1Char('-')
                              + keyOf(courseId) + QLatin1Char('-') + flagOf(includeArchived_));
    statusBox_->setCurrentKey(status_ ? storedText(*status_) : QString());
    {
        // Without the blockers a changed check mark would emit toggled and start another rebuild()
        // inside this one; for the archive box it would also clear the semester and course
        // choices. They end with this block, so clicks by the user still get through.
        const QSignalBlocker dueBlocker(dueOnlyBox_);
        const QSignalBlocker archivedBlocker(archivedBox_);
        dueOnlyBox_->setChecked(dueOnly_);
        archivedBox_->setChecked(includeArchived_);
    }

    // Lookups by id over the snapshot, built once per pass (the list can be long).
    QHash<QString, CourseSession> sessions;
    // Only live sessions count, and the first one with an id wins.
    for (const CourseSession& session : academic.snapshot().sessions()) {
        if (session.meta().isLive() && !sessions.contains(session.id()))
            sessions.insert(session.id(), session);
    }
    // Keyed by the id of the point, not of the review, because the join below starts from the
    // point.
    QHash<QString, ReviewItem> reviews;
    for (const ReviewItem& item : academic.snapshot().reviews()) {
        if (item.meta().isLive() && !reviews.contains(item.contentId()))
            reviews.insert(item.contentId(), item);
    }
    // Holds only the courses that passed the archive and semester filters, so a failed lookup
    // below also means "out of scope".
    QHash<QString, Course> courseById;
    for (const Course& course : std::as_const(courses))
        courseById.insert(course.id(), course);

    // Points in scope; a point whose course has lost its semester is left out (there is no
    // zone to show its session in).
    QList<Row> scope;
    for (const CourseContent& point : academic.learningContents(std::nullopt, std::nullopt, includeArchived_)) {
        const auto session = sessions.constFind(point.sessionId());
        const auto review = reviews.constFind(point.id());
        // A point without a live session or a live review has nothing to show as status or date
        // and is skipped.
        if (session == sessions.cend() || review == reviews.cend())
            continue;
        const auto course = courseById.constFind(session->courseId());
        // The semester needs no test here, as courseById already respects it; only the course
        // choice remains.
        if (course == courseById.cend() || (courseId && course->id() != *courseId))
            continue;
        const std::optional<Semester> semester = academic.semester(course->semesterId());
        if (!semester)
            continue;
        scope.append({point, *review, *session, *course, *semester});
    }

    // Progress is counted over the whole scope, before the status and due filters. With 10 points
    // in the chosen course and 3 of them due, "due only" lists 3 cards while the progress still
    // covers 10.
    QList<ReviewItem> items;
    for (const Row& row : std::as_const(scope))
        items.append(row.item);
    showText(progress_, QStringLiteral("所选学期/课程进度：") + ReviewProgress::of(items).label());
    showText(message_, academic.message().value_or(QString()));

    QList<Row> shown;
    for (const Row& row : std::as_const(scope)) {
        // A point has to pass both filters; one that is switched off lets everything through.
        if ((status_ && row.item.status() != *status_) || (dueOnly_ && !academic.reviewDue(row.item)))
            continue;
        shown.append(row);
    }
    std::sort(shown.begin(), shown.end(), before);

    if (shown.isEmpty()) {
        // Tells two cases apart: nothing in scope at all, where the user is told how to add a
        // point, and points that exist but were all filtered out.
        empty_->setContent(QStringLiteral("menu_book"),
                           scope.isEmpty() ? QStringLiteral("从“课程 → 课程学习”进入一次课，添加第一个知识点。")
                                           : QStringLiteral("没有符合筛选条件的知识点。"),
                           QString());
    }
    empty_->setVisible(shown.isEmpty());

    // The cards are kept per point and only moved, so focus and scroll position survive.
    QStringList order;
    QHash<QString, LearningContentCard*> kept;
    for (const Row& row : std::as_const(shown)) {
        const QString text = caption(row, academic.isArchived(row.course));
        // Reused cards leave the map here, so those still in it after the loop are for points no
        // longer shown.
        LearningContentCard* card = cards_.take(row.point.id());
        if (card)
            card->setContent(row.point, text);
        else
            card = new LearningContentCard(*academic_, row.point, false, text, *tasks_);
        kept.insert(row.point.id(), card);
        order.append(row.point.id());
    }
    for (LearningContentCard* card : std::as_const(cards_)) {
        // Deletion waits for the event loop, because the change that led here may have come from a
        // control on that very card.
        cardsLayout_->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    cards_ = kept;
    // Same ids in the same order leave the layout untouched. A new card has an id that order_
    // lacks, so the sequence differs and the card is sure to be added.
    if (order != order_) {
        for (const QString& id : std::as_const(order))
            cardsLayout_->removeWidget(cards_.value(id));
        for (const QString& id : std::as_const(order))
            cardsLayout_->addWidget(cards_.value(id));
        order_ = order;
    }
    // Shows cards that were created while the page was already visible.
    for (LearningContentCard* card : std::as_const(cards_))
        card->setVisible(true);
}

} // namespace velorin
