// Scroll areas as a screen reader reaches them: a child asked for by an index counted before a
// scroll bar went away is nothing, never a read past the end of the list.
#include "ui/widgets/accessible_scroll_area.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace velorin;

namespace {

class ScrollAreaAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAccessibleScrollAreas();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        auto* layout = new QVBoxLayout(window.get());
        area = new QScrollArea(window.get());
        area->setWidgetResizable(true);
        content = new QLabel(QStringLiteral("内容"));
        content->setMinimumHeight(2000);
        area->setWidget(content);
        layout->addWidget(area);
        window->show();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> window;
    QScrollArea* area = nullptr;
    QLabel* content = nullptr;
};

TEST_F(ScrollAreaAccessibleTest, ChildrenFollowTheScrollBarsAndAStaleIndexFindsNothing)
{
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(area);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::Client);
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());
    ASSERT_EQ(node->childCount(), 2);
    QAccessibleInterface* viewport = node->child(0);
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->object(), area->viewport());
    EXPECT_EQ(node->indexOfChild(viewport), 0);
    QAccessibleInterface* bar = node->child(1);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->object(), area->verticalScrollBar()->parentWidget());
    EXPECT_EQ(node->indexOfChild(bar), 1);

    // The page grows short: the reader's second child is gone by the time it asks for it.
    content->setMinimumHeight(10);
    settle();
    ASSERT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(node->childCount(), 1);
    for (int index : {1, 2, 64, -1})
        EXPECT_EQ(node->child(index), nullptr) << index;
    EXPECT_EQ(node->indexOfChild(bar), -1);
    EXPECT_EQ(node->child(0), viewport);
}

TEST_F(ScrollAreaAccessibleTest, TextEditsKeepTheirOwnInterface)
{
    auto* edit = new QTextEdit(window.get());
    window->layout()->addWidget(edit);
    settle();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->role(), QAccessible::EditableText);
    EXPECT_NE(node->textInterface(), nullptr);
}

} // namespace
