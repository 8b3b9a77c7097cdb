// Bringing a block into view: where the scroll stops when the page above the block is still being
// laid out while it scrolls.

#include "kit_fixture.h"

#include "ui/widgets/scroll_reveal.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;

namespace {

class ScrollRevealTest : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        area = new QScrollArea(window.get());
        area->setGeometry(0, 0, 600, 400);
        area->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        above = new QWidget(page);
        above->setFixedHeight(10);
        column->addWidget(above);
        for (int i = 0; i < 12; ++i) {
            auto* filler = new QWidget(page);
            filler->setFixedHeight(100);
            column->addWidget(filler);
        }
        block = new QWidget(page);
        block->setFixedHeight(120);
        column->addWidget(block);
        for (int i = 0; i < 8; ++i) {
            auto* filler = new QWidget(page);
            filler->setFixedHeight(100);
            column->addWidget(filler);
        }
        area->setWidget(page);
        area->show();
        flushEvents();
    }

    bool revealing() const
    {
        return area->verticalScrollBar()->findChild<QPropertyAnimation*>(QStringLiteral("scroll-reveal")) != nullptr;
    }

    // The block's top a tenth of the viewport below the viewport's top.
    int target() const
    {
        return block->mapTo(area->widget(), QPoint(0, 0)).y() - int(0.1 * area->viewport()->height());
    }

    QScrollArea* area = nullptr;
    QWidget* above = nullptr;
    QWidget* block = nullptr;
};

} // namespace

TEST_F(ScrollRevealTest, TheScrollEndsWhereTheBlockIsOnceThePageAboveItHasSettled)
{
    const struct {
        const char* name;
        int grownBy; // how much the page above the block grows while it scrolls
    } cases[] = {{"nothing changes", 0}, {"a card above grows", 71}, {"a card above shrinks", -8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        above->setFixedHeight(10);
        area->verticalScrollBar()->setValue(0);
        flushEvents();
        revealInScrollArea(area, block, RevealOptions{0.1, 180, false});
        ASSERT_TRUE(revealing());
        // Laid out again a moment later, as widgets a layout has just taken are shown a turn later.
        QTest::qWait(30);
        above->setFixedHeight(10 + c.grownBy);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !revealing(); }, 3000));
        flushEvents();
        EXPECT_EQ(area->verticalScrollBar()->value(), target());
    }
}
