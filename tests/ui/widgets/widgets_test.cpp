/*
 * Exercises the small building-block widgets and the icon drawings. Each widget is created inside
 * the fixture's window, driven with simulated typing, clicks and keys, and judged by its visible
 * state, its texts and the number of signals it sent. The spies are attached after the set-up, so
 * their counts cover just the steps of the test. The icon tests use no window and read the drawn
 * pixels instead, to tell a real drawing in the right colour from an empty or borrowed one.
 */
#include "kit_fixture.h"

#include "ui/widgets/card.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/counter_tile.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/search_field.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <cstdlib>

using namespace velorin;
using namespace velorin::test;

namespace {

using WidgetsTest = KitTest;

TEST_F(WidgetsTest, TheSearchFieldOffersClearingOnlyWhileItHoldsText)
{
    auto* search = new SearchField(window.get());
    search->setHint(QStringLiteral("搜索任务或备注"));
    search->setClearToolTip(QStringLiteral("清除搜索"));
    search->resize(320, search->sizeHint().height());
    search->show();
    IconButton* clear = search->clearButton();
    EXPECT_EQ(search->accessibleName(), QStringLiteral("搜索任务或备注"));
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(clear->toolTip(), QStringLiteral("清除搜索"));
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("清除搜索"));

    QSignalSpy edits(search, &QLineEdit::textChanged);
    // The wide space in front and the plain one behind would disappear if the field trimmed its
    // input.
    typeText(search, QStringLiteral("\u3000高数作业 "));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_EQ(search->text(), QStringLiteral("\u3000高数作业 ")) << "the field keeps what was typed";
    clickCentre(clear);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    // One change for the typed text and one for the clearing; a clear button that emptied the
    // field in several steps would give more.
    EXPECT_EQ(edits.count(), 2);
}

TEST_F(WidgetsTest, ACounterTileOpensOnlyWhileEnabled)
{
    auto* tile = new CounterTile(QStringLiteral("event"), QStringLiteral("今日事项"), window.get());
    tile->setObjectName(QStringLiteral("statistic-today"));
    tile->setCount(3);
    tile->setAccessibleDescription(QStringLiteral("今日事项，3 条，查看明细"));
    tile->resize(tile->sizeHint());
    tile->show();
    QSignalSpy clicks(tile, &CounterTile::clicked);
    // The same click is made disabled and then enabled. The second one counting shows that the
    // first did aim at the tile and was refused.
    tile->setEnabled(false);
    clickCentre(tile);
    EXPECT_EQ(clicks.count(), 0);
    tile->setEnabled(true);
    clickCentre(tile);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("今日事项"));
    EXPECT_EQ(tile->count(), 3);
}

