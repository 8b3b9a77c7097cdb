// The course editor on a real space: a new course and an edit through the controller, the
// palette, the limits while typing, and the documented refusals with the input kept and
// nothing written.

#include "academic_screens_fixture.h"

#include "ui/academic/course_editor.h"
#include "ui/widgets/colour_swatch.h"
#include "ui/widgets/open_dialog.h"

using namespace velorin;
using namespace velorin::test;

namespace {

// Opens the course dialog over an owner window and drives it through its widgets, then compares
// the outcome with the controller's courses and the table rows. Each test seeds its rows, calls
// startAll() and then open(), which records the newest editor in `dialog`. fill() and
// chosenSwatches() act on that editor, so a second open() redirects them. The dialog's task waits
// in `result` while the test goes on typing, and is awaited after the dialog has closed.
class CourseEditorTest : public AcademicScreensTest {
protected:
    void SetUp() override
    {
        AcademicScreensTest::SetUp();
        // The editor gets this window as its parent. It is shown first, so that focus checks and
        // simulated clicks act on a visible window.
        owner = std::make_unique<QWidget>();
        owner->resize(kWideWindow);
        owner->show();
        flushEvents();
    }

    void TearDown() override
    {
        // Deletes any editor still open, since editors are children of this window. It runs before
        // the base teardown because the editors were built on the fixture's controller.
        owner.reset();
        AcademicScreensTest::TearDown();
    }

    // Without `existing` the editor starts a new course; with it, that course is edited. A null
    // `academic` selects the fixture's controller. The returned pointer is raw, so after the
    // dialog may have closed, check `dialog` before using it.
    CourseEditor* open(std::optional<Course> existing = std::nullopt, const QString& semesterId = "sem-1",
                       AcademicController* academic = nullptr)
    {
        auto* editor = new CourseEditor(academic ? *academic : *controller, semesterId, std::move(existing),
                                        owner.get());
        dialog = editor;
        // Stored instead of awaited: awaiting here would hold the test until the dialog closed.
        // Opening a second editor replaces the earlier task.
        result.emplace(openDialog(editor));
        flushEvents();
        return editor;
    }

    // Overwrites all three fields, so a teacher left out clears that field instead of keeping
    // earlier text. Needs an open editor.
    void fill(const QString& name, const QString& code, const QString& teacher = QString())
    {
        setText(dialog, "course-name", name);
        setText(dialog, "course-code", code);
        setText(dialog, "course-teacher", teacher);
    }

    // Returns a list so that a test can tell no choice, as with a colour outside the palette, from
    // exactly one, and would also notice two swatches checked together.
    QList<ColourSwatch*> chosenSwatches() const
    {
        QList<ColourSwatch*> chosen;
        for (ColourSwatch* swatch : dialog->findChildren<ColourSwatch*>()) {
            if (swatch->isChecked())
                chosen.append(swatch);
        }
        return chosen;
    }

    std::unique_ptr<QWidget> owner;
    // Turns null by itself once the editor is deleted, which lets a test ask whether a refusal
    // left the dialog alive.
    QPointer<CourseEditor> dialog;
    std::optional<QCoro::Task<int>> result;
};

TEST_F(CourseEditorTest, ANewCourseStartsEmptyWithTheFirstColourAndIsSaved)
{
    seedTerm();
    startAll();
    CourseEditor* editor = open();
    EXPECT_EQ(editor->title(), QStringLiteral("新建课程"));
    EXPECT_EQ(textIn(editor, "course-semester"), QStringLiteral("2026 秋"));
    EXPECT_TRUE(editor->nameEdit()->text().isEmpty());
    EXPECT_TRUE(editor->codeEdit()->text().isEmpty());
    EXPECT_TRUE(editor->nameEdit()->hasFocus());
    EXPECT_EQ(editor->color(), QStringLiteral("#5C9273"));
    // A fatal check, because the lines below call first(), which needs a non-empty list.
    ASSERT_EQ(chosenSwatches().size(), 1);
    EXPECT_EQ(chosenSwatches().first()->objectName(), QStringLiteral("course-color-5C9273"));
    EXPECT_EQ(chosenSwatches().first()->toolTip(), QStringLiteral("薄荷绿"));
    EXPECT_EQ(editor->findChildren<ColourSwatch*>().size(), 24);
    EXPECT_EQ(findByName<QPushButton>(editor, "editor-submit")->text(), QStringLiteral("保存课程"));

    typeText(editor->nameEdit(), QStringLiteral("微积分"));
    // The surrounding spaces are deliberate: the saved code is expected to be "MATH101", so
    // trimming happens between the field and the stored course.
    typeText(editor->codeEdit(), QStringLiteral("  MATH101 "));
    clickCentre(findByName<ColourSwatch>(editor, "course-color-367DB5"));
    EXPECT_EQ(editor->color(), QStringLiteral("#367DB5"));
    ASSERT_EQ(chosenSwatches().size(), 1);
    // A second tap on the chosen swatch keeps it chosen.
    clickCentre(findByName<ColourSwatch>(editor, "course-color-367DB5"));
    ASSERT_EQ(chosenSwatches().size(), 1);
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data())));
    // The task is moved out of `result`, so it can be awaited once per open().
    EXPECT_EQ(await(std::move(*result)), QDialog::Accepted);

    ASSERT_EQ(controller->courses().size(), 1);
    const Course saved = controller->courses().first();
    EXPECT_EQ(saved.name(), QStringLiteral("微积分"));
    EXPECT_EQ(saved.code(), QStringLiteral("MATH101"));
    EXPECT_EQ(saved.teacher(), QString());
    EXPECT_EQ(saved.color(), QStringLiteral("#367DB5"));
    // A new course gets its empty course page.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM course_pages WHERE course_id=?"), {saved.id()}), 1);
}

