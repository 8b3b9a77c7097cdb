#include "ui/widgets/icons.h"

#include "ui/shell/theme.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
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

// Draws the symbol at whatever pixel size Qt asks for (size × device pixel ratio), in the
// normal colour or the disabled one.
class TintedSvgEngine final : public QIconEngine {
public:
    TintedSvgEngine(QByteArray normal, QByteArray disabled) : normal_(std::move(normal)), disabled_(std::move(disabled))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const QByteArray& svg = mode == QIcon::Disabled ? disabled_ : normal_;
        const QString key = QStringLiteral("%1-%2x%3").arg(mode == QIcon::Disabled).arg(size.width()).arg(size.height());
        auto found = cache_.constFind(key);
        if (found != cache_.constEnd())
            return *found;
        QPixmap drawn = render(svg, size);
        cache_.insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override { return new TintedSvgEngine(normal_, disabled_); }

    QString key() const override { return QStringLiteral("velorin-tinted-svg"); }

private:
    QByteArray normal_;
    QByteArray disabled_;
    QHash<QString, QPixmap> cache_;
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
    const QByteArray svg = svgData(name);
    if (svg.isEmpty())
        return QIcon();
    return QIcon(new TintedSvgEngine(tinted(svg, colour), tinted(svg, theme::kDisabledContent)));
}

QPixmap pixmap(const QString& name, int size, const QColor& colour, qreal devicePixelRatio)
{
    const QByteArray svg = svgData(name);
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap drawn = svg.isEmpty() ? QPixmap(pixels, pixels) : render(tinted(svg, colour), QSize(pixels, pixels));
    if (svg.isEmpty())
        drawn.fill(Qt::transparent);
    drawn.setDevicePixelRatio(devicePixelRatio);
    return drawn;
}

} // namespace velorin::icons
