/*
 * Shows one semester at a time with its dates, periods and courses, and opens the editors,
 * importers and pages that change them. The widgets are built once; afterwards rebuild() copies
 * the controllers' state into them whenever the academic or the task controller reports a change.
 * The semester shown is worked out on demand from the user's pick or the controller's default, so
 * a button acts on what is current at the click. Work that waits for a dialog, a page or a write
 * runs in static coroutines that hold the screen through a QPointer and test it again before
 * touching it after a wait.
 */
#include "ui/academic/courses_screen.h"

#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "platform/clock.h"
#include "platform/detached.h"
#include "ui/academic/calendar_screen.h"
#include "ui/academic/course_detail.h"
#include "ui/academic/course_editor.h"
#include "ui/academic/course_import_screen.h"
#include "ui/academic/ovu_import_screen.h"
#include "ui/academic/semester_editor.h"
#include "ui/widgets/page_stack.h"
#include "ui/look/theme.h"
#include "ui/widgets/card.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/clear_layout.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/elided_combo_box.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/resize_watch.h"
#include "ui/widgets/text_label.h"
#include "ui/widgets/wrap_button.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velorin {

namespace {

constexpr int kPageWidth = 1080;
constexpr int kBadgeSize = 40;

// Sets the text and the accessible name together, and only when the text differs, so frequent
// rebuilds leave unchanged labels alone. Visibility is set on every call: an empty text hides the
// label, and a later non-empty one brings it back.
void showText(QLabel* label, const QString& text)
{
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    label->setVisible(!text.isEmpty());
}


QPushButton* button(const QString& text, const QString& key, theme::ButtonKind kind, const QString& icon,
                    QWidget* parent)
{
    // The program's words wrap rather than widen the page at a large desktop font.
    auto* result = new FittingButton(text, parent);
    result->setObjectName(key);
    result->setAutoDefault(false);
    result->setProperty("compact", true);
    theme::setButtonKind(result, kind);
    if (!icon.isEmpty()) {
        // The icon is drawn in the ink that suits the button's background: Filled and Tonal have
        // their own, while the remaining kinds share the primary colour.
        const QColor ink = kind == theme::ButtonKind::Filled ? theme::kOnPrimary
                           : kind == theme::ButtonKind::Tonal ? theme::kOnSecondaryContainer
                                                              : theme::kPrimary;
        result->setIcon(icons::icon(icon, ink));
    }
    return result;
}

// A circle in the course's colour holding a white open book.
QPixmap courseBadge(const QString& colour, qreal ratio)
{
    // The pixmap is sized in device pixels while the painter works in logical ones. At a ratio of
    // 1.5 it holds 60 by 60 pixels, yet the circle is still drawn as 40 by 40.
    QPixmap pixmap(QSize(kBadgeSize, kBadgeSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(colour);
    // A colour text that QColor cannot parse falls back to the outline colour, so the white book
    // still has a circle behind it.
    if (!fill.isValid())
        fill = theme::kOutline;
    // A stored colour may carry transparency; the badge is made opaque so that the card does not
    // show through.
    fill.setAlpha(255);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, kBadgeSize, kBadgeSize));
    const int icon = 22;
    // The offset centres the icon: (40 - 22) / 2 = 9 logical pixels on each side. Dividing by 2.0
    // keeps the half pixel if either size becomes odd.
    painter.drawPixmap(QPointF((kBadgeSize - icon) / 2.0, (kBadgeSize - icon) / 2.0),
                       icons::pixmap(QStringLiteral("menu_book"), icon, theme::kSurface, ratio));
    return pixmap;
}

QString semesterLabel(const Semester& semester)
{
    return semester.name() + (semester.archivedAt() ? QStringLiteral("（已归档）") : QString());
}

} // namespace

// One course of the list: its colour, name, code, teacher and archive state. Until the course
// home page is part of the program, the card opens the course's timetable page.
class CourseRow : public Card {
public:
    // Builds the empty row only. The texts, the badge and the object name stay unset until
    // setCourse() runs, so a new row needs that call before it is of use.
    explicit CourseRow(QWidget* parent) : Card(parent)
    {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        badge_ = new QLabel(this);
        badge_->setFixedSize(kBadgeSize, kBadgeSize);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = plainLabel(QString(), theme::TextRole::Subtitle, this);
        title_->setObjectName(QStringLiteral("course-card-title"));
        subtitle_ = plainLabel(QString(), theme::TextRole::Hint, this);
        subtitle_->setObjectName(QStringLiteral("course-card-subtitle"));
        texts->addWidget(title_);
        texts->addWidget(subtitle_);
        row->addLayout(texts, 1);
        contentLayout()->addLayout(row);
    }

