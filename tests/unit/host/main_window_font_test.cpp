// The main window at an absurd desktop font: the theme bounds the size it follows, and the window
// still goes down to its minimum of 390 × 560.

#include "main_window.h"

#include "support/temp_dir.h"
#include "ui/shell/app_entry.h"
#include "ui/shell/theme.h"

#include <QApplication>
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
            EXPECT_EQ(window.minimumSize(), host::MainWindow::kMinimumSize);
            EXPECT_EQ(window.size(), host::MainWindow::kMinimumSize);
        }
        QCoreApplication::processEvents();
    }
    theme::setDesktopFontForTesting(std::nullopt);
    theme::apply(*qApp);
    qputenv("XDG_DATA_HOME", savedData);
}

} // namespace
