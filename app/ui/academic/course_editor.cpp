/*
 * Builds the form that creates or edits one course and hands its values to the academic
 * controller. The constructor fills the fields from the existing course, or leaves them empty, and
 * adds one swatch for each palette entry. Once the dialog is built, color_ changes only in
 * choose(), which also brings the swatch checks into line with it. submit() gathers the texts, the
 * colour, the semester id and the course being edited into one CourseEdit and returns the
 * controller's own task as the answer.
 */
#include "ui/academic/course_editor.h"

#include "application/academic/academic_controller.h"
#include "ui/look/theme.h"
#include "ui/widgets/colour_swatch.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/wrap_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velorin {

namespace {

// Gives submit() something to return when there is no controller to ask: co_return makes this a
// coroutine, so the plain answer false has the same task type as a real save.
QCoro::Task<bool> refused() { co_return false; }

// The text goes in before the limit, and QLineEdit cuts a text that is already too long: with a
// limit of 80, a stored name of 90 characters opens as its first 80.
QLineEdit* lineField(const QString& key, const QString& text, int limit)
{
    auto* edit = new QLineEdit(text);
    edit->setObjectName(key);
    // Longer input is not accepted while typing.
    edit->setMaxLength(limit);
    return edit;
}

QLabel* hintLine(const QString& text)
{
    auto* line = new WrapLabel(text);
    // Plain text keeps a semester name that contains markup characters from being rendered as rich
    // text.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    theme::setTextRole(line, theme::TextRole::Hint);
    return line;
}

} // namespace

const QList<CourseColorPalette::Entry>& CourseColorPalette::entries()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The hex values must stay in upper case, because choose() compares them exactly with an
    // upper-cased colour. kDefault equals the first entry, so a new course opens with that swatch
    // marked.
    static const QList<Entry> palette{
        {QStringLiteral("#5C9273"), QStringLiteral("薄荷绿")}, {QStringLiteral("#648CAD"), QStringLiteral("雾蓝")},
        {QStringLiteral("#A47CAE"), QStringLiteral("丁香紫")}, {QStringLiteral("#C28C55"), QStringLiteral("焦糖")},
        {QStringLiteral("#BC7480"), QStringLiteral("豆沙粉")}, {QStringLiteral("#E76F51"), QStringLiteral("珊瑚红")},
        {QStringLiteral("#D1495B"), QStringLiteral("朱红")},   {QStringLiteral("#AD4267"), QStringLiteral("莓果红")},
        {QStringLiteral("#ED8936"), QStringLiteral("橘子橙")}, {QStringLiteral("#E9B44C"), QStringLiteral("杏黄")},
        {QStringLiteral("#D4C34A"), QStringLiteral("柠檬黄")}, {QStringLiteral("#929D49"), QStringLiteral("橄榄绿")},
        {QStringLiteral("#78A55A"), QStringLiteral("草木绿")}, {QStringLiteral("#357A59"), QStringLiteral("森林绿")},
        {QStringLiteral("#269B8E"), QStringLiteral("青碧")},   {QStringLiteral("#238A9A"), QStringLiteral("孔雀蓝")},
        {QStringLiteral("#4BA3D3"), QStringLiteral("天空蓝")}, {QStringLiteral("#367DB5"), QStringLiteral("湖蓝")},
        {QStringLiteral("#5668B0"), QStringLiteral("靛蓝")},   {QStringLiteral("#7A62AC"), QStringLiteral("鸢尾紫")},
        {QStringLiteral("#9658A0"), QStringLiteral("葡萄紫")}, {QStringLiteral("#D880A1"), QStringLiteral("樱花粉")},
        {QStringLiteral("#916C56"), QStringLiteral("可可棕")}, {QStringLiteral("#718096"), QStringLiteral("石板灰")},
    };
    return palette;
}