    // Brings the row up to date with the course and can be called repeatedly. The caller passes
    // the archive state in, because it can come from the semester and not just from the course's
    // own mark.
    void setCourse(const Course& course, bool archived)
    {
        setObjectName(QStringLiteral("course-card-") + course.id());
        // Painting the badge is the costly part, so it is repeated only when the colour text
        // differs from the one last painted.
        if (colour_ != course.color()) {
            colour_ = course.color();
            badge_->setPixmap(courseBadge(colour_, devicePixelRatioF()));
        }
        showText(title_, course.name());
        const QString teacher = course.teacher().isEmpty() ? QStringLiteral("尚未填写教师") : course.teacher();
        showText(subtitle_, course.code() + QStringLiteral(" · ") + teacher
                                + (archived ? QStringLiteral(" · 已归档") : QString()));
        // Built from the two labels after both are set, so a screen reader hears the same words
        // the card shows, the teacher placeholder and the archive mark included.
        setAccessibleName(title_->text() + QStringLiteral("，") + subtitle_->text());
    }

    QString title() const { return title_->text(); }
    QString subtitle() const { return subtitle_->text(); }

private:
    QLabel* badge_;
    QLabel* title_;
    QLabel* subtitle_;
    QString colour_;
};

// The order matters: build() creates the widgets that rebuild() writes to without null checks, and
// the final rebuild() fills them in without waiting for a first change signal. The task controller
// is followed as well because its busy state decides whether the attachment cleanup is enabled.
CoursesScreen::CoursesScreen(AcademicController& academic, TaskController& tasks,
                             PersonalScheduleController& personal, QWidget* parent)
    : QWidget(parent), academic_(&academic), tasks_(&tasks), personal_(&personal), confirm_(defaultPlanConfirmer()),
      schoolConfigured_(OvuImportScreen::configuredInThisBuild())
{
    setObjectName(QStringLiteral("courses-screen"));
    build();
    connect(&academic, &AcademicController::changed, this, &CoursesScreen::rebuild);
    connect(&tasks, &TaskController::changed, this, &CoursesScreen::rebuild);
    rebuild();
}

CoursesScreen::~CoursesScreen() = default;

// The confirmer is handed over when an editor or page is opened, so a new one affects those opened
// afterwards and not one already showing.
void CoursesScreen::setPlanConfirmer(PlanConfirmer confirm) { confirm_ = std::move(confirm); }

// Only the address is kept, so the source must outlive this screen. The scaffold gets it at once;
// the pages pushed later receive it when they are opened.
void CoursesScreen::setTimerSource(TimerSource& timers)
{
    timers_ = &timers;
    scaffold_->setTimerSource(timers);
}

