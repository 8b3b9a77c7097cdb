#include "ui/shell/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace velorin::theme {

namespace {

QString hex(const QColor& colour) { return colour.name(QColor::HexRgb); }

QString rgba(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

void repolish(QWidget* widget)
{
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

QStringList fontFamilies()
{
    return {QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC")};
}

QFont font()
{
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPixelSize(kBodyMedium);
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

    // Text fields: filled, rounded, a thin line while enabled, the primary colour with focus.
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
                            "QDateTimeEdit:disabled { border: 1px solid transparent; }\n");

    // Buttons: plain ones look tonal; the shared kinds are chosen with setButtonKind.
    sheet += QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px; "
                            "padding: 10px 18px; font-size: %4px; font-weight: 500; }\n")
                 .arg(hex(kSecondaryContainer), hex(kOnSecondaryContainer))
                 .arg(kCornerRadius)
                 .arg(kBodyMedium);
    sheet += QStringLiteral("QPushButton:hover { background: %1; }\n").arg(hex(kSecondaryContainer.darker(105)));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"] { background: %1; color: %2; padding: 18px 22px; }\n")
                 .arg(hex(kPrimary), hex(kOnPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"]:hover { background: %1; }\n").arg(hex(kPrimary.lighter(112)));
    sheet += QStringLiteral("QPushButton[kind=\"filled\"]:pressed { background: %1; }\n").arg(hex(kPrimary.darker(112)));
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"] { background: transparent; color: %1; "
                            "border: 1px solid %2; padding: 17px 21px; }\n")
                 .arg(hex(kPrimary), hex(kOutline));
    sheet += QStringLiteral("QPushButton[kind=\"outlined\"]:hover { background: %1; }\n")
                 .arg(rgba(QColor(kPrimary.red(), kPrimary.green(), kPrimary.blue(), 20)));
    sheet += QStringLiteral("QPushButton[kind=\"text\"] { background: transparent; color: %1; padding: 10px 12px; }\n")
                 .arg(hex(kPrimary));
    sheet += QStringLiteral("QPushButton[kind=\"text\"]:hover { background: %1; }\n")
                 .arg(rgba(QColor(kPrimary.red(), kPrimary.green(), kPrimary.blue(), 20)));
    sheet += QStringLiteral("QPushButton:disabled, QPushButton[kind=\"filled\"]:disabled { background: %1; color: %2; "
                            "border-color: transparent; }\n")
                 .arg(rgba(QColor(kOnSurface.red(), kOnSurface.green(), kOnSurface.blue(), 30)),
                      rgba(QColor(kOnSurface.red(), kOnSurface.green(), kOnSurface.blue(), 97)));
    sheet += QStringLiteral("QPushButton[kind=\"text\"]:disabled { background: transparent; }\n");
    sheet += QStringLiteral("QPushButton:focus { outline: none; }\n");
    sheet += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 6px 8px; }\n")
                 .arg(hex(kOnSurface), hex(kSurface));
    return sheet;
}

void apply(QApplication& application)
{
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(palette());
    QApplication::setFont(font());
    application.setStyleSheet(styleSheet());
    installTranslations(application);
}

void setButtonKind(QAbstractButton* button, ButtonKind kind)
{
    static const char* const names[] = {"filled", "outlined", "text", "tonal"};
    button->setProperty("kind", QString::fromLatin1(names[static_cast<int>(kind)]));
    button->setCursor(Qt::PointingHandCursor);
    repolish(button);
}

void setTextRole(QLabel* label, TextRole role)
{
    static const char* const names[] = {"headline", "title", "body", "hint", "error"};
    label->setProperty("textRole", QString::fromLatin1(names[static_cast<int>(role)]));
    repolish(label);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setProperty("divider", true);
    line->setFixedHeight(1);
    return line;
}

} // namespace velorin::theme
