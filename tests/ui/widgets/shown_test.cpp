// Showing and hiding parts of a page before and after the page shows: a part left to show with its
// parent is never lost, one hidden stays hidden, and a part sized for its place before it shows
// is where its parent's layout puts it.

#include "kit_fixture.h"

#include "ui/widgets/shown.h"
#include "ui/widgets/wrap_label.h"

#include <QVBoxLayout>

#include <memory>

using namespace velorin;
using namespace velorin::test;

namespace {

// Puts parts into a page's layout and checks that they end up visible exactly as asked, and at the
// size given to them beforehand. The first test walks a table of page state, earlier state of the
// part and request, and the second compares the part's size before and after the page lays it out.
// Both run the event loop before reading results, since Qt shows layout children and runs layouts
// through posted events.
class ShownTest : public KitTest {};

enum class Before { Fresh, Hidden, Shown };

TEST_F(ShownTest, APartShowsOrStaysHiddenAsAskedWhetherItsPageIsShownYetOrNot)
{
    const struct {
        bool pageShown;
        Before before;
        bool shown;
    } cases[] = {
        {false, Before::Fresh, true},  {false, Before::Fresh, false},  {false, Before::Hidden, true},
        {false, Before::Hidden, false}, {false, Before::Shown, true},   {false, Before::Shown, false},
        {true, Before::Fresh, true},   {true, Before::Fresh, false},   {true, Before::Hidden, true},
        {true, Before::Hidden, false},  {true, Before::Shown, true},    {true, Before::Shown, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::Message() << "page shown " << each.pageShown << ", before " << int(each.before)
                                        << ", asked " << each.shown);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        if (each.pageShown) {
            page.show();
            QCoreApplication::processEvents();
        }
        auto* part = new QWidget(&page);
        layout->addWidget(part);
        // A Fresh part gets neither call, so Qt has no explicit show or hide recorded for it,
        // which is a different state from Hidden.
        if (each.before == Before::Hidden)
            part->hide();
        else if (each.before == Before::Shown)
            part->show();
        setShown(part, each.shown);
        // A child of an unshown window is never visible, so the request can only be judged once
        // the page shows.
        if (!each.pageShown)
            page.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(part->isVisible(), each.shown);
    }
}

TEST_F(ShownTest, APartSizedForItsPlaceBeforeItShowsKeepsThatSizeInItsPage)
{
    QWidget page;
    page.resize(420, 600);
    auto* layout = new QVBoxLayout(&page);
    // With no margins the column is as wide as the page, so the part can keep the 420 given to
    // sizeForWidth.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WrapLabel(QStringLiteral("今天，也慢慢来。"), &page));
    layout->addStretch(1);
    page.show();
    QCoreApplication::processEvents();

    auto* part = new QWidget(&page);
    auto* lines = new QVBoxLayout(part);
    auto* note = new WrapLabel(QStringLiteral("以下统计和任务列表按设备本地今天计算，不随上方日历日期切换。").repeated(4), part);
    note->setWordWrap(true);
    lines->addWidget(note);
    // Index 1 lies between the label and the stretch, which takes the height left over.
    layout->insertWidget(1, part);
    sizeForWidth(part, page.width());
    const QSize sized = part->size();
    part->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    EXPECT_EQ(sized.width(), 420);
    EXPECT_GT(sized.height(), note->fontMetrics().height() * 2) << "the long note wraps at that width";
    EXPECT_EQ(part->size(), sized);
}

} // namespace