void CoursesScreen::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scaffold_ = new PageScaffold(QStringLiteral("我的课程"), this);
    scaffold_->setTitleBarVisible(false);
    scaffold_->setMaxContentWidth(kPageWidth);
    outer->addWidget(scaffold_);
    QWidget* column = scaffold_->column();
    QVBoxLayout* content = scaffold_->contentLayout();

    auto* header = new QWidget(column);
    auto* headerRow = new QGridLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setHorizontalSpacing(12);
    headerRow->setVerticalSpacing(8);
    headerRow->setColumnStretch(0, 1);
    auto* heading = plainLabel(QStringLiteral("我的课程"), theme::TextRole::Headline, header);
    heading->setObjectName(QStringLiteral("courses-heading"));
    heading->setWordWrap(false);
    headerRow->addWidget(heading, 0, 0);
    newSemester_ = button(QStringLiteral("新建学期"), QStringLiteral("new-semester"), theme::ButtonKind::Filled,
                          QStringLiteral("add"), header);
    schoolImport_ = button(QStringLiteral("从澜大教务获取"), QStringLiteral("ovu-import"), theme::ButtonKind::Outlined,
                           QStringLiteral("school"), header);
    // Beside "新建学期" in a wide window; in a narrow one on its own line below the heading; and
    // where not even "新建学期" fits beside the heading (a large desktop font), both below it.
    const auto placeActions = [headerRow, heading, this](int width) {
        const int spacing = headerRow->horizontalSpacing();
        const int besideHeading = heading->sizeHint().width() + spacing + newSemester_->sizeHint().width();
        const bool wide = scaffold_->isWide() && width >= besideHeading + spacing + schoolImport_->sizeHint().width();
        const bool beside = width >= besideHeading;
        // Both buttons leave the grid before either is placed again, so the order of the calls
        // below is also their order in the layout. They remain children of the header; only their
        // cells change.
        headerRow->removeWidget(newSemester_);
        headerRow->removeWidget(schoolImport_);
        // "新建学期" stays first in the layout: the page's first control, where the focus lands.
        if (wide) {
            // Added first although it stands in the rightmost column: the column gives the visual
            // place, the call order gives the layout order.
            headerRow->addWidget(newSemester_, 0, 2, Qt::AlignVCenter);
            headerRow->addWidget(schoolImport_, 0, 1, Qt::AlignVCenter);
        } else if (beside) {
            headerRow->addWidget(newSemester_, 0, 2, Qt::AlignVCenter);
            headerRow->addWidget(schoolImport_, 1, 0, 1, 3, Qt::AlignLeft);
        } else {
            headerRow->addWidget(newSemester_, 1, 0, 1, 3, Qt::AlignLeft);
            headerRow->addWidget(schoolImport_, 2, 0, 1, 3, Qt::AlignLeft);
        }
    };
    // Until this call neither button has a cell in the grid, so one placement is made now and
    // corrected as soon as the real width is known.
    placeActions(header->width());
    onWidthChange(header, placeActions);
    // The wide or narrow class belongs to the scaffold and is an input besides the header's own
    // width, so its change needs its own trigger.
    connect(scaffold_, &PageScaffold::widthClassChanged, this, [header, placeActions] { placeActions(header->width()); });
    scaffold_->addWidget(header);
    scaffold_->addWidget(plainLabel(QStringLiteral("先设定学期，再把课程和任务连接起来。"), theme::TextRole::Hint, column));

    progress_ = new QProgressBar(column);
    progress_->setObjectName(QStringLiteral("courses-progress"));
    progress_->setAccessibleName(QStringLiteral("正在处理"));
    // An empty range turns the bar into a busy indicator without a percentage, since the
    // controller reports only that it is working and not how far it has got.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    scaffold_->addWidget(progress_);

    cleanup_ = button(QStringLiteral("清理已删除课程附件"), QStringLiteral("cleanup-course-attachments"),
                      theme::ButtonKind::Text, QStringLiteral("cleaning_services"), column);
    scaffold_->addWidget(cleanup_, 0, Qt::AlignLeft);

    messageRow_ = new QWidget(column);
    auto* messageLayout = new QHBoxLayout(messageRow_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(8);
    message_ = plainLabel(QString(), theme::TextRole::Error, messageRow_);
    message_->setObjectName(QStringLiteral("courses-message"));
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLayout->addWidget(message_, 1);
    reload_ = button(QStringLiteral("重新读取"), QStringLiteral("courses-reload"), theme::ButtonKind::Text, QString(),
                     messageRow_);
    messageLayout->addWidget(reload_, 0, Qt::AlignVCenter);
    scaffold_->addWidget(messageRow_);

    firstUse_ = new EmptyState(QStringLiteral("school"), QStringLiteral("从你的第一个学期开始"),
                               QStringLiteral("填写学校校历和上课节次后，就可以添加课程。"), column);
    firstUse_->setObjectName(QStringLiteral("first-semester"));
    QPushButton* firstAction = firstUse_->setAction(QStringLiteral("设置第一个学期"));
    firstAction->setObjectName(QStringLiteral("first-semester-action"));
    theme::setButtonKind(firstAction, theme::ButtonKind::Outlined);
    scaffold_->addWidget(firstUse_);

    semesterPart_ = new QWidget(column);
    auto* semesterColumn = new QVBoxLayout(semesterPart_);
    semesterColumn->setContentsMargins(0, 4, 0, 0);
    semesterColumn->setSpacing(12);
    buildSemesterCard(semesterColumn);
    buildCourseHeader(semesterColumn);
    scaffold_->addWidget(semesterPart_);
    Q_UNUSED(content);

    // The lambdas copy this guarded pointer and pass it on to the static coroutines, which can
    // still be suspended when the screen is destroyed.
    QPointer<CoursesScreen> self(this);
    connect(newSemester_, &QPushButton::clicked, this, [this] { editSemester(std::nullopt); });
    connect(schoolImport_, &QPushButton::clicked, this,
            [self] { startDetached(openSchoolImport(self), "Opening the university import"); });
    connect(firstUse_, &EmptyState::actionClicked, this, [this] { editSemester(std::nullopt); });
    // Reads the academic data again through the controller. The outcome is not awaited here; it
    // arrives through the changed signal and the rebuild that follows.
    connect(reload_, &QPushButton::clicked, this, [self] {
        if (self && self->academic_)
            startDetached(self->academic_->load(), "Reloading the academic data");
    });
    connect(cleanup_, &QPushButton::clicked, this,
            [self] { startDetached(cleanUp(self), "Cleaning up deleted course attachments"); });
}

