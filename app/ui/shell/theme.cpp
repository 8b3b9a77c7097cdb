#include "ui/shell/theme.h"

#include "ui/widgets/wheel_guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QPushButton>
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

QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// Fusion with two changes: push buttons take the focus from the keyboard only, like the kit's
// own buttons, so a click leaves no focus ring behind on them; and fields the wheel changes
// change only while focused (wheel_guard.h).
class PlannerStyle final : public QProxyStyle {
public:
    using QProxyStyle::polish;
    using QProxyStyle::QProxyStyle;

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QPushButton*>(widget) && widget->focusPolicy() == Qt::StrongFocus)
            widget->setFocusPolicy(Qt::TabFocus);
        guardWheel(widget);
    }
};

void repolish(QWidget* widget)
{
    // A widget that was never polished gets its style once, now; polishing it twice (here and
    // again when it shows) costs as much as building it.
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

// Rules of the shared widgets (ui/widgets), selected by dynamic properties they set themselves.
QString kitRules()
{
    QString sheet;
    const QString tint = rgba(withAlpha(kPrimary, 20));
    // Filled buttons inside dialogs and rows are as tall as the other buttons.
    sheet += QStringLiteral("QPushButton[compact=\"true\"] { padding: 8px 18px; }\n");
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"][compact=\"true\"] { padding: 9px 19px; }\n");
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"][compact=\"true\"]:focus { padding: 8px 18px; }\n");
    // Drop-downs: no frame around the arrow; the kit's combo box draws its own tinted arrow.
    sheet += QStringLiteral("QComboBox::drop-down { border: none; width: 32px; subcontrol-origin: padding; "
                            "subcontrol-position: center right; }\n");
    sheet += QStringLiteral("QComboBox::down-arrow { image: url(:/velorin/icons/keyboard_arrow_down.svg); "
                            "width: 20px; height: 20px; }\n");
    sheet += QStringLiteral("QComboBox QAbstractItemView { background: %1; border: 1px solid %2; "
                            "selection-background-color: %3; selection-color: %4; outline: none; }\n")
                 .arg(hex(kSurface), hex(kOutlineVariant), hex(kSecondaryContainer), hex(kOnSecondaryContainer));
    // Thin scroll bars without arrows.
    sheet += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                            "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n");
    sheet += QStringLiteral("QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: %1; "
                            "border-radius: 3px; min-height: 32px; min-width: 32px; }\n")
                 .arg(hex(kOutlineVariant));
    sheet += QStringLiteral("QScrollBar::handle:hover { background: %1; }\n").arg(hex(kOutline));
    sheet += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; "
                            "background: none; }\n"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n");
    // Clickable cards show where a click goes.
    sheet += QStringLiteral("QFrame[card=\"true\"][clickable=\"true\"]:hover { border: 1px solid %1; }\n")
                 .arg(hex(kOutlineVariant));
    // Fields whose text does not parse.
    sheet += QStringLiteral("QLineEdit[invalid=\"true\"], QLineEdit[invalid=\"true\"]:focus { border: 1px solid %1; }\n")
                 .arg(hex(kError));
    // Icon-only buttons: round, transparent, tinted on hover and focus.
    sheet += QStringLiteral("QToolButton[iconButton=\"true\"] { background: transparent; "
                            "border: 2px solid transparent; border-radius: 18px; padding: 4px; }\n");
    sheet += QStringLiteral("QToolButton[iconButton=\"true\"]:hover, QToolButton[iconButton=\"true\"]:focus "
                            "{ background: %1; }\n")
                 .arg(tint);
    sheet += QStringLiteral("QToolButton[iconButton=\"true\"]::menu-indicator { image: none; width: 0px; }\n");
    sheet += QStringLiteral("QToolButton[iconButton=\"true\"]:focus { border-color: %1; }\n").arg(hex(kPrimary));
    // Segmented switch: joined outlined segments, the chosen one filled with the secondary container.
    sheet += QStringLiteral("QPushButton[segment] { background: %1; color: %2; border: 1px solid %3; "
                            "border-radius: 0px; padding: 8px 16px; font-weight: 500; }\n")
                 .arg(hex(kSurface), hex(kOnSurface), hex(kOutline));
    sheet += QStringLiteral("QPushButton[segment]:hover { background: %1; }\n").arg(tint);
    sheet += QStringLiteral("QPushButton[segment]:checked { background: %1; color: %2; }\n")
                 .arg(hex(kSecondaryContainer), hex(kOnSecondaryContainer));
    sheet += QStringLiteral("QPushButton[segment]:disabled { color: %1; border-color: %2; background: %3; }\n")
                 .arg(rgba(kDisabledContent), hex(kOutlineVariant), hex(kSurface));
    sheet += QStringLiteral("QPushButton[segment=\"first\"] { border-top-left-radius: 18px; "
                            "border-bottom-left-radius: 18px; border-right: none; }\n");
    sheet += QStringLiteral("QPushButton[segment=\"middle\"] { border-right: none; }\n");
    sheet += QStringLiteral("QPushButton[segment=\"last\"] { border-top-right-radius: 18px; "
                            "border-bottom-right-radius: 18px; }\n");
    sheet += QStringLiteral("QPushButton[segment=\"only\"] { border-radius: 18px; }\n");
    // A focused segment is ringed in the primary colour; its padding gives back what the wider
    // border takes, so the switch keeps its size.
    sheet +=
        QStringLiteral("QPushButton[segment]:focus { border: 2px solid %1; padding: 7px 15px; }\n").arg(hex(kPrimary));
    sheet += QStringLiteral("QPushButton[segment=\"first\"]:focus, QPushButton[segment=\"middle\"]:focus "
                            "{ padding-right: 14px; }\n");
    // Header of a collapsible section.
    sheet += QStringLiteral("QToolButton[sectionHeader=\"true\"] { background: transparent; "
                            "border: 2px solid transparent; border-radius: %1px; padding: 6px 2px; color: %2; "
                            "font-size: %3px; font-weight: 600; text-align: left; }\n")
                 .arg(kCornerRadius)
                 .arg(hex(kOnSurface))
                 .arg(kTitleMedium);
    sheet += QStringLiteral("QToolButton[sectionHeader=\"true\"]:hover, QToolButton[sectionHeader=\"true\"]:focus "
                            "{ background: %1; }\n")
                 .arg(tint);
    sheet += QStringLiteral("QToolButton[sectionHeader=\"true\"]:focus { border-color: %1; }\n").arg(hex(kPrimary));
    // The snack bar.
    sheet += QStringLiteral("QFrame[snackBar=\"true\"] { background: %1; border: none; border-radius: 8px; }\n")
                 .arg(hex(kInverseSurface));
    sheet += QStringLiteral("QFrame[snackBar=\"true\"] QLabel { color: %1; font-size: %2px; }\n")
                 .arg(hex(kInverseOnSurface))
                 .arg(kBodyMedium);
    // Dialogs: the page surface; popups (confirmations, pickers) get a visible edge.
    sheet += QStringLiteral("QDialog { background: %1; }\n").arg(hex(kSurface));
    sheet += QStringLiteral("QDialog[popup=\"true\"] { border: 1px solid %1; }\n").arg(hex(kOutlineVariant));
    // A thin progress line.
    sheet += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
                            "min-height: 4px; }\n")
                 .arg(hex(kSecondaryContainer));
    sheet += QStringLiteral("QProgressBar::chunk { background: %1; border-radius: 2px; }\n").arg(hex(kPrimary));
    // Menus.
    sheet += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px 0px; }\n")
                 .arg(hex(kSurface), hex(kOutlineVariant));
    sheet += QStringLiteral("QMenu::item { padding: 8px 24px 8px 16px; color: %1; }\n").arg(hex(kOnSurface));
    sheet += QStringLiteral("QMenu::item:selected { background: %1; }\n").arg(hex(kSecondaryContainer));
    sheet += QStringLiteral("QMenu::item:disabled { color: %1; }\n").arg(rgba(kDisabledContent));
    // The hour and minute columns of the time picker.
    sheet += QStringLiteral("QListView[pickerColumn=\"true\"] { border: 2px solid transparent; "
                            "border-radius: %1px; }\n")
                 .arg(kCornerRadius);
    sheet += QStringLiteral("QListView[pickerColumn=\"true\"]:focus { border-color: %1; }\n").arg(hex(kPrimary));
    // The entries of a menu dialog (MenuDialog) look like a menu's items.
    sheet += QStringLiteral("QPushButton[menuEntry=\"true\"] { background: transparent; color: %1; border-radius: 0px; "
                            "padding: 8px 24px 8px 16px; text-align: left; font-weight: 400; }\n")
                 .arg(hex(kOnSurface));
    sheet += QStringLiteral("QPushButton[menuEntry=\"true\"]:hover, QPushButton[menuEntry=\"true\"]:focus "
                            "{ background: %1; }\n")
                 .arg(hex(kSecondaryContainer));
    sheet += QStringLiteral("QPushButton[menuEntry=\"true\"]:disabled { background: transparent; color: %1; }\n")
                 .arg(rgba(kDisabledContent));
    // The calendar of the date picker.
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
    return sheet;
}