// The base class is initialised first, so the title still reads the parameter before it is moved
// from. color_ is declared after existing_ and therefore reads the member, which is already filled
// by then.
CourseEditor::CourseEditor(AcademicController& academic, QString semesterId, std::optional<Course> existing,
                           QWidget* parent)
    : EditorDialog(existing ? QStringLiteral("课程设置") : QStringLiteral("新建课程"), parent), academic_(&academic),
      semesterId_(std::move(semesterId)), existing_(std::move(existing)),
      color_(existing_ ? existing_->color() : CourseColorPalette::kDefault)
{
    // A busy or unloaded controller refuses without a reason: the fallback says so, or the
    // controller's earlier message still shows.
    QPointer<AcademicController> guard(&academic);
    // The lambda holds a QPointer of its own, so asking for the message after the controller is
    // destroyed yields nothing instead of reading a dead object.
    setMessageSource([guard]() -> std::optional<QString> { return guard ? guard->message() : std::nullopt; });
    setFallbackMessage(kFallback);
    setSubmitTexts(QStringLiteral("保存课程"));

    // An unknown semester only hides this line; semesterId_ is still sent with the save.
    const std::optional<Semester> semester = academic.semester(semesterId_);
    auto* semesterLine = hintLine(semester ? semester->name() : QString());
    semesterLine->setObjectName(QStringLiteral("course-semester"));
    semesterLine->setVisible(semester.has_value());
    body()->addWidget(semesterLine);

    name_ = lineField(QStringLiteral("course-name"), existing_ ? existing_->name() : QString(), kNameLimit);
    name_->setPlaceholderText(QStringLiteral("例如：微积分"));
    auto* nameField = new FormField(QStringLiteral("课程名称"), name_);
    nameField->setLimit(kNameLimit);
    body()->addWidget(nameField);

    code_ = lineField(QStringLiteral("course-code"), existing_ ? existing_->code() : QString(), kCodeLimit);
    code_->setPlaceholderText(QStringLiteral("例如：MATH101"));
    auto* codeField = new FormField(QStringLiteral("课程编号"), code_);
    codeField->setLimit(kCodeLimit);
    body()->addWidget(codeField);
    auto* codeHelp = hintLine(QStringLiteral("同一学期内不重复；没有学校编号时可以自定"));
    codeHelp->setObjectName(QStringLiteral("course-code-help"));
    body()->addWidget(codeHelp);

    teacher_ = lineField(QStringLiteral("course-teacher"), existing_ ? existing_->teacher() : QString(), kTeacherLimit);
    auto* teacherField = new FormField(QStringLiteral("任课教师（可选）"), teacher_);
    teacherField->setLimit(kTeacherLimit);
    body()->addWidget(teacherField);

    auto* colourLabel = hintLine(QStringLiteral("课程颜色"));
    body()->addWidget(colourLabel);
    auto* palette = new QWidget;
    palette->setObjectName(QStringLiteral("course-colors"));
    palette->setAccessibleName(QStringLiteral("课程颜色"));
    auto* flow = new FlowLayout(4, 4, palette);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const CourseColorPalette::Entry& entry : CourseColorPalette::entries()) {
        auto* swatch = new ColourSwatch(QColor(entry.hex), palette, 32);
        // Drops the "#": "#648CAD" gives the key "course-color-648CAD".
        swatch->setObjectName(QStringLiteral("course-color-") + entry.hex.mid(1));
        swatch->setToolTip(entry.name);
        swatch->setAccessibleName(entry.name);
        swatch->setCheckColour(theme::kSurface);
        // choose() finds the swatch to mark through this property, so it must hold the palette's
        // spelling unchanged.
        swatch->setProperty("hex", entry.hex);
        // Toggled by a click, the keyboard or a screen reader: a checked swatch chooses its
        // colour; the chosen one, unchecked, is checked again. choose() sets the checks quietly.
        connect(swatch, &ColourSwatch::toggled, this,
                [this, hex = entry.hex](bool checked) { choose(checked ? hex : color_); });
        flow->addWidget(swatch);
        swatches_.append(swatch);
    }
    body()->addWidget(palette);
    // Marks the starting colour. It has to follow the loop, since choose() can only check swatches
    // already in swatches_.
    choose(color_);
}

CourseEditor::~CourseEditor() = default;

void CourseEditor::choose(const QString& hex)
{
    // hex may refer to color_ itself, as in the constructor's call; assigning a QString to itself
    // leaves it unchanged.
    color_ = hex;
    // A stored colour outside the palette (or in lower case) is matched without regard to case;
    // when none matches, no swatch is marked and the colour stays.
    const QString wanted = hex.toUpper();
    // A stored "#5c9273" is compared as "#5C9273" and marks the first swatch, while color_ keeps
    // the lower-case form and is saved that way.
    for (ColourSwatch* swatch : std::as_const(swatches_)) {
        // Without the blocker, setChecked() would emit toggled and its handler would call choose()
        // again from inside this loop.
        const QSignalBlocker quiet(swatch);
        swatch->setChecked(swatch->property("hex").toString() == wanted);
    }
}

void CourseEditor::showEvent(QShowEvent* event)
{
    EditorDialog::showEvent(event);
    // QLineEdit selects its whole text when focus arrives by Tab or a shortcut; this reason does
    // not trigger that.
    name_->setFocus(Qt::OtherFocusReason);
    // The cursor waits at the end of the name; nothing is selected for a stray key to replace.
    name_->deselect();
}

QCoro::Task<bool> CourseEditor::submit()
{
    // The controller may be destroyed while the dialog is open; the save then counts as refused.
    if (!academic_)
        return refused();
    // The texts go as typed: the controller trims them.
    AcademicController::CourseEdit edit;
    // Copied, not moved, so that a refused save can be submitted again with the same course. It is
    // empty for a new course.
    edit.existing = existing_;
    edit.semesterId = semesterId_;
    edit.code = code_->text();
    edit.name = name_->text();
    edit.teacher = teacher_->text();
    edit.color = color_;
    return academic_->saveCourse(std::move(edit));
}

} // namespace velorin
