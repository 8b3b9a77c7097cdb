// Where the kit gives the keyboard back: Return presses the focused button of any dialog it opens;
// the control a dialog was opened from has the focus again when the dialog closes, once enabled, or
// the page's entry when a rebuild took it away; a control disabled while its controller works keeps
// the focus; a list hands the focus of a row that leaves on; a focused heading shows a ring.

#include "kit_fixture.h"

#include "ui/widgets/page_stack.h"
#include "ui/widgets/focus_heading.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/keyed_rows.h"
#include "ui/widgets/open_dialog.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/text_label.h"

#include <QAccessible>
#include <QDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <list>
#include <memory>
#include <optional>

using namespace velorin;
using namespace velorin::test;

namespace {

class FocusReturnTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(window.get());
        layout->addWidget(stack);
        page = new PageScaffold(QStringLiteral("课程"));
        for (const char* text : {"新建学期", "设置第一个学期", "新建课程"}) {
            auto* button = new QPushButton(QString::fromUtf8(text));
            button->setAutoDefault(false);
            page->addWidget(button);
            buttons.append(button);
        }
        stack->push(page);
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        flushEvents();
    }

    // A dialog of a screen's own (not one of the kit's), with its buttons as such screens make them.
    struct PlainDialog {
        QPointer<QDialog> dialog;
        QPushButton* back = nullptr;
        QPushButton* confirm = nullptr;
        QToolButton* remove = nullptr;
        QToolButton* pin = nullptr;
    };

    PlainDialog plainDialog()
    {
        PlainDialog made;
        made.dialog = new QDialog(window.get());
        made.dialog->setObjectName(QStringLiteral("schedule-preview"));
        auto* row = new QHBoxLayout(made.dialog);
        made.back = new QPushButton(QStringLiteral("返回修改"), made.dialog);
        made.confirm = new QPushButton(QStringLiteral("确认并保存"), made.dialog);
        for (QPushButton* button : {made.back, made.confirm})
            button->setAutoDefault(false);
        made.remove = new IconButton(QStringLiteral("delete"), QStringLiteral("删除附件：实验一.pdf"), made.dialog);
        made.pin = new QToolButton(made.dialog);
        made.pin->setText(QStringLiteral("置顶"));
        made.pin->setCheckable(true);
        for (QWidget* widget : std::initializer_list<QWidget*>{made.back, made.confirm, made.remove, made.pin})
            row->addWidget(widget);
        QObject::connect(made.back, &QPushButton::clicked, made.dialog, &QDialog::reject);
        QObject::connect(made.confirm, &QPushButton::clicked, made.dialog, &QDialog::accept);
        return made;
    }

    // Opens the dialog as screens do; the result is its code once it has finished.
    std::shared_ptr<std::optional<int>> open(QDialog* dialog)
    {
        auto result = std::make_shared<std::optional<int>>();
        QObject::connect(dialog, &QDialog::finished, dialog, [result](int code) { *result = code; });
        opened.emplace_back(openDialog(dialog));
        flushEvents();
        return result;
    }

    PageStack* stack = nullptr;
    PageScaffold* page = nullptr;
    QList<QPushButton*> buttons;
    std::list<QCoro::Task<int>> opened;
};