// Creates the picker and the card in semesterPart_, which rebuild() hides as a whole while there
// is no semester. The labels start empty and the period chips are left to rebuildSemester().
void CoursesScreen::buildSemesterCard(QVBoxLayout* column)
{
    picker_ = new ElidedComboBox(semesterPart_);
    picker_->setObjectName(QStringLiteral("courses-semester-picker"));
    auto* pickerField = new FormField(QStringLiteral("查看学期"), picker_, semesterPart_);
    pickerField->setMaximumWidth(420);
    column->addWidget(pickerField);
    connect(picker_, &ElidedComboBox::chosen, this, &CoursesScreen::chooseSemester);

    semesterCard_ = new Card(semesterPart_);
    semesterCard_->setObjectName(QStringLiteral("semester-card"));
    QVBoxLayout* card = semesterCard_->contentLayout();
    dates_ = plainLabel(QString(), theme::TextRole::Subtitle, semesterCard_);
    dates_->setObjectName(QStringLiteral("semester-dates"));
    card->addWidget(dates_);
    week1_ = plainLabel(QString(), theme::TextRole::Body, semesterCard_);
    week1_->setObjectName(QStringLiteral("semester-week1"));
    card->addWidget(week1_);
    zone_ = plainLabel(QString(), theme::TextRole::Body, semesterCard_);
    zone_->setObjectName(QStringLiteral("semester-zone"));
    card->addWidget(zone_);

    auto* actions = new QWidget(semesterCard_);
    auto* actionFlow = new FlowLayout(8, 8, actions);
    actionFlow->setContentsMargins(0, 4, 0, 4);
    settings_ = button(QStringLiteral("学期与节次设置"), QStringLiteral("semester-settings"),
                       theme::ButtonKind::Outlined, QStringLiteral("settings"), actions);
    actionFlow->addWidget(settings_);
    calendar_ = button(QStringLiteral("校历与调休"), QStringLiteral("semester-calendar"), theme::ButtonKind::Outlined,
                       QStringLiteral("calendar_today"), actions);
    actionFlow->addWidget(calendar_);
    archive_ = button(QStringLiteral("归档学期"), QStringLiteral("semester-archive"), theme::ButtonKind::Text, QString(),
                      actions);
    actionFlow->addWidget(archive_);
    card->addWidget(actions);

    periods_ = new QWidget(semesterCard_);
    periods_->setObjectName(QStringLiteral("semester-periods"));
    periodFlow_ = new FlowLayout(6, 6, periods_);
    periodFlow_->setContentsMargins(0, 0, 0, 0);
    card->addWidget(periods_);
    noPeriods_ = plainLabel(QStringLiteral("尚未设置上课节次，可在设置中补充。"), theme::TextRole::Hint, semesterCard_);
    noPeriods_->setObjectName(QStringLiteral("semester-no-periods"));
    card->addWidget(noPeriods_);
    column->addWidget(semesterCard_);

    QPointer<CoursesScreen> self(this);
    connect(settings_, &QPushButton::clicked, this, [this] {
        // The semester is looked up at the click and not captured here, so the editor opens with
        // the current record of whichever semester is shown.
        if (const std::optional<Semester> semester = shownSemester())
            editSemester(*semester);
    });
    connect(calendar_, &QPushButton::clicked, this, &CoursesScreen::openCalendar);
    connect(archive_, &QPushButton::clicked, this,
            [self] { startDetached(toggleArchive(self), "Archiving a semester"); });
}

