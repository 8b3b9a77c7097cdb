#include "support/screenshot.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QWidget>

#include <gtest/gtest.h>

#ifndef VELORIN_SCREENSHOT_DIR
#error "VELORIN_SCREENSHOT_DIR must name the folder of the screenshots"
#endif

namespace velorin::test {

namespace {

void settle()
{
    // Layouts and style polish arrive as posted events; two rounds let nested layouts follow.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool save(const QImage& image, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool written = image.save(path, "PNG");
    EXPECT_TRUE(written) << "could not write " << path.toStdString();
    return written;
}

// The offscreen platform's pointer rests near the screen's corner: a window placed there would
// draw whatever lies under it as hovered.
void awayFromPointer(QWidget& window)
{
    const QPoint pointer = QCursor::pos();
    if (window.geometry().contains(pointer) || window.pos().isNull())
        window.move(pointer + QPoint(48, 48));
}

// The scrolling area that holds the page's content: one as wide as the window that resizes its
// content. Scroll areas inside the content (a timeline's columns) do not count.
QScrollArea* pageScroll(QWidget& widget)
{
    for (QScrollArea* scroll : widget.findChildren<QScrollArea*>()) {
        if (scroll->widget() && scroll->widgetResizable() && scroll->isVisible() && scroll->width() == widget.width())
            return scroll;
    }
    return nullptr;
}

} // namespace

QString screenshotPath(const QString& feature, const QString& screen, int width)
{
    const QString folder = QStringLiteral(VELORIN_SCREENSHOT_DIR) + QLatin1Char('/') + feature;
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + screen + QLatin1Char('-') + QString::number(width) + QStringLiteral(".png");
}

QImage renderWidget(QWidget& widget, QSize size, ScreenshotHeight height)
{
    awayFromPointer(widget);
    widget.resize(size);
    if (!widget.isVisible())
        widget.show();
    settle();
    if (height == ScreenshotHeight::Content) {
        // Grows the window until the content of its scrolling area (a page's column) fits.
        for (int round = 0; round < 3; ++round) {
            int missing = 0;
            if (QScrollArea* scroll = pageScroll(widget)) {
                QWidget* content = scroll->widget();
                const int width = scroll->viewport()->width();
                const int needed = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                                : content->sizeHint().height();
                missing = needed - scroll->viewport()->height();
            } else if (QLayout* layout = widget.layout()) {
                layout->activate();
                const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(size.width())
                                                               : layout->totalSizeHint().height();
                missing = needed - widget.height();
            }
            if (missing <= 0)
                break;
            widget.resize(size.width(), widget.height() + missing);
            settle();
        }
    }
    return widget.grab().toImage();
}

QStringList saveScreenshots(QWidget& widget, const QString& feature, const QString& screen, ScreenshotHeight height)
{
    QStringList paths;
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        const QString path = screenshotPath(feature, screen, size.width());
        if (save(renderWidget(widget, size, height), path))
            paths.append(path);
    }
    return paths;
}

QStringList saveDialogScreenshots(QWidget& owner, QDialog& dialog, const QString& feature, const QString& screen)
{
    QStringList paths;
    for (const QSize size : {kWideWindow, kNarrowWindow}) {
        awayFromPointer(owner);
        owner.resize(size);
        owner.show();
        settle();
        // Showing again lets the dialog fit itself to the window's new size.
        dialog.hide();
        dialog.show();
        settle();
        const QString path = screenshotPath(feature, screen, size.width());
        if (save(renderDialogs(owner, {&dialog}), path))
            paths.append(path);
    }
    return paths;
}

QImage renderDialogs(QWidget& owner, const QList<QDialog*>& dialogs)
{
    settle();
    QImage picture = owner.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    for (QDialog* dialog : dialogs) {
        // Each dialog dims what lies below it.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 82));
        const QPoint offset = dialog->geometry().topLeft() - owner.geometry().topLeft();
        const QPoint inside(std::clamp(offset.x(), 0, std::max(0, picture.width() - dialog->width())),
                            std::clamp(offset.y(), 0, std::max(0, picture.height() - dialog->height())));
        painter.drawPixmap(inside, dialog->grab());
    }
    painter.end();
    return picture;
}

bool saveScreenshot(const QImage& picture, const QString& feature, const QString& screen, int width)
{
    return save(picture, screenshotPath(feature, screen, width));
}

} // namespace velorin::test
