/*
 * Renders a widget tree through a paint engine that keeps the text runs and drops all other
 * drawing, then compares the runs or moves them through JSON. drawnTexts builds the device, the
 * painter pushes each run into drawTextItem, and the list is copied out once painting has ended.
 * fontKey is the identity of a font throughout: joining runs, counting, comparing and the survey
 * all go by that string.
 */
#include "drawn_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

#include <cmath>
#include <map>

namespace velorin::bench {

namespace {

// Runs closer than this (in pixels) continue each other.
constexpr qreal kJoin = 0.5;

// A paint engine that keeps the texts and draws nothing. It claims every feature, so the painter
// hands it every state change and emulates nothing.
class TextRecorder final : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    // Works in device coordinates, after the painter's transform. A run joins the previous text
    // when it starts within kJoin of that text's right end, on the same baseline and in the same
    // font. After a text at x 10 of width 30, a run at 40.3 is appended and one at 41 opens a new
    // text.
    void drawTextItem(const QPointF& point, const QTextItem& item) override
    {
        const QTransform toDevice = painter()->deviceTransform();
        const QRectF box = toDevice.mapRect(QRectF(point.x(), point.y() - item.ascent(), item.width(),
                                                   item.ascent() + item.descent()));
        if (!visible(box))
            return;
        const QPointF baseline = toDevice.map(point);
        const qreal width = box.width();
        if (!texts.isEmpty()) {
            DrawnText& last = texts.last();
            if (std::abs(last.baseline.y() - baseline.y()) < kJoin
                && std::abs(last.baseline.x() + last.width - baseline.x()) < kJoin
                && fontKey(last.font) == fontKey(item.font())) {
                last.text += item.text();
                last.width += width;
                return;
            }
        }
        texts.append(DrawnText{item.text(), item.font(), baseline, width});
    }

    // Empty until the device sets it, and with an empty area visible() would refuse every run.
    QRect bounds;
    QList<DrawnText> texts;

private:
    // Within the window, the part of the widget being painted and the painter's own clip.
    bool visible(const QRectF& box) const
    {
        // Rounded outward to whole pixels. Any overlap counts, here and in the clip checks below,
        // so a run cut off in part is kept with its whole text.
        const QRect area = box.toAlignedRect().intersected(bounds);
        if (area.isEmpty())
            return false;
        // An empty system clip means no restriction, not that everything is hidden.
        if (!systemClip().isEmpty() && !systemClip().intersects(area))
            return false;
        if (painter()->hasClipping()) {
            // clipRegion() is in the painter's logical coordinates and has to be mapped before it
            // is compared with the device box.
            const QRegion clip = painter()->deviceTransform().map(painter()->clipRegion());
            if (!clip.intersects(area))
                return false;
        }
        return true;
    }
};

// Answers size and resolution queries with the window's own values, so that fonts given in points
// come out at the size they have there. It keeps a reference, so the window must outlive it.
class RecordingDevice final : public QPaintDevice {
public:
    explicit RecordingDevice(const QWidget& window) : window_(window) { engine_.bounds = window.rect(); }