TEST_F(WidgetsTest, AClickableCardReactsToItsOwnAreaAndKeysButNotToItsButtons)
{
    auto* card = new Card(window.get());
    card->setClickable(true);
    auto* title = new QLabel(QStringLiteral("完成实验报告"));
    auto* menu = new QPushButton(QStringLiteral("更多"));
    card->contentLayout()->addWidget(title);
    card->contentLayout()->addWidget(menu);
    card->resize(320, 120);
    card->show();
    // The layout has to place the title and the button before their centres can be clicked.
    flushEvents();
    QSignalSpy clicks(card, &Card::clicked);
    // A plain label does not take mouse presses, so they pass on to the card it lies in.
    clickCentre(title);
    EXPECT_EQ(clicks.count(), 1);
    // The button takes its own click. If the card counted it too, opening the menu would also
    // trigger the card's action.
    clickCentre(menu);
    EXPECT_EQ(clicks.count(), 1);
    card->setFocus();
    pressKey(card, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 2);
    card->setEnabled(false);
    clickCentre(title);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(WidgetsTest, ACollapsibleSectionOpensAndClosesByItsHeader)
{
    auto* section = new CollapsibleSection(QStringLiteral("学习记录"), false, window.get());
    section->contentLayout()->addWidget(new QLabel(QStringLiteral("内容")));
    section->show();
    QSignalSpy toggles(section, &CollapsibleSection::toggled);
    EXPECT_FALSE(section->contentWidget()->isVisible());
    clickCentre(section->header());
    EXPECT_TRUE(section->isExpanded());
    EXPECT_TRUE(section->contentWidget()->isVisible());
    EXPECT_TRUE(section->header()->isChecked());
    section->setExpanded(false);
    EXPECT_FALSE(section->contentWidget()->isVisible());
    // The section opened and closed, yet there is one signal in total; a setExpanded() that
    // reported next to the header's click would give 2.
    EXPECT_EQ(toggles.count(), 1);
}

TEST_F(WidgetsTest, TheEmptyStateButtonShowsOnlyWhenAsked)
{
    auto* empty = new EmptyState(QStringLiteral("checklist"), QStringLiteral("从你的第一个小目标开始"),
                                 QStringLiteral("一份作业、一次报名，或者一件想做的小事。"), window.get());
    empty->show();
    QPushButton* action = empty->actionButton();
    EXPECT_FALSE(action->isVisible());
    empty->setAction(QStringLiteral("添加任务"));
    EXPECT_TRUE(action->isVisible());
    QSignalSpy clicks(empty, &EmptyState::actionClicked);
    clickCentre(action);
    EXPECT_EQ(clicks.count(), 1);
    empty->setContent(QStringLiteral("search"), QStringLiteral("没有找到符合条件的任务"),
                      QStringLiteral("试试调整搜索词或筛选条件。"));
    // An empty text is the request for no button, so the same widget can go from one state with an
    // action to another without.
    empty->setAction(QString());
    EXPECT_FALSE(action->isVisible());
    EXPECT_EQ(empty->headline(), QStringLiteral("没有找到符合条件的任务"));
}

TEST_F(WidgetsTest, AFormFieldNamesItsFieldAndLimitsItInUtf16Units)
{
    auto* notes = new QPlainTextEdit;
    // The row's parts are looked up by names built on this one: task-notes gives
    // task-notes-counter and task-notes-error.
    notes->setObjectName(QStringLiteral("task-notes"));
    auto* row = new FormField(QStringLiteral("备注（可选）"), notes, window.get());
    row->setLimit(5);
    row->show();
    EXPECT_EQ(notes->accessibleName(), QStringLiteral("备注（可选）"));
    EXPECT_EQ(row->label()->buddy(), notes);
    auto* counter = findByName<QLabel>(row, QStringLiteral("task-notes-counter"));
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->text(), QStringLiteral("0/5"));
    // The second emoji needs two units where one is left: it goes whole.
    typeText(notes, QStringLiteral("读书😀😀"));
    // The two characters take one unit each and the first emoji two, which makes 4. The second
    // emoji would reach 6, and half of it would be a lone surrogate.
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("读书😀"));
    EXPECT_EQ(counter->text(), QStringLiteral("4/5"));
    EXPECT_EQ(counter->property("textRole").toString(), QStringLiteral("hint"));
    // Inserted in the middle, only what fits stays, and one undo takes back the whole insertion.
    notes->moveCursor(QTextCursor::Start);
    typeText(notes, QStringLiteral("新书"));
    // With 4 of 5 units used, one of the two new characters fits. The insertion is cut, not the
    // text already behind the cursor.
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("新读书😀"));
    EXPECT_EQ(counter->text(), QStringLiteral("5/5"));
    // Undo must not stop at the uncut insertion, so the cutting has to belong to the same undo
    // step as the typing.
    notes->undo();
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("读书😀"));
    row->setError(QStringLiteral("备注最多 2,000 字。"));
    EXPECT_EQ(findByName<QLabel>(row, QStringLiteral("task-notes-error"))->text(), QStringLiteral("备注最多 2,000 字。"));

    // A line takes its limit as its maximum length; 0 gives it back its own default.
    auto* title = new QLineEdit;
    auto* titleRow = new FormField(QStringLiteral("任务名称"), title, window.get());
    titleRow->setLimit(3);
    typeText(title, QStringLiteral("微积分习题"));
    EXPECT_EQ(title->text(), QStringLiteral("微积分"));
    titleRow->setLimit(0);
    typeText(title, QStringLiteral("习题"));
    // The 3 characters kept and the 2 typed now make 5, which the former limit of 3 would have
    // refused.
    EXPECT_EQ(title->text(), QStringLiteral("微积分习题"));
}

