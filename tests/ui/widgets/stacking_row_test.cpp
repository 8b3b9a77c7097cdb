// The row that stands a heading and its actions one below the other when they do not fit beside
// each other: side by side the heading keeps its natural width (it never breaks inside a word
// while its actions can go under it), the actions wrap into what is left, and the row never asks
// its page for more than its widest item.

#include "kit_fixture.h"

#include "ui/widgets/flow_layout.h"
#include "ui/widgets/stacking_row.h"
#include "ui/widgets/wrap_label.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;

namespace {

class StackingRowTest : public KitTest {
protected:
    // A heading that wraps beside two actions in a flow, as a course page has them, in a column of
    // the given width.
    void build(int width)
    {
        column = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(column.get());
        layout->setContentsMargins(0, 0, 0, 0);
        row = new StackingRow(column.get());
        row->setSpacing(4, 4);
        heading = new WrapLabel(QStringLiteral("课程主页"), row);
        row->addWidget(heading, 1, {}, StackingRow::Need::Natural);
        auto* actions = new QWidget(row);
        auto* flow = new FlowLayout(4, 4, actions);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const QString& text : {QStringLiteral("管理附件管理附件"), QStringLiteral("编辑主页编辑主页")})
            flow->addWidget(new QPushButton(text, actions));
        row->addWidget(actions, 0, {}, StackingRow::Need::Least, Qt::AlignLeft);
        layout->addWidget(row);
        layout->addStretch(1);
        column->resize(width, 600);
        column->show();
        for (int round = 0; round < 3; ++round)
            flushEvents();
    }

    int naturalHeading() const { return heading->fontMetrics().horizontalAdvance(heading->text()); }

    std::unique_ptr<QWidget> column;
    StackingRow* row = nullptr;
    WrapLabel* heading = nullptr;
};

TEST_F(StackingRowTest, TheHeadingStaysOnOneLineAtEveryWidth)
{
    // From roomy to just wide enough for the heading and the wider action side by side, to too
    // narrow for that.
    build(1000);
    const int roomy = row->width();
    const int tight = row->rowWidth();
    struct Case {
        const char* name;
        int width;
        bool stacked;
    };
    const Case cases[] = {{"roomy", roomy, false},
                          {"just wide enough", tight, false},
                          {"a little wider", tight + 20, false},
                          {"too narrow", tight - 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.width);
        EXPECT_EQ(row->stacked(), c.stacked);
        EXPECT_GE(heading->width(), naturalHeading());
        EXPECT_EQ(heading->heightForWidth(heading->width()), heading->heightForWidth(naturalHeading()));
        EXPECT_LE(row->width(), c.width);
    }
}

TEST_F(StackingRowTest, TheRowAsksForNoMoreThanItsWidestItem)
{
    build(1000);
    const int sideBySide = row->minimumSizeHint().width();
    EXPECT_LT(sideBySide, row->rowWidth());
    // Held at its natural width beside the actions, the heading does not raise what the row asks
    // for: a page at its least width does not grow.
    build(row->rowWidth() - 1);
    EXPECT_TRUE(row->stacked());
    EXPECT_EQ(row->minimumSizeHint().width(), sideBySide);
    EXPECT_EQ(heading->minimumWidth(), 0);
}

} // namespace
