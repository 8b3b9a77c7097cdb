// The home page is built on the start's path: neither the program nor any widget of the page
// sets a style sheet (a sheet makes Qt match its rules against every widget it polishes, which
// cost a third of the page's first build). The looks come from the planner's style.

#include "home_fixture.h"

#include <QApplication>

using namespace velorin;
using namespace velorin::test;

namespace {

class HomeStyleSheetTest : public HomeTest {};

// The widgets under the window that carry a sheet of their own, by key and class.
QStringList widgetsWithSheets(const QWidget& window)
{
    QStringList found;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->styleSheet().isEmpty())
            found.append(widget->objectName() + QLatin1Char(' ') + QString::fromLatin1(widget->metaObject()->className()));
    }
    return found;
}

TEST_F(HomeStyleSheetTest, NeitherTheProgramNorAnyWidgetOfTheHomePageSetsAStyleSheet)
{
    putLongTitles();
    putTask(task(QStringLiteral("short"), QStringLiteral("交线代作业"), shanghai(2026, 9, 14, 21, 0), TaskStatus::todo,
                 TaskCategory::study, QStringLiteral("c1")));
    reload();
    for (const QSize size : {QSize(1120, 780), QSize(390, 700)}) {
        SCOPED_TRACE(size.width());
        show(size);
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        for (int section : {0, 1}) {
            home->navigate(section);
            flushEvents();
            EXPECT_EQ(widgetsWithSheets(*window), QStringList()) << "section " << section;
        }
    }
}

} // namespace
