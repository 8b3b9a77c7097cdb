// The kit's card to a screen reader: a clickable card is a button whose Press does what a click
// does, and whose name reads its title and state; any other card stays a plain frame.
#include "support/accessible_tree.h"
#include "support/widget_driver.h"
#include "ui/widgets/card.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

struct CardPressCase {
    const char* what;
    bool clickable;
    bool enabled;
    QString ownerName;
    QString state;
    QAccessible::Role role;
    bool pressable;
    QString spoken;
};

// A card titled "高等数学" in a shown window, with what its owner gives it.
struct CardPressHarness {
    explicit CardPressHarness(const CardPressCase& row)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        card = new Card(window.get());
        auto* title = new QLabel(QStringLiteral("高等数学"), card);
        card->contentLayout()->addWidget(title);
        card->contentLayout()->addWidget(new QLabel(QStringLiteral("MATH101 · 王老师"), card));
        card->setAccessibleName(row.ownerName);
        card->setAccessibleState(row.state);
        card->setClickable(row.clickable);
        card->setEnabled(row.enabled);
        layout->addWidget(card);
        QObject::connect(card, &Card::clicked, [this] { ++clicks; });
        window->resize(360, 160);
        window->show();
        flushEvents();
    }

    std::unique_ptr<QWidget> window;
    Card* card = nullptr;
    int clicks = 0;
};

TEST(CardPressTest, AClickableCardIsAButtonNamedByTitleAndStateThatPressOpens)
{
    const QString press = QAccessibleActionInterface::pressAction();
    const QList<CardPressCase> rows{
        {"clickable, named by its owner", true, true, QStringLiteral("高等数学，MATH101"), QString(),
         QAccessible::Button, true, QStringLiteral("高等数学，MATH101")},
        {"clickable with a state", true, true, QStringLiteral("写实验报告"), QStringLiteral("已完成"),
         QAccessible::Button, true, QStringLiteral("写实验报告，已完成")},
        {"clickable without a name of its owner", true, true, QString(), QStringLiteral("已归档"), QAccessible::Button,
         true, QStringLiteral("高等数学，已归档")},
        {"clickable but disabled", true, false, QStringLiteral("高等数学"), QString(), QAccessible::Button, false,
         QStringLiteral("高等数学")},
        {"not clickable", false, true, QStringLiteral("高等数学"), QString(), QAccessible::Border, false,
         QStringLiteral("高等数学")},
    };
    for (const CardPressCase& row : rows) {
        SCOPED_TRACE(row.what);
        CardPressHarness harness(row);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(harness.card);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role(), row.role);
        EXPECT_EQ(node->text(QAccessible::Name), row.spoken);
        EXPECT_EQ(AccessibleTree::actions(node).contains(press), row.pressable)
            << AccessibleTree::actions(node).join(',').toStdString();
        // The card is reached from the application, as a screen reader walks the tree.
        EXPECT_EQ(AccessibleTree::find(row.spoken, row.role), node) << AccessibleTree::dump().toStdString();

        // Press, a click and Enter: each opens what the card opens, once, or nothing at all.
        AccessibleTree::press(node);
        EXPECT_EQ(harness.clicks, row.pressable ? 1 : 0);
        clickCentre(harness.card);
        EXPECT_EQ(harness.clicks, row.pressable ? 2 : 0);
        harness.card->setFocus();
        QTest::keyClick(harness.card, Qt::Key_Return);
        EXPECT_EQ(harness.clicks, row.pressable ? 3 : 0);
    }
}

TEST(CardPressTest, ACardTurnsIntoAButtonAndBackWithItsClickability)
{
    // A task card is not clickable while its list is busy; the tree follows.
    const CardPressCase start{"", false, true, QStringLiteral("写实验报告"), QString(), QAccessible::Border, false, {}};
    CardPressHarness harness(start);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(harness.card);
    EXPECT_EQ(node->role(), QAccessible::Border);
    harness.card->setClickable(true);
    EXPECT_EQ(node->role(), QAccessible::Button);
    EXPECT_TRUE(node->state().focusable);
    ASSERT_TRUE(AccessibleTree::press(node));
    EXPECT_EQ(harness.clicks, 1);
    harness.card->setAccessibleState(QStringLiteral("已逾期"));
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("写实验报告，已逾期"));
}

TEST(CardPressTest, APressLandsAfterTheRequestSoTheCardMayGoWithWhatItOpens)
{
    const CardPressCase row{"", true, true, QStringLiteral("高等数学"), QString(), QAccessible::Button, true, {}};
    CardPressHarness harness(row);
    QPointer<Card> card = harness.card;
    // What the click opens replaces the card, as a rebuild does.
    QObject::connect(card, &Card::clicked, card, [card] { card->deleteLater(); });
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(card);
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(harness.clicks, 0);
    EXPECT_TRUE(card);
    flushEvents();
    EXPECT_EQ(harness.clicks, 1);
    EXPECT_FALSE(card);
}

} // namespace
