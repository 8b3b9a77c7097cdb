/*
 * Builds the form for one manual session and turns its fields into a request for a plan. The
 * constructor reads the course, its semester and the periods once, only to propose sensible
 * values. Each validate() call then collects the fields, has the controller prepare a plan from
 * them and hands that to keepPlan(), whose answer decides whether validation passes. The form
 * itself trims text but doesn't judge dates or times.
 */
#include "ui/academic/single_session_editor.h"

#include "application/academic/academic_controller.h"
#include "domain/academic/schedule_plan.h"
#include "platform/clock.h"
#include "platform/device_zone.h"
#include "platform/text.h"
#include "ui/agenda/agenda_clock.h"
#include "ui/look/theme.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/text_label.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace velorin {

namespace {

constexpr int kWidth = 520;


// The edit is created without a parent; callers place it in a FormField. The key becomes its
// object name.
QLineEdit* lineField(const QString& key, const QString& text, const QString& placeholder)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(key);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

SingleSessionEditor::SingleSessionEditor(AcademicController& academic, QString courseId, const Clock& clock,
                                         QWidget* parent)
    : PlanEditor(QStringLiteral("新增单次课次"), academic, parent), courseId_(std::move(courseId))
{
    setObjectName(QStringLiteral("single-session-editor"));
    useController(academic);
    setAppliesOnlyWhenShown(true);
    setBodyWidth(kWidth);
    // The preview is no save: the button keeps its name while it is open.
    setSubmitTexts(QStringLiteral("预览单次课次"), QStringLiteral("预览单次课次"));

    // A missing course or semester doesn't stop the dialog: the date and range stay empty and the
    // fixed times below are proposed.
    const std::optional<Course> course = academic.course(courseId_);
    semester_ = course ? academic.semester(course->semesterId()) : std::nullopt;
    const QList<SemesterPeriod> periods = semester_ ? academic.periods(semester_->id()) : QList<SemesterPeriod>{};

    // Today in the school zone, kept inside the term.
    QString date;
    if (semester_) {
        date = agendaclock::date(agendaclock::reading(clock.now(), semester_->timezone(), SystemDeviceZone::instance()));
        // The dates are compared as text, which follows calendar order only while they are
        // zero-padded year-month-day. For a term from 2025-02-24 to 2025-06-29, a today of
        // 2025-07-10 proposes 2025-06-29.
        if (date < semester_->startDate())
            date = semester_->startDate();
        else if (date > semester_->endDate())
            date = semester_->endDate();
    }
    // Proposes the first listed period as a whole, so start and end belong together; without
    // periods the fallback is 45 minutes from 09:00.
    const QString start = periods.isEmpty() ? QStringLiteral("09:00") : periods.first().startTime();
    const QString end = periods.isEmpty() ? QStringLiteral("09:45") : periods.first().endTime();

    QVBoxLayout* column = body();
    column->addWidget(plainLabel((course ? course->name() : QString()) + QStringLiteral(" · ")
                                     + (semester_ ? semester_->timezone() : QString()),
                                 theme::TextRole::Subtitle, nullptr, QStringLiteral("single-heading")));
    column->addWidget(plainLabel(QStringLiteral("只添加这一次，不创建每周规则，也不随规则或校历自动调整。"),
                                 theme::TextRole::Hint, nullptr, QStringLiteral("single-intro")));

    date_ = lineField(QStringLiteral("single-date"), date, QStringLiteral("YYYY-MM-DD"));
    date_->setInputMethodHints(Qt::ImhDate | Qt::ImhPreferNumbers);
    column->addWidget(new FormField(QStringLiteral("日期（YYYY-MM-DD）"), date_));
    auto* range = plainLabel(semester_ ? semester_->startDate() + QStringLiteral(" 至 ") + semester_->endDate()
                                       : QString(),
                             theme::TextRole::Hint, nullptr, QStringLiteral("single-range"));
    column->addWidget(range);
    start_ = lineField(QStringLiteral("single-start"), start, QStringLiteral("HH:mm"));
    start_->setInputMethodHints(Qt::ImhTime | Qt::ImhPreferNumbers);
    column->addWidget(new FormField(QStringLiteral("开始时间（HH:mm）"), start_));
    end_ = lineField(QStringLiteral("single-end"), end, QStringLiteral("HH:mm"));
    end_->setInputMethodHints(Qt::ImhTime | Qt::ImhPreferNumbers);
    column->addWidget(new FormField(QStringLiteral("结束时间（HH:mm）"), end_));

    type_ = new QComboBox;
    type_->setObjectName(QStringLiteral("single-type"));
    // Each item shows the label but carries the stored text as data, and validate() reads the
    // data, so the wording can change freely.
    for (SessionType type : kSessionTypes)
        type_->addItem(label(type), storedText(type));
    // Found by its data rather than by position, so the default doesn't depend on the order of
    // kSessionTypes.
    type_->setCurrentIndex(type_->findData(storedText(SessionType::lecture)));
    type_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(new FormField(QStringLiteral("课型"), type_));

    // Too long a room is kept as typed and refused by the preview with its sentence.
    location_ = lineField(QStringLiteral("single-location"), QString(), QString());
    auto* locationField = new FormField(QStringLiteral("上课地点（可选）"), location_);
    locationField->setLimit(kLocationLimit);
    column->addWidget(locationField);
}

SingleSessionEditor::~SingleSessionEditor() = default;

bool SingleSessionEditor::validate()
{
    // Dropped before anything can fail, so a refused attempt never leaves the plan of earlier
    // input behind.
    plan_.reset();
    if (!academic_)
        return false;
    AcademicController::SingleSessionEdit edit;
    edit.courseId = courseId_;
    edit.date = trimText(date_->text());
    edit.end = trimText(end_->text());
    // The controller trims the room.
    edit.location = location_->text();
    edit.start = trimText(start_->text());
    // Text that names no known type counts as a lecture.
    edit.type = sessionTypeFromText(type_->currentData().toString()).value_or(SessionType::lecture);
    return keepPlan(academic_->prepareSingleSession(edit));
}

} // namespace velorin