void CoursesScreen::buildCourseHeader(QVBoxLayout* column)
{
    auto* header = new QWidget(semesterPart_);
    auto* flow = new FlowLayout(12, 8, header);
    flow->setContentsMargins(0, 8, 0, 0);
    count_ = plainLabel(QString(), theme::TextRole::Subtitle, header);
    count_->setObjectName(QStringLiteral("courses-count"));
    count_->setWordWrap(false);
    flow->addWidget(count_);
    includeArchivedChip_ = new Chip(QStringLiteral("包括已归档课程"), Chip::Style::Filter, header);
    includeArchivedChip_->setObjectName(QStringLiteral("include-archived-courses"));
    flow->addWidget(includeArchivedChip_);
    importCourses_ = button(QStringLiteral("导入课表"), QStringLiteral("import-courses"), theme::ButtonKind::Outlined,
                            QStringLiteral("upload"), header);
    flow->addWidget(importCourses_);
    newCourse_ = button(QStringLiteral("新建课程"), QStringLiteral("new-course"), theme::ButtonKind::Tonal,
                        QStringLiteral("add"), header);
    flow->addWidget(newCourse_);
    column->addWidget(header);

    noCourses_ = plainLabel(QStringLiteral("这个学期暂时没有符合条件的课程。"), theme::TextRole::Hint, semesterPart_);
    noCourses_->setObjectName(QStringLiteral("courses-empty"));
    noCourses_->setAlignment(Qt::AlignHCenter);
    noCourses_->setContentsMargins(0, 16, 0, 16);
    column->addWidget(noCourses_);

    auto* cards = new QWidget(semesterPart_);
    cardsLayout_ = new QVBoxLayout(cards);
    // The row keeper needs its layout before the first rebuild(), which places, finishes or clears
    // rows through it.
    rows_.setLayout(cardsLayout_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(10);
    column->addWidget(cards);

    // The flag is stored before the rebuild, so the chip and the flag already agree when
    // rebuildCourses() compares them and the chip is not set a second time.
    connect(includeArchivedChip_, &Chip::toggled, this, [this](bool on) {
        includeArchived_ = on;
        rebuild();
    });
    connect(importCourses_, &QPushButton::clicked, this, &CoursesScreen::openImport);
    QPointer<CoursesScreen> self(this);
    connect(newCourse_, &QPushButton::clicked, this, [self] {
        if (!self)
            return;
        if (const std::optional<Semester> semester = self->shownSemester())
            startDetached(runCourseEditor(self, semester->id()), "Opening the course editor");
    });
}

// Works out the shown semester on each call. A picked id that no longer resolves is not cleared,
// it merely gives way to the default, so the pick applies again should that semester reappear. The
// result is a copy and does not follow later changes.
std::optional<Semester> CoursesScreen::shownSemester() const
{
    if (!academic_)
        return std::nullopt;
    if (chosenId_) {
        if (std::optional<Semester> chosen = academic_->semester(*chosenId_))
            return chosen;
    }
    // The default depends on the current time, taken from the task controller's clock so that both
    // follow the same one; the system clock serves only when that controller is gone.
    return academic_->defaultCourseSemester(tasks_ ? tasks_->clock().now() : SystemClock::instance().now());
}

// Copies the current state into the existing widgets and is safe to repeat. When either controller
// is gone it returns at once and leaves the page as it last was.
void CoursesScreen::rebuild()
{
    if (!academic_ || !tasks_)
        return;
    const bool busy = academic_->busy();
    const bool loaded = academic_->loaded();
    // Before the data is loaded, an empty list of semesters says nothing, so creating and
    // importing wait for it; they also pause while a write is running.
    newSemester_->setEnabled(loaded && !busy);
    schoolImport_->setEnabled(loaded && !busy);
    progress_->setVisible(busy);
    cleanup_->setVisible(academic_->hasDeletedCourseAttachments());
    // This is the one control here that also waits for the task controller to be idle.
    cleanup_->setEnabled(!busy && !tasks_->busy());
    const QString message = academic_->message().value_or(QString());
    showText(message_, message);
    messageRow_->setVisible(!message.isEmpty());
    reload_->setEnabled(!busy);

    const std::optional<Semester> semester = shownSemester();
    // The invitation to set up a first semester needs a finished load; otherwise it would flash up
    // at start for a user who already has semesters.
    firstUse_->setVisible(!semester && loaded);
    firstUse_->actionButton()->setEnabled(!busy);
    semesterPart_->setVisible(semester.has_value());
    // Without a semester the two parts below have nothing to show. The rows are cleared first, so
    // cards of a semester that has gone do not linger in the hidden part.
    if (!semester) {
        rows_.clear();
        return;
    }
    rebuildSemester(*semester, busy);
    rebuildCourses(*semester, busy);
}

// Fills the picker and the semester card. It expects a live controller, which rebuild() has
// checked before calling.
void CoursesScreen::rebuildSemester(const Semester& semester, bool busy)
{
    QList<ChoiceOption> options;
    for (const Semester& each : academic_->semesters())
        options.append({each.id(), semesterLabel(each)});
    // The options are replaced before the key is set, because the key must name one of the new
    // options. It is the resolved semester's id, so after a fallback to the default the picker
    // shows that one and not the earlier pick.
    picker_->setOptions(options);
    picker_->setCurrentKey(semester.id());
    picker_->setEnabled(!busy);

    showText(dates_, semester.startDate() + QStringLiteral(" 至 ") + semester.endDate());
    showText(week1_, QStringLiteral("第 1 周周一：") + semester.week1Monday() + QStringLiteral(" · ")
                         + QString::number(semester.weekCount()) + QStringLiteral(" 个教学周"));
    // The zone is shown by name only, so a zone this machine lacks shows as well.
    showText(zone_, QStringLiteral("学校时区：") + semester.timezone());
    settings_->setEnabled(!busy);
    archive_->setText(semester.archivedAt() ? QStringLiteral("恢复学期") : QStringLiteral("归档学期"));
    archive_->setAccessibleName(archive_->text());
    archive_->setEnabled(!busy);

    // The chips change only when the table does, so a rebuild does not relayout them.
    QStringList texts;
    // Runs parallel to texts. The period's own number names the chip, not its position: if the
    // table holds only periods 1 and 3, the second chip is period-chip-3.
    QList<qint64> numbers;
    for (const SemesterPeriod& period : academic_->periods(semester.id())) {
        texts.append(QStringLiteral("第 ") + QString::number(period.number()) + QStringLiteral(" 节  ")
                     + period.startTime() + QStringLiteral("–") + period.endTime());
        numbers.append(period.number());
    }
    // The texts hold everything a chip shows, number, start and end, so equal lists mean equal
    // chips. Switching between two semesters with the same timetable therefore keeps the chips
    // too.
    if (texts != periodTexts_) {
        periodTexts_ = texts;
        // takeAt() hands over the layout item but not the widget in it, so the two are disposed of
        // separately. Taking index 0 until it returns null empties the flow without indexes
        // shifting under the loop.
        while (QLayoutItem* item = periodFlow_->takeAt(0)) {
            discardWidget(item->widget());
            delete item;
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            auto* chip = new Chip(texts[i], Chip::Style::Badge, periods_);
            chip->setObjectName(QStringLiteral("period-chip-") + QString::number(numbers[i]));
            chip->setColours(theme::kBadgeCategoryBackground, theme::kBadgeCategoryText);
            periodFlow_->addWidget(chip);
        }
    }
    periods_->setVisible(!texts.isEmpty());
    noPeriods_->setVisible(texts.isEmpty());
}

// Lists the courses of one semester in the controller's order and reuses the cards by course id,
// so that a rebuild does not replace every card.
void CoursesScreen::rebuildCourses(const Semester& semester, bool busy)
{
    QList<Course> listed;
    for (const Course& course : academic_->courses()) {
        // Only the course's own mark hides it: an archived semester still lists its courses.
        if (course.semesterId() == semester.id() && (!course.archivedAt() || includeArchived_))
            listed.append(course);
    }
    showText(count_, QStringLiteral("课程 · ") + QString::number(listed.size()));
    // The comparison avoids a needless toggled signal, whose handler would start another rebuild
    // from inside this one.
    if (includeArchivedChip_->isChecked() != includeArchived_)
        includeArchivedChip_->setChecked(includeArchived_);
    newCourse_->setEnabled(!busy && !semester.archivedAt());
    // An import additionally needs at least one period in the semester, whereas a single course
    // can be created without any.
    importCourses_->setEnabled(!busy && !semester.archivedAt() && !academic_->periods(semester.id()).isEmpty());
    noCourses_->setVisible(listed.isEmpty());

    for (const Course& course : std::as_const(listed)) {
        // The factory makes a bare clickable card; its contents come from setCourse() below, which
        // runs for reused cards as well.
        CourseRow* row = rows_.place(course.id(), [&] {
            auto* made = new CourseRow(cardsLayout_->parentWidget());
            made->setClickable(true);
            // The click comes long after the loop has ended, so the handler keeps its own copy of
            // the id and not a reference to the course.
            const QString id = course.id();
            connect(made, &Card::clicked, this, [this, id] { openCourse(id); });
            return made;
        });
        // The controller's answer is used and not the course's own mark, so in an archived
        // semester a course without a mark of its own can still be shown as archived.
        row->setCourse(course, academic_->isArchived(course));
    }
    rows_.finish();
}

// Both the picker and the flows that finish with a new semester come through here. The id is
// stored unchecked, since shownSemester() falls back when it does not resolve.
void CoursesScreen::chooseSemester(const QString& id)
{
    chosenId_ = id;
    rebuild();
}

void CoursesScreen::editSemester(std::optional<Semester> semester)
{
    startDetached(runSemesterEditor(QPointer<CoursesScreen>(this), std::move(semester)), "Opening the semester editor");
}

// Runs the editor for a new semester when none is given, otherwise for the given one. Being static
// with its arguments taken by value, the coroutine keeps them in its own frame and does not depend
// on the screen staying alive while the dialog is open.
QCoro::Task<> CoursesScreen::runSemesterEditor(QPointer<CoursesScreen> self, std::optional<Semester> semester)
{
    if (!self || self->editing_ || !self->academic_ || !self->tasks_)
        co_return;
    // One flag covers the semester and the course editor, so a second click cannot stack another
    // dialog on the first. It is set before the first suspension, which leaves no gap between test
    // and set.
    self->editing_ = true;
    const bool creating = !semester.has_value();
    // Parented to the scaffold so that the snack bars of the deletion land on this page.
    auto* editor = new SemesterEditor(*self->academic_, std::move(semester), *self->tasks_, self->scaffold_);
    editor->setPlanConfirmer(self->confirm_);
    auto opened = openDialog(editor);
    const int result = co_await opened;
    if (!self)
        co_return;
    // Reset right after the check that the screen still exists and before the other exits below;
    // left set, it would block both editors for the rest of the screen's life.
    self->editing_ = false;
    // The view moves on only after a semester was really created and while this page is still
    // visible. Editing an existing one, or cancelling, keeps the current choice.
    if (result != QDialog::Accepted || !creating || !self->isVisible() || !self->academic_)
        co_return;
    // The new semester is the one created last.
    std::optional<Semester> newest;
    for (const Semester& each : self->academic_->semesters()) {
        // The strict comparison keeps the first of equal times: with creation times 5, 9 and 9,
        // the second entry is chosen.
        if (!newest || each.meta().createdAt() > newest->meta().createdAt())
            newest = each;
    }
    if (newest)
        self->chooseSemester(newest->id());
}

// Opens the editor for a new course, as the empty optional passed to it says, in the semester that
// was shown at the click. It shares the editing_ guard with runSemesterEditor().
QCoro::Task<> CoursesScreen::runCourseEditor(QPointer<CoursesScreen> self, QString semesterId)
{
    if (!self || self->editing_ || !self->academic_)
        co_return;
    self->editing_ = true;
    auto* editor = new CourseEditor(*self->academic_, std::move(semesterId), std::nullopt, self->scaffold_);
    // The answer is not needed: the list follows the controller.
    auto opened = openDialog(editor);
    co_await opened;
    // The screen may have been destroyed while the dialog was open, so the flag is touched only if
    // it still exists.
    if (self)
        self->editing_ = false;
}

// Opens the calendar of the shown semester on the page stack around this screen. Without a
// semester, a stack or a controller the click does nothing.
void CoursesScreen::openCalendar()
{
    const std::optional<Semester> semester = shownSemester();
    PageStack* stack = PageStack::of(this);
    if (!semester || !stack || !academic_)
        return;
    auto* page = new CalendarScreen(*academic_, semester->id());
    page->setPlanConfirmer(confirm_);
    // The timer source is optional; when none was set here, the page keeps whatever it uses by
    // itself.
    if (timers_)
        page->setTimerSource(*timers_);
    stack->push(page);
}

// Follows the same pattern as openCalendar(), but the page takes no confirmer. The semester is
// fixed by its id at opening, so a later change of the picker does not redirect a running import.
void CoursesScreen::openImport()
{
    const std::optional<Semester> semester = shownSemester();
    PageStack* stack = PageStack::of(this);
    if (!semester || !stack || !academic_)
        return;
    auto* page = new CourseImportScreen(*academic_, semester->id(), CourseImportFiles(AppFileExport()));
    if (timers_)
        page->setTimerSource(*timers_);
    stack->push(page);
}

// Pushes the page and waits until it hands back a result. It needs no shown semester, so it also
// works before the first one exists, and an invalid result leaves the choice as it was.
QCoro::Task<> CoursesScreen::openSchoolImport(QPointer<CoursesScreen> self)
{
    PageStack* stack = self ? PageStack::of(self) : nullptr;
    if (!stack || !self->academic_ || !self->tasks_)
        co_return;
    // The current time is read once, at opening, from the task controller's clock.
    auto* page = new OvuImportScreen(*self->academic_, self->tasks_->clock().now(), self->schoolConfigured_);
    if (self->timers_)
        page->setTimerSource(*self->timers_);
    auto pushing = stack->pushForResult(page);
    const QVariant result = co_await pushing;
    // A committed import hands back its semester, which becomes the shown one.
    if (self && result.isValid())
        self->chooseSemester(result.toString());
}

// Needs all three controllers, because the course page takes each of them by reference; if one is
// gone, the card does nothing.
void CoursesScreen::openCourse(const QString& courseId)
{
    PageStack* stack = PageStack::of(this);
    if (!stack || !academic_ || !tasks_ || !personal_)
        return;
    auto* page = new CourseDetail(courseId, *academic_, *tasks_, *personal_);
    page->setPlanConfirmer(confirm_);
    if (timers_)
        page->setTimerSource(*timers_);
    stack->push(page);
}

// Asks first and then writes. The semester is copied before the question, so the one written is
// the one the dialog described even if the picker changes in the meantime.
QCoro::Task<> CoursesScreen::toggleArchive(QPointer<CoursesScreen> self)
{
    if (!self || !self->academic_)
        co_return;
    const std::optional<Semester> shown = self->shownSemester();
    if (!shown)
        co_return;
    // Decides only which question is asked; after a yes, both directions go through the same
    // controller call with the copied semester.
    const bool archived = shown->archivedAt().has_value();
    ConfirmDialog::Request request;
    if (archived) {
        request.title = QStringLiteral("恢复学期？");
        request.text = QStringLiteral("学期内随之归档的课程、作业和复习将恢复使用，原状态和单次修改保留。"
                                      "此前单独归档的课程仍保持归档；已过期的复习窗口及提醒不会补发。");
    } else {
        request.title = QStringLiteral("归档学期？");
        request.text = QStringLiteral("学期内课程及关联的作业、复习将一并归档，退出日常列表和课表，并停止相关提醒。"
                                      "作业与复习历史只读保留，主页和附件不会删除；恢复学期后可继续使用。"
                                      "独立任务、普通课程任务和个人安排不受影响。");
    }
    request.noText = QStringLiteral("取消");
    request.yesText = QStringLiteral("确定");
    auto asking = ConfirmDialog::ask(self->scaffold_, request);
    const bool yes = co_await asking;
    // The screen and the controller can both disappear while the question is open, so they are
    // tested again before the write, along with the answer.
    if (!self || !yes || !self->academic_)
        co_return;
    // The outcome shows through the controller: the page rebuilds, or its message.
    auto writing = self->academic_->archiveSemester(*shown);
    co_await writing;
}

// Starts the cleanup without asking. Nothing of the screen is used after the wait; the button
// hides in the rebuild that finds no deleted attachments left.
QCoro::Task<> CoursesScreen::cleanUp(QPointer<CoursesScreen> self)
{
    if (!self || !self->academic_)
        co_return;
    auto cleaning = self->academic_->cleanupDeletedCourseAttachments();
    co_await cleaning;
}

} // namespace velorin