TEST(Icons, EveryIconTheScreensNeedIsThereAndSharpAtRatioTwo)
{
    const QStringList needed{
        "light_mode", "checklist", "school", "menu_book", "star_shine", "add", "search", "close",
        "chevron_right", "arrow_back", "more_vert", "eco", "lock", "calendar_today", "schedule", "delete",
        "edit", "check", "check_circle", "check_circle-fill", "radio_button_unchecked", "warning", "info",
        "filter_list", "keyboard_arrow_down", "keyboard_arrow_up", "event", "flag"};
    for (const QString& name : needed) {
        SCOPED_TRACE(name.toStdString());
        // A missing symbol ends the test, as the checks below need a drawing.
        ASSERT_TRUE(icons::exists(name));
        const QPixmap pixmap = icons::pixmap(name, 24, theme::kPrimary, 2.0);
        // 24 logical pixels at ratio 2 are 48 device pixels; a drawing made at 24 and enlarged
        // would be blurred.
        EXPECT_EQ(pixmap.size(), QSize(48, 48));
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
        const QImage image = pixmap.toImage();
        // The size would also be right for a blank pixmap. One fully opaque pixel in the exact
        // colour proves ink, and the flag in both loop conditions stops the search there. Soft
        // edge pixels are passed over because their alpha is below 255.
        bool inked = false;
        for (int y = 0; y < image.height() && !inked; ++y) {
            for (int x = 0; x < image.width() && !inked; ++x) {
                const QColor pixel = image.pixelColor(x, y);
                inked = pixel.alpha() == 255 && pixel.rgb() == theme::kPrimary.rgb();
            }
        }
        EXPECT_TRUE(inked) << "drawn in the colour asked for";
        const QIcon icon = icons::icon(name, theme::kPrimary);
        EXPECT_EQ(icon.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
    }
    // An unknown name gives a null icon, which callers can test for.
    EXPECT_TRUE(icons::icon(QStringLiteral("no-such-icon"), theme::kPrimary).isNull());
}

// Drawings are shared across the program; a symbol asked for in another colour, state or ratio
// must still come in that colour and size, never as the drawing made for someone else.
TEST(Icons, SharedDrawingsKeepEachColourStateAndRatioApart)
{
    // The colour of the most opaque pixel: the symbol's own ink, away from its soft edges.
    const auto inkOf = [](const QPixmap& pixmap) {
        const QImage image = pixmap.toImage();
        // Starting from alpha 0 means a blank pixmap returns transparent, which then fails the
        // comparison with an opaque colour.
        QColor ink(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() > ink.alpha())
                    ink = pixel;
            }
        }
        return ink;
    };
    // Leaves room for rounding while drawing. Alpha is compared as well, so a translucent colour
    // must match in strength and not just in hue.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
               std::abs(a.blue() - b.blue()) <= 3 && std::abs(a.alpha() - b.alpha()) <= 1;
    };
    const QString name = QStringLiteral("check_circle");
    const QColor error(0xb3, 0x26, 0x1e);
    // The second round asks for everything again once all variants have been drawn, so answers
    // taken from shared drawings are checked too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(near(inkOf(icons::pixmap(name, 24, theme::kPrimary)), theme::kPrimary));
        EXPECT_TRUE(near(inkOf(icons::pixmap(name, 24, error)), error));
        const QPixmap twice = icons::pixmap(name, 24, error, 2.0);
        EXPECT_EQ(twice.size(), QSize(48, 48));
        EXPECT_EQ(twice.devicePixelRatio(), 2.0);
        // Asked right after the ratio 2 drawing of the same symbol and colour, which must not have
        // altered this one.
        EXPECT_EQ(icons::pixmap(name, 24, error).devicePixelRatio(), 1.0) << "the shared drawing was changed";
        const QIcon icon = icons::icon(name, theme::kPrimary);
        EXPECT_TRUE(near(inkOf(icon.pixmap(QSize(24, 24), 1.0, QIcon::Normal)), theme::kPrimary));
        EXPECT_TRUE(near(inkOf(icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled)), theme::kDisabledContent));
    }
}

} // namespace
