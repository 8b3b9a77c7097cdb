// Where the keyboard focus goes on the kit's pages: a page shown afresh gives it to its first
// control, or to its title as a heading when it has none; Return presses the focused button; a
// card holds it while its focused control is disabled; a resize keeps it in view.

#include "kit_fixture.h"

#include "support/accessible_tree.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/card.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_scaffold.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace velorin;
using namespace velorin::test;

namespace {

// Starts each test with a one-button page on the stack and the focus on that button, so a push has
// a known focus to take and a pop has a known widget to give it back to.
class PageFocusTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PageStack(window.get());
        layout->addWidget(stack);
        auto* first = new QWidget;
        auto* column = new QVBoxLayout(first);
        opener = new QPushButton(QStringLiteral("打开"), first);
        column->addWidget(opener);
        stack->push(first);
        // Qt gives a widget the keyboard focus only in the active window. Before that, setFocus
        // merely records the window's focus widget, and no accessible node would report itself
        // focused.
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
        flushEvents();
        opener->setFocus(Qt::TabFocusReason);
        flushEvents();
    }

    // The shown objects that claim the focus, as a screen reader asks for them.
    static QStringList focusClaims()
    {
        // Collects the name of every focused node instead of asking for one, so two claims at
        // once, or none, differ from the single name a test expects.
        QStringList claims;
        const auto nodes = AccessibleTree::shown();
        for (QAccessibleInterface* node : nodes) {
            if (node->state().focused)
                claims.append(node->text(QAccessible::Name));
        }
        return claims;
    }

    PageStack* stack = nullptr;
    QPushButton* opener = nullptr;
};

// Has nothing a page should give its first focus to: the Back button and the selectable text are
// both passed over. A test that needs a control adds one. The page has no parent until the caller
// places it.
PageScaffold* textPage(const QString& title)
{
    auto* page = new PageScaffold(title);
    page->setBackVisible(true);
    page->addWidget(plainLabel(QStringLiteral("让学习有序，让成长发生。"), theme::TextRole::Body));
    page->addWidget(new SelectableLabel(QStringLiteral("当前版本：1.0.0（100）")));
    return page;
}

// Each case is pushed over the opener's page and looked at from two sides, the window's focus
// widget and the accessible tree, then popped again. The pop must return the focus to the opener,
// which is also the state the next case starts from.
TEST_F(PageFocusTest, APageShownAfreshGivesTheFocusToOneNamedObjectAndBackToItsOpener)
{
    const struct {
        const char* name;
        // Builds the page and names the widget that should get the focus.
        std::function<QWidget*(QWidget*& expected)> make;
        // The one name the accessible tree should report as focused. Where no accessible name is
        // set, Qt takes a button's or a label's from its text.
        QString claim;
        QAccessible::Role role;
    } cases[] = {
        {"a page with a button",
         [](QWidget*& expected) {
             PageScaffold* page = textPage(QStringLiteral("课程"));
             // Comes after Back and the selectable text in the page, so a plain "first focusable
             // widget" rule would pick something else.
             auto* add = new QPushButton(QStringLiteral("添加课程"));
             page->addWidget(add);
             expected = add;
             return page;
         },
         QStringLiteral("添加课程"), QAccessible::Button},
        {"a page of text",
         [](QWidget*& expected) {
             PageScaffold* page = textPage(QStringLiteral("关于 Velorin"));
             expected = findByName<QLabel>(page, QStringLiteral("page-title"));
             return page;
         },
         QStringLiteral("关于 Velorin"), QAccessible::Heading},
        {"a page around its scaffold",
         [](QWidget*& expected) {
             // The pushed widget is a plain one with the scaffold a level below, so the title has
             // to be found inside the page and not on the pushed widget itself.
             auto* page = new QWidget;
             auto* layout = new QVBoxLayout(page);
             PageScaffold* inner = textPage(QStringLiteral("今日完成明细"));
             layout->addWidget(inner);
             expected = findByName<QLabel>(inner, QStringLiteral("page-title"));
             return page;
         },
         QStringLiteral("今日完成明细"), QAccessible::Heading},
        {"a page of its own",
         [](QWidget*& expected) {
             auto* page = new QWidget;
             auto* layout = new QVBoxLayout(page);
             // A plain label takes no focus and is no scaffold title, so the first of the two
             // buttons after it is expected, not the label above them.
             layout->addWidget(new QLabel(QStringLiteral("欢迎使用 Velorin")));
             auto* offline = new QPushButton(QStringLiteral("暂不登录，仅本机使用"));
             layout->addWidget(offline);
             layout->addWidget(new QPushButton(QStringLiteral("关于 Velorin")));
             expected = offline;
             return page;
         },
         QStringLiteral("暂不登录，仅本机使用"), QAccessible::Button},
        {"a page that forwards its focus",
         [](QWidget*& expected) {
             auto* page = new QWidget;
             auto* layout = new QVBoxLayout(page);
             // Stands before the field, so without the forwarding below it would be the first
             // control and get the focus.
             layout->addWidget(new QPushButton(QStringLiteral("取消")));
             auto* field = new QLineEdit;
             // A line edit shows no caption of its own, so it needs a name for the claim to be
             // checked.
             field->setAccessibleName(QStringLiteral("学期名称"));
             layout->addWidget(field);
             focusorder::forwardFocus(page, field);
             expected = field;
             return page;
         },
         QStringLiteral("学期名称"), QAccessible::EditableText},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget* expected = nullptr;
        stack->push(test.make(expected));
        flushEvents();
        // Filled in by the case's builder during the push above. It is still null if a lookup by
        // object name found nothing, and the checks below would then query a null widget.
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(window->focusWidget(), expected);
        EXPECT_EQ(focusClaims(), QStringList({test.claim}));
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(expected);
        EXPECT_EQ(node->role(), test.role);
        EXPECT_EQ(node->text(QAccessible::Name), test.claim);

        // Fatal on failure: a page left on the stack would cover the opener and spoil the cases
        // that follow.
        ASSERT_TRUE(stack->pop());
        flushEvents();
        EXPECT_EQ(window->focusWidget(), opener);
    }
}