TEST_F(CourseEditorTest, AnEditKeepsALowerCaseOrForeignColourUntilAnotherIsChosen)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    Course foreign(header("c2"), "sem-1", "PHY101", "大学物理", QString(), "#123456");
    put(foreign);
    startAll();

    // "#5c9273" is the palette's first colour written in lower case.
    CourseEditor* editor = open(controller->course("c1"));
    EXPECT_EQ(editor->title(), QStringLiteral("课程设置"));
    EXPECT_EQ(editor->nameEdit()->text(), QStringLiteral("高等数学"));
    EXPECT_EQ(editor->teacherEdit()->text(), QStringLiteral("王老师"));
    ASSERT_EQ(chosenSwatches().size(), 1);
    EXPECT_EQ(chosenSwatches().first()->objectName(), QStringLiteral("course-color-5C9273"));
    // The first editor is dismissed before the next open(), because `dialog` and the helpers that
    // read it follow one editor at a time.
    editor->reject();
    flushEvents();

    editor = open(controller->course("c2"));
    EXPECT_TRUE(chosenSwatches().isEmpty());
    // Changing the teacher alone shows that saving writes "#123456" back as it was, although no
    // swatch stands for it, instead of falling back to the palette's first colour.
    setText(editor, "course-teacher", QStringLiteral("李老师"));
    submit(editor);
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data())));
    EXPECT_EQ(controller->course("c2")->color(), QStringLiteral("#123456"));
    EXPECT_EQ(controller->course("c2")->teacher(), QStringLiteral("李老师"));
    // One accepted edit leaves the row at revision 2.
    EXPECT_EQ(revisionOf("courses", "c2"), 2);
}

TEST_F(CourseEditorTest, TypingStopsAtEachLimit)
{
    seedTerm();
    startAll();
    CourseEditor* editor = open();
    const struct {
        QLineEdit* field;
        int limit;
    } cases[] = {{editor->nameEdit(), 80}, {editor->codeEdit(), 40}, {editor->teacherEdit(), 80}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.limit);
        // Stops one short of the limit so that both sides are tested. For the name, 79 characters
        // plus "程" make 80, and "多" is then dropped. Each of these characters is one UTF-16 unit,
        // so size() counts them one by one.
        typeText(item.field, QString(item.limit - 1, QChar(u'课')));
        typeText(item.field, QStringLiteral("程"));
        EXPECT_EQ(item.field->text().size(), item.limit);
        typeText(item.field, QStringLiteral("多"));
        EXPECT_EQ(item.field->text().size(), item.limit);
        EXPECT_FALSE(item.field->text().contains(QChar(u'多')));
    }
}

TEST_F(CourseEditorTest, TextsAtTheirLimitsAreSaved)
{
    seedTerm();
    startAll();
    CourseEditor* editor = open();
    typeText(editor->nameEdit(), QString(80, QChar(u'名')));
    typeText(editor->codeEdit(), QString(40, QChar(u'C')));
    typeText(editor->teacherEdit(), QString(80, QChar(u'师')));
    submit(editor);
    // The message is built just when the wait fails, while the editor still exists. After a
    // successful close the raw pointer must not be read.
    ASSERT_TRUE(waitUntilClosed(QPointer<QWidget>(dialog.data()))) << errorOf(editor).toStdString();
    ASSERT_EQ(controller->courses().size(), 1);
    EXPECT_EQ(controller->courses().first().name().size(), 80);
    EXPECT_EQ(controller->courses().first().code().size(), 40);
    EXPECT_EQ(controller->courses().first().teacher().size(), 80);
}