TEST_F(FocusReturnTest, ReturnPressesTheFocusedButtonOfAnyDialogItOpens)
{
    const struct {
        const char* name;
        std::function<QAbstractButton*(const PlainDialog&)> button;
        std::optional<int> result;
    } cases[] = {
        {"a text button that rejects", [](const PlainDialog& d) { return d.back; }, QDialog::Rejected},
        {"a text button that accepts", [](const PlainDialog& d) { return d.confirm; }, QDialog::Accepted},
        {"an icon button", [](const PlainDialog& d) { return d.remove; }, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const PlainDialog made = plainDialog();
        int removes = 0;
        QObject::connect(made.remove, &QToolButton::clicked, made.remove, [&removes] { ++removes; });
        const auto result = open(made.dialog);
        QAbstractButton* button = test.button(made);
        button->setFocus(Qt::TabFocusReason);
        pressKey(button, Qt::Key_Return);
        flushEvents();
        EXPECT_EQ(*result, test.result);
        EXPECT_EQ(removes, test.result ? 0 : 1);
        if (!test.result) {
            // Enter on the keypad as well; a checkable button keeps to Space.
            pressKey(button, Qt::Key_Enter, Qt::KeypadModifier);
            EXPECT_EQ(removes, 2);
            made.pin->setFocus(Qt::TabFocusReason);
            pressKey(made.pin, Qt::Key_Return);
            EXPECT_FALSE(made.pin->isChecked());
            pressKey(made.pin, Qt::Key_Space);
            EXPECT_TRUE(made.pin->isChecked());
            made.dialog->reject();
            flushEvents();
        }
    }
}

TEST_F(FocusReturnTest, TheControlADialogWasOpenedFromHasTheFocusWhenItCloses)
{
    QPushButton* opener = buttons.at(2);
    const struct {
        const char* name;
        // What the controller does to the page while the dialog is open.
        std::function<void()> meanwhile;
        bool accept;
        // What the page does after the dialog closed.
        std::function<void()> after;
        QWidget* focus;
    } cases[] = {
        {"saved: busy meanwhile, idle again before it closed",
         [&] {
             for (QPushButton* button : std::as_const(buttons))
                 button->setEnabled(false);
             // What Qt does for a window below a dialog whose focused control is disabled.
             buttons.at(0)->setFocus(Qt::OtherFocusReason);
             for (QPushButton* button : std::as_const(buttons))
                 button->setEnabled(true);
         },
         true, [] {}, opener},
        {"cancelled", [] {}, false, [] {}, opener},
        {"closed while still busy, idle afterwards", [&] { opener->setEnabled(false); }, true,
         [&] { opener->setEnabled(true); }, opener},
        {"closed while still busy, the focus moved on meanwhile, the control holding other objects",
         [&] {
             // Any helper object of the control's own must not pass for the one that gives the
             // focus back.
             (new QObject(opener))->setObjectName(QStringLiteral("press-effect"));
             opener->setEnabled(false);
             buttons.at(0)->setFocus(Qt::OtherFocusReason);
         },
         true, [&] { opener->setEnabled(true); }, opener},
        {"the control gone with a rebuild", [&] { opener->hide(); }, true, [] {}, buttons.at(0)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        opener->show();
        opener->setEnabled(true);
        opener->setFocus(Qt::TabFocusReason);
        const PlainDialog made = plainDialog();
        const auto result = open(made.dialog);
        test.meanwhile();
        if (test.accept)
            made.dialog->accept();
        else
            made.dialog->reject();
        flushEvents();
        ASSERT_TRUE(result->has_value());
        test.after();
        flushEvents();
        EXPECT_EQ(window->focusWidget(), test.focus) << qPrintable(window->focusWidget()->objectName());
    }
}

TEST_F(FocusReturnTest, AControlDisabledWhileItsControllerWorksKeepsTheFocus)
{
    QPushButton* control = buttons.at(1);
    control->setFocus(Qt::TabFocusReason);
    control->setEnabled(false);
    EXPECT_EQ(window->focusWidget(), control);
    EXPECT_EQ(QApplication::focusWidget(), control);
    // A Tab meanwhile still moves on.
    pressKey(control, Qt::Key_Tab);
    EXPECT_NE(window->focusWidget(), control);
    control->setEnabled(true);
    EXPECT_NE(window->focusWidget(), control);

    // Enabled again where it kept the focus, it still has it; a second time it is kept again.
    control->setFocus(Qt::TabFocusReason);
    control->setEnabled(false);
    control->setEnabled(true);
    EXPECT_EQ(QApplication::focusWidget(), control);
    control->setEnabled(false);
    EXPECT_EQ(QApplication::focusWidget(), control);
}

TEST_F(FocusReturnTest, AListHandsTheFocusOfARowThatLeavesToTheNextThenThePreviousThenItsHeading)
{
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    auto* heading = plainLabel(QStringLiteral("截止事项"), theme::TextRole::Subtitle, list);
    column->addWidget(heading);
    auto* rowsLayout = new QVBoxLayout;
    column->addLayout(rowsLayout);
    page->addWidget(list);
    KeyedRows<QWidget> rows(rowsLayout);
    rows.setFocusWhenEmpty([heading] { return heading; });
    QHash<QString, QPushButton*> toggles;
    const auto rebuild = [&](const QStringList& keys, bool busy) {
        for (const QString& key : keys) {
            QWidget* row = rows.place(key, [&] {
                auto* made = new QWidget(list);
                auto* line = new QHBoxLayout(made);
                auto* title = new QPushButton(key, made);
                title->setAutoDefault(false);
                line->addWidget(title);
                toggles.insert(key, new QPushButton(QStringLiteral("标记完成"), made));
                line->addWidget(toggles.value(key));
                return made;
            });
            for (QPushButton* button : row->findChildren<QPushButton*>())
                button->setEnabled(!busy);
        }
        rows.finish();
        flushEvents();
    };
    rebuild({"实验一", "实验二", "实验三"}, false);

    const struct {
        const char* leaving;
        QStringList staying;
        const char* focus;
    } steps[] = {
        {"实验一", {"实验二", "实验三"}, "实验二"},
        {"实验三", {"实验二"}, "实验二"},
        {"实验二", {}, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.leaving);
        toggles.value(QString::fromUtf8(step.leaving))->setFocus(Qt::TabFocusReason);
        // Completed: busy while it is saved, then the row leaves.
        rebuild(rows.keys(), true);
        rebuild(step.staying, false);
        QWidget* expected = step.focus ? rows.row(QString::fromUtf8(step.focus))->findChildren<QPushButton*>().first()
                                       : static_cast<QWidget*>(heading);
        EXPECT_EQ(window->focusWidget(), expected);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(heading)->role(), QAccessible::Heading);
}

TEST_F(FocusReturnTest, AFocusedHeadingShowsTheThemesFocusRing)
{
    auto* text = new PageScaffold(QStringLiteral("关于 Velorin"));
    text->setBackVisible(true);
    text->addWidget(plainLabel(QStringLiteral("让学习有序，让成长发生。"), theme::TextRole::Body));
    stack->push(text);
    flushEvents();
    auto* title = findByName<QLabel>(text, QStringLiteral("page-title"));
    ASSERT_EQ(window->focusWidget(), title);
    const QRect around = QRect(title->mapTo(window.get(), QPoint(0, 0)), title->size()).adjusted(-8, -8, 8, 8);
    const auto primaryPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).rgb() == theme::kPrimary.rgb() ? 1 : 0;
        }
        return count;
    };
    const QImage focused = window->grab(around).toImage();
    pressKey(title, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(window->focusWidget(), title);
    flushEvents();
    const QImage unfocused = window->grab(around).toImage();
    EXPECT_NE(focused, unfocused);
    EXPECT_GT(primaryPixels(focused), 40);
    EXPECT_EQ(primaryPixels(unfocused), 0);
    // The ring moves nothing: the title sits where it sat.
    EXPECT_EQ(QRect(title->mapTo(window.get(), QPoint(0, 0)), title->size()).adjusted(-8, -8, 8, 8), around);
}

} // namespace
