#include "ui/look/theme.h"

#include "ui/look/planner_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

#include <algorithm>

namespace velorin::theme {

namespace {

double currentScale = 1.0;
std::optional<QFont>& desktopFontForTesting()
{
    static std::optional<QFont> font;
    return font;
}

// The platform theme's font (the desktop's setting): unlike the application font, which apply()
// replaces, it stays what the desktop gave.
QFont desktopFont()
{
    if (desktopFontForTesting())
        return *desktopFontForTesting();
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

// Declarations whose px figures are line widths: kept whatever the text size.
bool keepsWidth(QStringView property)
{
    return property == u"border" || property == u"border-top" || property == u"border-right"
           || property == u"border-bottom" || property == u"border-left" || property == u"border-width"
           || property == u"outline" || (property.startsWith(u"border") && property.endsWith(u"-width"));
}

QString hex(const QColor& colour) { return colour.name(QColor::HexRgb); }

void repolish(QWidget* widget)
{
    // A widget that was never polished gets its style once, now, rather than twice (here and
    // again when it shows).
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->ensurePolished();
        return;
    }
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// Qt's own texts (dialog buttons, context menus, file dialogs) in Simplified Chinese, once per
// program.
void installTranslations(QApplication& application)
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase", "qt"}) {
        auto* translator = new QTranslator(&application);
        if (translator->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder))
            QApplication::installTranslator(translator);
        else
            delete translator;
    }
}

} // namespace

QString calendarSheet()
{
    QString sheet;
    sheet += QStringLiteral("QCalendarWidget QWidget#qt_calendar_navigationbar { background: %1; }\n")
                 .arg(hex(kSurface));
    sheet += QStringLiteral("QCalendarWidget QToolButton { color: %1; background: transparent; border: none; "
                            "padding: 6px; font-weight: 600; }\n")
                 .arg(hex(kOnSurface));
    // The month's drop-down arrow beside the month name, centred on it (not below and right).
    sheet += QStringLiteral("QCalendarWidget QToolButton#qt_calendar_monthbutton { padding-right: 20px; }\n"
                            "QCalendarWidget QToolButton#qt_calendar_monthbutton::menu-indicator { "
                            "subcontrol-origin: padding; subcontrol-position: right center; right: 4px; }\n");
    sheet += QStringLiteral("QCalendarWidget QAbstractItemView { selection-background-color: %1; "
                            "selection-color: %2; }\n")
                 .arg(hex(kPrimary), hex(kOnPrimary));
    return scaledSheet(sheet);
}

double textScaleFor(const QFont& desktop)
{
    double points = desktop.pointSizeF();
    // A font set in pixels: at the logical 96 dpi of Qt's scaling, 4 px are 3 pt.
    if (points <= 0 && desktop.pixelSize() > 0)
        points = desktop.pixelSize() * 0.75;
    if (points <= 0)
        return 1.0;
    return std::clamp(points, kSmallestPointSize, kLargestPointSize) / kReferencePointSize;
}

double textScale() { return currentScale; }

int scaled(int pixels)
{
    if (currentScale == 1.0)
        return pixels;
    return std::max(pixels > 0 ? 1 : 0, qRound(pixels * currentScale));
}

double scaled(double pixels) { return pixels * currentScale; }

QString scaledSheet(const QString& sheet)
{
    if (currentScale == 1.0)
        return sheet;
    static const QRegularExpression declaration(QStringLiteral("([a-z-]+)\\s*:\\s*([^;{}]*)"));
    static const QRegularExpression length(QStringLiteral("(\\d+(?:\\.\\d+)?)px"));
    QString result;
    result.reserve(sheet.size());
    qsizetype done = 0;
    for (auto it = declaration.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString value = match.captured(2);
        if (keepsWidth(match.capturedView(1)) || !value.contains(QStringLiteral("px")))
            continue;
        QString changed;
        qsizetype from = 0;
        for (auto lengths = length.globalMatch(value); lengths.hasNext();) {
            const QRegularExpressionMatch figure = lengths.next();
            changed += value.mid(from, figure.capturedStart() - from);
            changed += QString::number(scaled(qRound(figure.captured(1).toDouble()))) + QStringLiteral("px");
            from = figure.capturedEnd();
        }
        changed += value.mid(from);
        result += sheet.mid(done, match.capturedStart(2) - done);
        result += changed;
        done = match.capturedEnd(2);
    }
    result += sheet.mid(done);
    return result;
}

void setDesktopFontForTesting(std::optional<QFont> font) { desktopFontForTesting() = std::move(font); }

QStringList fontFamilies()
{
    return {QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")};
}

QFont font()
{
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPixelSize(scaled(kBodyMedium));
    return font;
}

QPalette palette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, kPageBackground);
    palette.setColor(QPalette::WindowText, kOnSurface);
    palette.setColor(QPalette::Base, kSurface);
    palette.setColor(QPalette::AlternateBase, kPageBackground);
    palette.setColor(QPalette::Text, kOnSurface);
    palette.setColor(QPalette::PlaceholderText, kOnSurfaceVariant);
    palette.setColor(QPalette::Button, kSurface);
    palette.setColor(QPalette::ButtonText, kPrimary);
    palette.setColor(QPalette::Highlight, kPrimary);
    palette.setColor(QPalette::HighlightedText, kOnPrimary);
    palette.setColor(QPalette::Link, kPrimary);
    palette.setColor(QPalette::LinkVisited, kPrimary);
    palette.setColor(QPalette::ToolTipBase, kOnSurface);
    palette.setColor(QPalette::ToolTipText, kSurface);
    palette.setColor(QPalette::BrightText, kError);
    palette.setColor(QPalette::Light, kSurface);
    palette.setColor(QPalette::Midlight, kFieldBorder);
    palette.setColor(QPalette::Mid, kOutlineVariant);
    palette.setColor(QPalette::Dark, kOutline);
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 60));
    const QColor disabledText(kOnSurface.red(), kOnSurface.green(), kOnSurface.blue(), 97);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

void apply(QApplication& application)
{
    currentScale = textScaleFor(desktopFont());
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new PlannerStyle(fusion));
    QApplication::setPalette(palette());
    QApplication::setFont(font());
    installTranslations(application);
}

namespace {

// The names of the kinds and roles the planner's style reads. Switches without a default: a member added to
// either enum and missing here stops the build.
const char* nameOf(ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::Filled: return "filled";
    case ButtonKind::Outlined: return "outlined";
    case ButtonKind::Text: return "text";
    case ButtonKind::Tonal: return "tonal";
    case ButtonKind::Danger: return "danger";
    }
    return "filled";
}

const char* nameOf(TextRole role)
{
    switch (role) {
    case TextRole::Headline: return "headline";
    case TextRole::Title: return "title";
    case TextRole::Body: return "body";
    case TextRole::Hint: return "hint";
    case TextRole::Error: return "error";
    case TextRole::Subtitle: return "subtitle";
    case TextRole::Done: return "done";
    }
    return "body";
}

} // namespace

void setButtonKind(QAbstractButton* button, ButtonKind kind)
{
    button->setProperty("kind", QString::fromLatin1(nameOf(kind)));
    button->setCursor(Qt::PointingHandCursor);
    repolish(button);
}

void setTextRole(QLabel* label, TextRole role)
{
    label->setProperty("textRole", QString::fromLatin1(nameOf(role)));
    repolish(label);
}

void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    if (widget->palette().color(role) == colour)
        return;
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace velorin::theme
