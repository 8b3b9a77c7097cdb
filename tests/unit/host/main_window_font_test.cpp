// The main window at an absurd desktop font: the theme bounds the size it follows, and the window
// goes down to its minimum of 390 × 560 or, where its page truly cannot fit that, to the page's
// least size, never past the screen's available area; and with a page of an unbreakable row, the
// least width grows with the row up to the screen's width, past which the page scrolls sideways.

#include "main_window.h"

#include "support/temp_dir.h"
#include "ui/shell/app_entry.h"
#include "ui/look/theme.h"
#include "ui/widgets/page_scaffold.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

TEST(MainWindowFont, AnAbsurdDesktopFontIsBoundedAndTheMinimumSizeHolds)
{
    test::TempDir home;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    for (double points : {200.0, 1.0}) {
        SCOPED_TRACE(points);
        QFont desktop(QStringLiteral("Sans Serif"));
        desktop.setPointSizeF(points);
        theme::setDesktopFontForTesting(desktop);
        {
            host::MainWindow window;
            startApp(window);
            EXPECT_DOUBLE_EQ(theme::textScale(), (points > 48 ? 48.0 : 6.0) / 9.0);
            window.show();
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChild<QWidget*>("welcome-screen") != nullptr; }, 5000));
            window.resize(host::MainWindow::kMinimumSize);
            QCoreApplication::processEvents();
            const QSize available = window.screen()->availableGeometry().size();
            const QSize least = window.minimumSize();
            EXPECT_GE(least.width(), host::MainWindow::kMinimumSize.width());
            EXPECT_GE(least.height(), host::MainWindow::kMinimumSize.height());
            EXPECT_LE(least.width(), std::max(available.width(), host::MainWindow::kMinimumSize.width()));
            EXPECT_LE(least.height(), std::max(available.height(), host::MainWindow::kMinimumSize.height()));
            if (points < 9) {
                EXPECT_EQ(least, host::MainWindow::kMinimumSize);
            }
            EXPECT_EQ(window.size(), least);
        }
        QCoreApplication::processEvents();
    }
    theme::setDesktopFontForTesting(std::nullopt);
    theme::apply(*qApp);
    qputenv("XDG_DATA_HOME", savedData);
}

// A page whose one row is as wide as given, in the main window.
class WideRowPage : public PageScaffold {
public:
    explicit WideRowPage(int width) : PageScaffold(QStringLiteral("宽页面"))
    {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("wide-row"));
        row->setMinimumWidth(width);
        addWidget(row);
    }
};

TEST(MainWindowFont, ARowThatCannotFitWidensTheWindowUpToTheScreen)
{
    const int screenWidth = QGuiApplication::primaryScreen()->availableGeometry().width();
    for (const int rowWidth : {600, screenWidth * 3}) {
        SCOPED_TRACE(rowWidth);
        host::MainWindow window;
        auto* page = new WideRowPage(rowWidth);
        window.setCentralWidget(page);
        window.show();
        window.resize(host::MainWindow::kMinimumSize);
        for (int round = 0; round < 4; ++round)
            QCoreApplication::processEvents();
        QScrollBar* sideways = page->scrollArea()->horizontalScrollBar();
        if (rowWidth < screenWidth) {
            EXPECT_GT(window.minimumWidth(), rowWidth);
            EXPECT_GE(window.width(), window.minimumWidth());
            EXPECT_FALSE(sideways->isVisible()) << "a window that could grow scrolls sideways";
        } else {
            const int decoration = window.frameGeometry().width() - window.geometry().width();
            EXPECT_EQ(window.minimumWidth(), screenWidth - decoration);
            EXPECT_TRUE(sideways->isVisible()) << "the page cannot be seen whole";
        }
        EXPECT_EQ(window.minimumHeight(), host::MainWindow::kMinimumSize.height());
    }
}

// Beside a sidebar, as the home screen lays a wide window out: the sidebar does not count towards
// the least width, so the window made narrow from its start size goes down to 390 px (where the
// home screen would hide the sidebar), and the row's page counts alone.
TEST(MainWindowFont, ASidebarBesideThePageDoesNotHoldTheWindowWide)
{
    host::MainWindow window;
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(250);
    row->addWidget(sidebar);
    row->addWidget(new WideRowPage(300), 1);
    window.setCentralWidget(central);
    window.show();
    window.resize(host::MainWindow::kStartSize);
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
    window.resize(host::MainWindow::kMinimumSize);
    for (int round = 0; round < 4; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(window.minimumSize(), host::MainWindow::kMinimumSize);
    EXPECT_EQ(window.width(), host::MainWindow::kMinimumSize.width());
}

} // namespace

