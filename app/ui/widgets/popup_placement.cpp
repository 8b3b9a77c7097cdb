#include "ui/widgets/popup_placement.h"

#include <QDialog>
#include <QScreen>
#include <QWidget>

namespace velorin {

namespace {

constexpr int kGap = 16;

QRect ownerArea(const QWidget* dialog)
{
    if (const QWidget* owner = dialog->parentWidget())
        return owner->window()->geometry();
    if (const QScreen* screen = dialog->screen())
        return screen->availableGeometry();
    return {};
}

} // namespace

void makePopup(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Popup);
    dialog->setAttribute(Qt::WA_NoMouseReplay);
    dialog->setProperty("popup", true);
}

int fittedWidth(const QWidget* dialog, int preferred)
{
    const QRect area = ownerArea(dialog);
    if (!area.isValid())
        return preferred;
    return std::min(preferred, std::max(240, area.width() - 2 * kGap));
}

int fittedHeight(const QWidget* dialog, int preferred)
{
    const QRect area = ownerArea(dialog);
    if (!area.isValid())
        return preferred;
    return std::min(preferred, std::max(200, area.height() - 2 * kGap));
}

void centreOnWindow(QWidget* dialog)
{
    const QRect area = ownerArea(dialog);
    if (area.isValid())
        dialog->move(area.center() - dialog->rect().center());
}

void placeBelow(QWidget* popup, const QWidget* anchor)
{
    const QRect area = ownerArea(popup);
    QPoint position = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    if (area.isValid()) {
        if (position.y() + popup->height() > area.bottom() - kGap)
            position.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - popup->height() - 4);
        position.setX(std::clamp(position.x(), area.left() + kGap,
                                 std::max(area.left() + kGap, area.right() - kGap - popup->width())));
        position.setY(std::max(position.y(), area.top() + kGap));
    }
    popup->move(position);
}

} // namespace velorin