    QPaintEngine* paintEngine() const override { return &engine_; }
    QList<DrawnText> texts() const { return engine_.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return window_.width();
        case PdmHeight:
            return window_.height();
        case PdmWidthMM:
            return window_.widthMM();
        case PdmHeightMM:
            return window_.heightMM();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
            return window_.logicalDpiX();
        case PdmDpiY:
            return window_.logicalDpiY();
        case PdmPhysicalDpiX:
            return window_.physicalDpiX();
        case PdmPhysicalDpiY:
            return window_.physicalDpiY();
        // One device pixel per logical unit keeps the recorded positions in the window's
        // coordinates on a scaled screen too.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget& window_;
    mutable TextRecorder engine_;
};

QJsonObject textToJson(const DrawnText& text)
{
    return QJsonObject{{QStringLiteral("text"), text.text},
                       {QStringLiteral("font"), fontKey(text.font)},
                       {QStringLiteral("x"), text.baseline.x()},
                       {QStringLiteral("y"), text.baseline.y()},
                       {QStringLiteral("width"), text.width}};
}

} // namespace

QList<DrawnText> drawnTexts(QWidget& window)
{
    RecordingDevice device(window);
    {
        // The painter ends with this block, before the texts are read and before its device is
        // destroyed.
        QPainter painter(&device);
        window.render(&painter);
    }
    return device.texts();
}

QString fontKey(const QFont& font)
{
    // QFont::toString leaves out the fallback families.
    return font.toString() + QLatin1Char('|') + font.families().join(QLatin1Char(';'));
}

// Splits at the last bar, so a bar inside the description stays there. Without a bar, left(-1)
// yields the whole key and the families stay as fromString set them. The list is set last because
// fromString writes the family itself.
QFont fontFromKey(const QString& key)
{
    QFont font;
    const qsizetype bar = key.lastIndexOf(QLatin1Char('|'));
    font.fromString(key.left(bar));
    const QString families = key.mid(bar + 1);
    if (bar >= 0 && !families.isEmpty())
        font.setFamilies(families.split(QLatin1Char(';')));
    return font;
}

int distinctFonts(const QList<DrawnText>& texts)
{
    std::map<QString, int> fonts;
    for (const DrawnText& text : texts)
        ++fonts[fontKey(text.font)];
    return int(fonts.size());
}

// Keeps one signed tally per text and font: wanted adds, drawn subtracts, and zero means a match.
// With A, A wanted and A, B drawn, A is left at 1 and B at -1. The map is sorted by text, then
// font key, so A is reported as missing and B is not mentioned.
QString textsDiffer(const QList<DrawnText>& wanted, const QList<DrawnText>& drawn)
{
    std::map<std::pair<QString, QString>, int> count;
    for (const DrawnText& text : wanted)
        ++count[{text.text, fontKey(text.font)}];
    for (const DrawnText& text : drawn)
        --count[{text.text, fontKey(text.font)}];
    for (const auto& [what, left] : count) {
        if (left > 0)
            return QStringLiteral("\"%1\" in %2 missing %3 times").arg(what.first, what.second).arg(left);
        if (left < 0)
            return QStringLiteral("\"%1\" in %2 drawn %3 times more").arg(what.first, what.second).arg(-left);
    }
    return {};
}

QByteArray surveyToJson(const TextSurvey& survey)
{
    QJsonArray texts;
    for (const DrawnText& text : survey.texts)
        texts.append(textToJson(text));
    const QJsonObject root{{QStringLiteral("width"), survey.window.width()},
                           {QStringLiteral("height"), survey.window.height()},
                           {QStringLiteral("fonts"), distinctFonts(survey.texts)},
                           {QStringLiteral("texts"), texts}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Input that is not a JSON object leaves survey untouched; otherwise it is overwritten before the
// final check, so its content counts only when the result is true. For {} the size is 0 by 0,
// which QSize still calls valid, and the empty text list is what rejects it.
bool surveyFromJson(const QByteArray& json, TextSurvey& survey)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return false;
    const QJsonObject root = document.object();
    survey.window = QSize(root.value(QStringLiteral("width")).toInt(), root.value(QStringLiteral("height")).toInt());
    survey.texts.clear();
    for (const QJsonValue value : root.value(QStringLiteral("texts")).toArray()) {
        const QJsonObject text = value.toObject();
        survey.texts.append(DrawnText{text.value(QStringLiteral("text")).toString(),
                                      fontFromKey(text.value(QStringLiteral("font")).toString()),
                                      QPointF(text.value(QStringLiteral("x")).toDouble(),
                                              text.value(QStringLiteral("y")).toDouble()),
                                      text.value(QStringLiteral("width")).toDouble()});
    }
    return survey.window.isValid() && !survey.texts.isEmpty();
}

} // namespace velorin::bench