TEST_F(PageFocusTest, ATitleThatTookTheFocusIsATabStopOfItsPage)
{
    PageScaffold* page = textPage(QStringLiteral("关于 Velorin"));
    stack->push(page);
    flushEvents();
    auto* title = findByName<QLabel>(page, QStringLiteral("page-title"));
    // The key presses below start from the title, so they prove nothing unless it has the focus
    // here.
    ASSERT_EQ(window->focusWidget(), title);
    // Back, then the title again.
    pressKey(title, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->focusWidget(), findByName<QWidget>(page, QStringLiteral("page-back")));
    // Sent to whatever has the focus now, so the step forward really begins where the step back
    // ended.
    pressKey(window->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), title);
    // A page with a control of its own keeps its title out of the Tab order.
    auto* other = new PageScaffold(QStringLiteral("课程"));
    other->addWidget(new QPushButton(QStringLiteral("添加课程")));
    stack->push(other);
    flushEvents();
    EXPECT_EQ(findByName<QLabel>(other, QStringLiteral("page-title"))->focusPolicy(), Qt::NoFocus);
}

TEST_F(PageFocusTest, ReturnAndEnterPressTheFocusedButtonOfAPage)
{
    auto* page = new PageScaffold(QStringLiteral("今日"));
    auto* link = new QPushButton(QStringLiteral("关于 Velorin"));
    // QPushButton answers Return itself when it is a default or auto-default button. With that
    // off, the press has to come from the page's own handling.
    link->setAutoDefault(false);
    auto* icon = new IconButton(QStringLiteral("refresh"), QStringLiteral("刷新"));
    auto* tile = new CounterTile(QStringLiteral("check_circle"), QStringLiteral("今日完成"));
    auto* chip = new QPushButton(QStringLiteral("全部分类"));
    // A press would toggle it, so a stray Return shows in its checked state as well as in the
    // click count.
    chip->setCheckable(true);
    auto* card = new Card;
    card->setClickable(true);
    auto* onCard = new IconButton(QStringLiteral("more_vert"), QStringLiteral("更多操作"), card);
    card->contentLayout()->addWidget(onCard);
    for (QWidget* widget : std::initializer_list<QWidget*>{link, icon, tile, chip, card})
        page->addWidget(widget);
    // Counted across all the cases: a key meant for the button on the card that also reached the
    // card would leave this above zero after the loop.
    int cardClicks = 0;
    QObject::connect(card, &Card::clicked, card, [&cardClicks] { ++cardClicks; });
    stack->push(page);
    flushEvents();

    const struct {
        const char* name;
        QAbstractButton* button;
        // One press for Return and one for Enter make 2; the chip expects 0 from the same two
        // keys.
        int presses;
    } cases[] = {
        {"a text button", link, 2},
        {"an icon button", icon, 2},
        {"a counter tile", tile, 2},
        {"a button on a card, not the card", onCard, 2},
        {"a checkable chip, which Return leaves alone", chip, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        int presses = 0;
        // The lambda refers to this round's counter, so the connection is cut before the round
        // ends; a later click would otherwise write to a variable that is gone.
        const auto counting =
            QObject::connect(test.button, &QAbstractButton::clicked, test.button, [&presses] { ++presses; });
        test.button->setFocus(Qt::TabFocusReason);
        pressKey(test.button, Qt::Key_Return);
        // The keypad's Enter is a key of its own in Qt, not another code for Return, so it is
        // pressed separately.
        pressKey(test.button, Qt::Key_Enter, Qt::KeypadModifier);
        flushEvents();
        EXPECT_EQ(presses, test.presses);
        EXPECT_FALSE(chip->isChecked());
        QObject::disconnect(counting);
    }
    EXPECT_EQ(cardClicks, 0);
    // The card itself still answers Return when it has the focus.
    card->setFocus(Qt::TabFocusReason);
    // One key, one click: the count goes from the 0 checked above to exactly 1.
    pressKey(card, Qt::Key_Return);
    EXPECT_EQ(cardClicks, 1);
}

TEST_F(PageFocusTest, ACardHoldsTheFocusOfAControlWhileItIsDisabledAndGivesItBack)
{
    auto* page = new PageScaffold(QStringLiteral("今日"));
    auto* card = new Card;
    card->setClickable(true);
    card->setAccessibleName(QStringLiteral("写实验报告"));
    auto* toggle = new IconButton(QStringLiteral("radio_button_unchecked"), QStringLiteral("标记完成"), card);
    card->contentLayout()->addWidget(toggle);
    page->addWidget(card);
    // When a focused widget is disabled, Qt moves the focus on along the Tab order. This button
    // gives that move a place to go other than the card.
    auto* below = new QPushButton(QStringLiteral("添加任务"));
    page->addWidget(below);
    stack->push(page);
    flushEvents();

    // Disabled while its change is saved: the card, not whatever follows it.
    toggle->setFocus(Qt::TabFocusReason);
    toggle->setEnabled(false);
    // No events are run after setEnabled, so the card must have taken the focus by the time the
    // call returns. The same holds for giving it back below.
    EXPECT_EQ(window->focusWidget(), card);
    EXPECT_EQ(focusClaims(), QStringList({QStringLiteral("写实验报告")}));
    toggle->setEnabled(true);
    EXPECT_EQ(window->focusWidget(), toggle);

    // The student moved on meanwhile: the focus stays where they went.
    toggle->setEnabled(false);
    // The card holds the focus for the toggle again at this point; moving it by hand must cancel
    // the return, or enabling the toggle would pull the user back.
    below->setFocus(Qt::TabFocusReason);
    toggle->setEnabled(true);
    EXPECT_EQ(window->focusWidget(), below);
}

TEST_F(PageFocusTest, AResizeKeepsTheFocusedControlInView)
{
    auto* page = new PageScaffold(QStringLiteral("今日"));
    page->setBackVisible(true);
    // A text that takes a few lines in a wide window and most of the height in a narrow one.
    page->addWidget(
        plainLabel(QString(QStringLiteral("给忙碌的大学生活，留一点从容。")).repeated(90), theme::TextRole::Body));
    auto* button = new QPushButton(QStringLiteral("今日完成"));
    page->addWidget(button);
    stack->push(page);
    flushEvents();
    QWidget* viewport = page->scrollArea()->viewport();
    // Maps the button into the viewport's coordinates on each call, so it follows both scrolling
    // and layout. The whole button has to fit: one cut off at an edge counts as out of view.
    const auto inView = [&] {
        const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
        return viewport->rect().contains(shown);
    };
    button->setFocus(Qt::TabFocusReason);
    // The starting point has to hold in the first layout, or the check after the resize would say
    // nothing about the resize.
    ASSERT_TRUE(inView());

    // The narrower column wraps the text into more lines and pushes the button down, so an
    // unchanged scroll position would leave it below the viewport.
    window->resize(390, 780);
    flushEvents();
    EXPECT_TRUE(inView()) << "the button at " << button->mapTo(viewport, QPoint(0, 0)).y() << " of "
                          << viewport->height();

    // With the focus elsewhere, the page keeps its scroll position.
    window->resize(1120, 780);
    flushEvents();
    page->scrollArea()->verticalScrollBar()->setValue(0);
    findByName<QWidget>(page, QStringLiteral("page-back"))->setFocus(Qt::TabFocusReason);
    window->resize(390, 780);
    flushEvents();
    EXPECT_EQ(page->scrollArea()->verticalScrollBar()->value(), 0);
}

} // namespace