// Rules of the agenda's many deadline cards and its timeline: here once rather than in a sheet of
// their own, which would make each holder a style scope polishing everything in it again. Last in
// the sheet, so that they win over the kit's rules of the same weight.
QString agendaRules()
{
    QString sheet;
    sheet += QStringLiteral("QFrame[deadline=\"open\"] { background: %1; border-radius: 12px; }\n")
                 .arg(hex(kDeadlineOpen));
    sheet += QStringLiteral("QFrame[deadline=\"cancelled\"] { background: %1; border-radius: 12px; }\n")
                 .arg(hex(kDeadlineCancelled));
    sheet += QStringLiteral("QPushButton[deadlineTitle=\"true\"] { text-align: left; padding-left: 0; }\n");
    sheet += QStringLiteral("QLabel[deadlineOverdue=\"true\"] { color: %1; }\n").arg(hex(kDeadlineOverdue));
    sheet += QStringLiteral("QFrame#timeline-box { border: 1px solid %1; border-radius: 8px; background: %2; }\n")
                 .arg(hex(kTimelineBorder), hex(kSurface));
    return sheet;
}

} // namespace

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

QString styleSheet()
{
    QString sheet;
    // Pages and cards.
    sheet += QStringLiteral("QWidget[page=\"true\"] { background: %1; }\n").arg(hex(kPageBackground));
    sheet += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px; }\n")
                 .arg(hex(kSurface), hex(kDivider));
    sheet += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    sheet += QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; min-height: 1px; max-height: 1px; }\n")
                 .arg(hex(kDivider));

    // Text roles.
    sheet += QStringLiteral("QLabel[textRole=\"headline\"] { font-size: %1px; font-weight: 700; color: %2; }\n")
                 .arg(kHeadlineMedium)
                 .arg(hex(kOnSurface));
    sheet += QStringLiteral("QLabel[textRole=\"title\"] { font-size: %1px; font-weight: 600; color: %2; }\n")
                 .arg(kTitleLarge)
                 .arg(hex(kOnSurface));
    sheet += QStringLiteral("QLabel[textRole=\"body\"] { font-size: %1px; color: %2; }\n")
                 .arg(kBodyLarge)
                 .arg(hex(kOnSurface));
    sheet += QStringLiteral("QLabel[textRole=\"hint\"] { font-size: 13px; color: %1; }\n").arg(hex(kHint));
    sheet += QStringLiteral("QLabel[textRole=\"error\"] { font-size: %1px; color: %2; }\n")
                 .arg(kBodyMedium)
                 .arg(hex(kError));
    sheet += QStringLiteral("QLabel[textRole=\"done\"] { font-size: %1px; color: %2; text-decoration: line-through; }\n")
                 .arg(kBodyLarge)
                 .arg(hex(kHint));
    sheet += QStringLiteral("QLabel[textRole=\"subtitle\"] { font-size: %1px; font-weight: 600; color: %2; }\n")
                 .arg(kTitleMedium)
                 .arg(hex(kOnSurface));

    // Text fields: filled, rounded, a thin line while enabled, the primary colour with focus;
    // a disabled field keeps a faint frame and tint, so it still reads as a field.
    const QString fields = QStringLiteral(
        "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit, QTimeEdit, "
        "QDateTimeEdit");
    sheet += fields
             + QStringLiteral(" { background: %1; border: 1px solid %2; border-radius: %3px; padding: 10px 12px; "
                              "color: %4; selection-background-color: %5; selection-color: %6; }\n")
                   .arg(hex(kFieldFill), hex(kFieldBorder))
                   .arg(kCornerRadius)
                   .arg(hex(kOnSurface), hex(kPrimary), hex(kOnPrimary));
    sheet += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, "
                            "QDoubleSpinBox:focus, QComboBox:focus, QDateEdit:focus, QTimeEdit:focus, "
                            "QDateTimeEdit:focus { border: 1px solid %1; }\n")
                 .arg(hex(kPrimary));
    sheet += QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QSpinBox:disabled, "
                            "QDoubleSpinBox:disabled, QComboBox:disabled, QDateEdit:disabled, QTimeEdit:disabled, "
                            "QDateTimeEdit:disabled { border: 1px solid %1; background: %2; }\n")
                 .arg(hex(kDivider), rgba(withAlpha(kOnSurface, 10)));

    // Buttons: plain ones look tonal; the shared kinds are chosen with setButtonKind.
    // Every button keeps a 2 px transparent border that turns into the focus ring; the paddings
    // are 2 px smaller for it, so sizes stay.
    sheet += QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; "
                            "border-radius: %3px; padding: 8px 16px; font-size: %4px; font-weight: 500; }\n")
                 .arg(hex(kSecondaryContainer), hex(kOnSecondaryContainer))
                 .arg(kCornerRadius)
                 .arg(kBodyMedium);
    sheet += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(hex(kSecondaryContainer.darker(105)));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"] { background: %1; color: %2; padding: 16px 20px; }\n")
                 .arg(hex(kPrimary), hex(kOnPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"]:hover { background: %1; }\n").arg(hex(kPrimary.lighter(112)));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"]:pressed { background: %1; }\n").arg(hex(kPrimary.darker(112)));
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"] { background: transparent; color: %1; "
                            "border: 1px solid %2; padding: 17px 21px; }\n")
                 .arg(hex(kPrimary), hex(kOutline));
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"]:hover { background: %1; }\n")
                 .arg(rgba(withAlpha(kPrimary, 20)));
    sheet += QStringLiteral("QPushButton[kind=\"text\"] { background: transparent; color: %1; padding: 8px 10px; }\n")
                 .arg(hex(kPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"text\"]:hover { background: %1; }\n")
                 .arg(rgba(withAlpha(kPrimary, 20)));
    sheet += QStringLiteral("QPushButton:disabled, QPushButton[kind=\"filled\"]:disabled { background: %1; color: %2; "
                            "border-color: transparent; }\n")
                 .arg(rgba(withAlpha(kOnSurface, 30)), rgba(kDisabledContent));
    sheet += QStringLiteral("QPushButton[kind=\"danger\"] { background: %1; color: %2; }\n")
                 .arg(hex(kError), hex(kOnPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"danger\"]:hover { background: %1; }\n").arg(hex(kError.lighter(112)));
    sheet += QStringLiteral("QPushButton[kind=\"danger\"]:disabled { background: %1; color: %2; }\n")
                 .arg(rgba(withAlpha(kOnSurface, 30)), rgba(kDisabledContent));
    sheet += QStringLiteral("QPushButton[kind=\"text\"]:disabled { background: transparent; }\n");
    // Focus: the sidebar's 2 px ring in the primary colour; on the filled kinds a light ring
    // inside their edge, which the primary colour would not show.
    sheet += QStringLiteral("QPushButton:focus { outline: none; border-color: %1; }\n").arg(hex(kPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"]:focus { border: 2px solid %1; padding: 16px 20px; }\n")
                 .arg(hex(kPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"]:focus { border-color: %1; }\n").arg(hex(kPrimaryContainer));
    sheet += QStringLiteral("QPushButton[kind=\"danger\"]:focus { border-color: %1; }\n").arg(hex(kErrorContainer));
    sheet += kitRules();
    sheet += agendaRules();
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 6px 8px; }\n")
                 .arg(hex(kOnSurface), hex(kSurface));
    return scaledSheet(sheet);
}

void apply(QApplication& application)
{
    currentScale = textScaleFor(desktopFont());
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new PlannerStyle(fusion));
    QApplication::setPalette(palette());
    QApplication::setFont(font());
    application.setStyleSheet(styleSheet());
    installTranslations(application);
}

namespace {

// The style sheet's names of the kinds and roles. Switches without a default: a member added to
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
