#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QRegion>
#include <QString>
#include <QTextItem>
#include <QWidget>

namespace velorin::test {

// A paint device that draws nothing and keeps each text drawn on it with its font and pen colour.
class DrawnTexts final : public QPaintDevice {
public:
    struct Text {
        QString text;
        QFont font;
        QColor colour;
    };
    const QList<Text>& texts() const { return engine_.texts; }
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 4000;
        case PdmHeight: return 4000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return 0;
        default: return 1000;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & QPaintEngine::DirtyPen)
                pen = state.pen();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override
        {
            texts.append({item.text(), item.font(), pen.color()});
        }
        Type type() const override { return QPaintEngine::User; }

        QPen pen;
        QList<Text> texts;
    };
    mutable Engine engine_;
};

// The texts a widget draws in the region (its whole rectangle by default).
inline QList<DrawnTexts::Text> drawnTexts(QWidget* widget, QRegion region = QRegion())
{
    if (region.isEmpty())
        region = QRegion(widget->rect());
    // Drawn as on screen first: a static text drawn on a plain paint engine keeps the font it was
    // last drawn in on the screen.
    QImage screen(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&screen, QPoint(), region);
    DrawnTexts device;
    widget->render(&device, QPoint(), region);
    return device.texts();
}

} // namespace velorin::test
