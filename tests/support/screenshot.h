#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QDialog;
class QImage;
class QWidget;

namespace velorin::test {

// The two sizes every screen is looked at in: a full window and a narrow phone-like one.
inline constexpr QSize kWideWindow{1120, 780};
inline constexpr QSize kNarrowWindow{390, 700};

// How tall the picture is: the window's height, or as tall as the content asks for at that
// width (for galleries and long pages that a person should see whole).
enum class ScreenshotHeight { Window, Content };

// <build folder>/screenshots/<feature>/<screen>-<width>.png; the folder is made when missing.
QString screenshotPath(const QString& feature, const QString& screen, int width);

// Shows the widget as a window of that size (offscreen), lets its layouts settle and renders
// it. The widget must be a top-level widget (no parent).
QImage renderWidget(QWidget& widget, QSize size, ScreenshotHeight height = ScreenshotHeight::Window);

// Renders the widget at 1120 × 780 and at 390 × 700 into the two files and answers their paths
// (a failure to write is a test failure).
QStringList saveScreenshots(QWidget& widget, const QString& feature, const QString& screen,
                            ScreenshotHeight height = ScreenshotHeight::Window);

// Renders an open dialog over its owner's window (dimmed) at both sizes, the way a person sees
// it, into "<screen>-<width>.png".
QStringList saveDialogScreenshots(QWidget& owner, QDialog& dialog, const QString& feature, const QString& screen);

// The owner's window with the open dialogs over it as they are now, bottom first, each dimming
// what lies below it (a dialog and the question it asked).
QImage renderDialogs(QWidget& owner, const QList<QDialog*>& dialogs);
// Writes the picture to "<feature>/<screen>-<width>.png" (a failure to write is a test failure).
bool saveScreenshot(const QImage& picture, const QString& feature, const QString& screen, int width);

} // namespace velorin::test
