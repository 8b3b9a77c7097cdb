#include "ui/widgets/icons.h"

#include "ui/look/theme.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace velorin::icons {

namespace {

// The SVG text of an icon, read once.
QByteArray svgData(const QString& name)
{
    static QHash<QString, QByteArray> cache;
    auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    QFile file(path(name));
    QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    cache.insert(name, data);
    return data;
}

// The same SVG filled with one colour: the symbols draw their paths with the inherited fill.
QByteArray tinted(const QByteArray& svg, const QColor& colour)
{
    QByteArray result = svg;
    const QByteArray fill = "<svg fill=\"" + colour.name(QColor::HexRgb).toLatin1() + "\" fill-opacity=\""
                            + QByteArray::number(colour.alphaF(), 'f', 3) + "\" ";
    result.replace("<svg ", fill);
    return result;
}

QPixmap render(const QByteArray& svg, QSize pixels)
{
    QPixmap pixmap(pixels);
    // Styles sometimes ask for an icon of no size; there is nothing to paint on then.
    if (pixmap.isNull())
        return pixmap;
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return pixmap;
}

// One drawing per symbol, colour and pixel size for the whole program: every card of a list
// shows the same few symbols, and parsing and drawing an SVG costs more than the card itself.
QPixmap cachedRender(const QString& name, const QColor& colour, QSize pixels)
{
    const QString key = QStringLiteral("velorin-icon:%1:%2:%3x%4")
                            .arg(name, colour.name(QColor::HexArgb))
                            .arg(pixels.width())
                            .arg(pixels.height());
    QPixmap drawn;
    if (QPixmapCache::find(key, &drawn))
        return drawn;
    drawn = render(tinted(svgData(name), colour), pixels);
    QPixmapCache::insert(key, drawn);
    return drawn;
}

// Draws the symbol at whatever pixel size Qt asks for (size × device pixel ratio), in the
// normal colour or the disabled one.
class TintedSvgEngine final : public QIconEngine {
public:
    TintedSvgEngine(QString name, QColor normal) : name_(std::move(name)), normal_(normal) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        return cachedRender(name_, mode == QIcon::Disabled ? theme::kDisabledContent : normal_, size);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override { return new TintedSvgEngine(name_, normal_); }

    QString key() const override { return QStringLiteral("velorin-tinted-svg"); }

private:
    QString name_;
    QColor normal_;
};

} // namespace

QString path(const QString& name) { return QStringLiteral(":/velorin/icons/") + name + QStringLiteral(".svg"); }

bool exists(const QString& name) { return !name.isEmpty() && QFile::exists(path(name)); }

QStringList names()
{
    QStringList result;
    const QStringList files = QDir(QStringLiteral(":/velorin/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files);
    for (const QString& file : files)
        result.append(file.chopped(4));
    return result;
}

QIcon icon(const QString& name, const QColor& colour)
{
    if (svgData(name).isEmpty())
        return QIcon();
    return QIcon(new TintedSvgEngine(name, colour));
}

QPixmap pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap drawn;
    if (svgData(name).isEmpty()) {
        drawn = QPixmap(pixels, pixels);
        drawn.fill(Qt::transparent);
    } else {
        drawn = cachedRender(name, colour, QSize(pixels, pixels));
    }
    drawn.setDevicePixelRatio(devicePixelRatio);
    return drawn;
}

} // namespace velorin::icons
