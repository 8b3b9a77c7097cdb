#pragma once

#include "models/academic/course.h"
#include "ui/widgets/editor_dialog.h"

#include <QList>
#include <QPointer>

class QLabel;
class QLineEdit;

namespace velorin {

class AcademicController;
class ColourSwatch;

// The 24 colours a course can be drawn in, in the order the editor shows them.
class CourseColorPalette {
public:
    struct Entry {
        QString hex; // "#" and six upper-case hexadecimal digits
        QString name;
    };
    static const QList<Entry>& entries();
    // The colour of a new course (薄荷绿).
    static inline const QString kDefault = QStringLiteral("#5C9273");
};

// "新建课程" / "课程设置": a course's name, code, teacher and colour, saved through
// AcademicController::saveCourse. The controller trims and checks the texts.
//
// Keys: "course-name", "course-code", "course-teacher", "course-semester", "course-color-"
// followed by the hex digits of a palette entry ("course-color-5C9273"), and the editor's own.
class CourseEditor : public EditorDialog {
    Q_OBJECT
public:
    static constexpr int kNameLimit = 80;
    static constexpr int kCodeLimit = 40;
    static constexpr int kTeacherLimit = 80;
    static inline const QString kFallback = QStringLiteral("暂时无法保存，请重试。");

    CourseEditor(AcademicController& academic, QString semesterId, std::optional<Course> existing,
                 QWidget* parent = nullptr);
    ~CourseEditor() override;

    // The chosen colour, "#" and six hexadecimal digits.
    QString color() const { return color_; }
    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* codeEdit() const { return code_; }
    QLineEdit* teacherEdit() const { return teacher_; }

protected:
    QCoro::Task<bool> submit() override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(const QString& hex);

    QPointer<AcademicController> academic_;
    QString semesterId_;
    std::optional<Course> existing_;
    QString color_;
    QLineEdit* name_;
    QLineEdit* code_;
    QLineEdit* teacher_;
    QList<ColourSwatch*> swatches_;
};

} // namespace velorin