TEST_F(CourseEditorTest, RefusalsKeepTheInputAndWriteNothing)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    // The nullopt fills the archive time, so the last argument marks this course as deleted. Its
    // row still reserves the code "OLD9".
    put(course("c-gone", "OLD9", "已删除的课", "sem-1", 2, std::nullopt, kNow - 1000));
    startAll();
    const QString before = academicRows();
    // The first name holds a full-width and an ordinary space, which counts as empty. " MATH101  "
    // clashes with c1 only once trimmed, so the duplicate check has to work on the trimmed code.
    const struct {
        const char* name;
        QString courseName;
        QString code;
        QString error;
    } cases[] = {
        {"empty name", QStringLiteral("　 "), QStringLiteral("NEW1"), QStringLiteral("请填写课程编号和名称。")},
        {"empty code", QStringLiteral("线性代数"), QString(), QStringLiteral("请填写课程编号和名称。")},
        {"code taken, spaces around", QStringLiteral("线性代数"), QStringLiteral(" MATH101  "),
         QStringLiteral("该学期已存在此课程编号（包括已归档课程）。")},
        {"code of a deleted course", QStringLiteral("线性代数"), QStringLiteral("OLD9"),
         QStringLiteral("该学期的课程编号「OLD9」已用于已删除课程。为保留同步身份，请使用其他编号。")},
    };
    // One editor serves every case, so each later round also proves that the refusal before it
    // left the dialog usable.
    CourseEditor* editor = open();
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        fill(item.courseName, item.code, QStringLiteral("张老师"));
        submit(editor);
        // Fatal, because the checks below go through the raw `editor` pointer, which would dangle
        // if the dialog had been deleted.
        ASSERT_FALSE(dialog.isNull());
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(errorOf(editor), item.error);
        // Compared with the untrimmed input: trimming for validation must not rewrite what the
        // user typed.
        EXPECT_EQ(editor->nameEdit()->text(), item.courseName);
        EXPECT_EQ(editor->codeEdit()->text(), item.code);
        EXPECT_EQ(editor->teacherEdit()->text(), QStringLiteral("张老师"));
        EXPECT_TRUE(editor->nameEdit()->isEnabled());
        EXPECT_EQ(findByName<QPushButton>(editor, "editor-submit")->text(), QStringLiteral("保存课程"));
    }
    EXPECT_EQ(academicRows(), before);
}

TEST_F(CourseEditorTest, AnArchivedOrMissingSemesterRefusesANewCourse)
{
    // The last argument archives the semester. The row exists, so the refusal asks to restore it,
    // unlike the missing semester further down, which asks to create one.
    put(term("sem-1", 1, "2026-09-14", "2027-01-10", 16, "Asia/Shanghai", kNow - 1000));
    startAll();
    const QString before = academicRows();
    CourseEditor* editor = open();
    fill(QStringLiteral("线性代数"), QStringLiteral("MATH201"));
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("请先恢复学期再添加课程。"));
    editor->reject();
    flushEvents();

    editor = open(std::nullopt, QStringLiteral("sem-gone"));
    // No row has this id, so there is no semester name to show and the label stays hidden.
    EXPECT_EQ(textIn(editor, "course-semester"), QStringLiteral("<hidden>"));
    fill(QStringLiteral("线性代数"), QStringLiteral("MATH201"));
    submit(editor);
    EXPECT_EQ(errorOf(editor), QStringLiteral("请先创建学期。"));
    EXPECT_EQ(academicRows(), before);
}

TEST_F(CourseEditorTest, AControllerThatRefusesSilentlyGetsTheFallback)
{
    seedTerm();
    put(course("c1", "MATH101", "高等数学"));
    startAll();
    CourseEditor* editor = open();
    fill(QStringLiteral("线性代数"), QStringLiteral("MATH201"));
    // Saved in the middle of another write: the busy controller refuses without a reason.
    whileBusy(*controller, [&] { submit(editor); });
    // Archiving c1 is the write that makes the controller busy. The callback registered above runs
    // during it and submits the editor at that moment.
    ASSERT_TRUE(run(controller->archiveCourse(*controller->course("c1"))));
    flushEvents();
    EXPECT_EQ(errorOf(editor), QStringLiteral("暂时无法保存，请重试。"));
    EXPECT_EQ(editor->codeEdit()->text(), QStringLiteral("MATH201"));
    EXPECT_TRUE(editor->codeEdit()->isEnabled());
    // The one row is c1, archived but still stored; MATH201 was not added.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM courses")), 1);
}

} // namespace
