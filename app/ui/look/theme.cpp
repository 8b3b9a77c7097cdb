#include "ui/look/theme.h"

#include "ui/look/looks.h"
#include "ui/look/planner_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>

namespace velorin::theme {

namespace {

double currentScale = 1.0;

// The shared fonts of one font setting. Entries are never removed, so references handed out stay
// valid; a change of the setting makes each entry again in place. A weight of 0 keeps the
// weight of the font it is laid over.
struct FontKey {
    int pixels;
    int weight;
    bool struckOut;
    auto operator<=>(const FontKey&) const = default;
};

struct SharedFonts {
    std::map<FontKey, QFont> sized;
    std::map<int, QFont> roles;
    // The weights of the upright faces of the family the planner's text is drawn in, read when a
    // font is first made at a font setting.
    std::optional<QList<int>> faces;
};

SharedFonts& sharedFonts()
{
    static SharedFonts fonts;
    return fonts;
}

void remakeFonts();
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

// Applies the theme again when the desktop's text size changes while the program runs: the
// platform tells every window of a changed theme (its font among it), and the application font the
// theme set does not follow by itself.
class DesktopFontWatch final : public QObject {
public:
    explicit DesktopFontWatch(QApplication& application) : QObject(&application), application_(application)
    {
        application.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ThemeChange && watched->isWindowType() && !pending_) {
            // Once for all the windows told, after the platform has finished telling them.
            pending_ = true;
            QTimer::singleShot(0, this, [this] {
                pending_ = false;
                if (textScaleFor(desktopFont()) != currentScale)
                    apply(application_);
            });
        }
        return false;
    }

private:
    QApplication& application_;
    bool pending_ = false;
};

} // namespace

void themeCalendar(QCalendarWidget* calendar)
{
    // Qt fills the navigation bar in the highlight colour and writes its buttons in the highlighted
    // text colour: on the calendar both are the surface's, and its day view keeps the primary
    // colour for the chosen day. Its buttons themselves are drawn by the planner's style.
    QPalette surface = calendar->palette();
    surface.setColor(QPalette::Highlight, kSurface);
    surface.setColor(QPalette::HighlightedText, kOnSurface);
    calendar->setPalette(surface);
    if (auto* view = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"))) {
        QPalette days = view->palette();
        days.setColor(QPalette::Highlight, kPrimary);
        days.setColor(QPalette::HighlightedText, kOnPrimary);
        view->setPalette(days);
    }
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

namespace {

// Ended when the worker has read the font list. The application waits for it as it begins to close:
// the list needs the application's platform, which is gone before the thread pool is waited for.
QSemaphore& fontListRead()
{
    static QSemaphore read;
    return read;
}

void waitForFontList()
{
    fontListRead().acquire();
    fontListRead().release();
}

void readFontListAhead()
{
    qAddPostRoutine(&waitForFontList);
    QThreadPool::globalInstance()->start([] {
        (void)QFontDatabase::families();
        // A font of its own: the application's is set on the window's thread meanwhile.
        QFont planner(fontFamilies());
        planner.setPixelSize(kBodyMedium);
        (void)QFontMetrics(planner).horizontalAdvance(QStringLiteral("今日 Velorin"));
        fontListRead().release();
    });
}

} // namespace

// Later calls come from the program's own desktop font watch, when the platform says the theme
// changed and the desktop's text size with it, and from tests.
void apply(QApplication& application)
{
    currentScale = textScaleFor(desktopFont());
    // The desktop's font list is read once, under Qt's font lock: on a worker, it is read while the
    // window and the space open, and the first font a page asks for waits for it only if it is not
    // done yet. Painting text off the window's thread is supported, so the list may be read there.
    // A line of Chinese and Latin measured in the planner's font there also makes the fallback
    // families of those scripts, which Qt keeps for every thread.
    static bool fontListAsked = false;
    if (!fontListAsked) {
        fontListAsked = true;
        readFontListAhead();
    }
    // Before the style polishes the widgets again, so that they meet the new setting's fonts.
    remakeFonts();
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new PlannerStyle(fusion));
    QApplication::setPalette(palette());
    QApplication::setFont(font());
    installTranslations(application);
    static QPointer<DesktopFontWatch> watch;
    if (!watch)
        watch = new DesktopFontWatch(application);
}

namespace looks {

// Switches without a default: a member added to an enum and missing here stops the build. Values
// past the last member answer nullptr, which ends kindNamed's walk over the members.
const char* nameOf(ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::Filled: return "filled";
    case ButtonKind::Outlined: return "outlined";
    case ButtonKind::Text: return "text";
    case ButtonKind::Tonal: return "tonal";
    case ButtonKind::Danger: return "danger";
    case ButtonKind::DangerText: return "danger-text";
    case ButtonKind::Entry: return "entry";
    case ButtonKind::MenuEntry: return "menu-entry";
    }
    return nullptr;
}

const char* nameOf(PanelKind kind)
{
    switch (kind) {
    case PanelKind::Page: return "page";
    case PanelKind::Card: return "card";
    case PanelKind::ChosenCard: return "chosen-card";
    case PanelKind::Tile: return "tile";
    case PanelKind::DeadlineOpen: return "deadline-open";
    case PanelKind::DeadlineCancelled: return "deadline-cancelled";
    case PanelKind::Timeline: return "timeline";
    case PanelKind::SnackBar: return "snack-bar";
    case PanelKind::Divider: return "divider";
    case PanelKind::Popup: return "popup";
    }
    return nullptr;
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
    case TextRole::Warning: return "warning";
    case TextRole::Accent: return "accent";
    case TextRole::Caption: return "caption";
    case TextRole::PlanWarning: return "plan-warning";
    }
    return nullptr;
}

const char* nameOf(SegmentPlace place)
{
    switch (place) {
    case SegmentPlace::First: return "first";
    case SegmentPlace::Middle: return "middle";
    case SegmentPlace::Last: return "last";
    case SegmentPlace::Only: return "only";
    }
    return nullptr;
}

RoleLook roleLook(TextRole role)
{
    switch (role) {
    case TextRole::Headline: return {kHeadlineMedium, QFont::Bold, kOnSurface};
    case TextRole::Title: return {kTitleLarge, QFont::DemiBold, kOnSurface};
    case TextRole::Subtitle: return {kTitleMedium, QFont::DemiBold, kOnSurface};
    case TextRole::Body: return {kBodyLarge, QFont::Normal, kOnSurface};
    case TextRole::Hint: return {13, QFont::Normal, kHint};
    case TextRole::Caption: return {12, QFont::Normal, kHint};
    case TextRole::Error: return {kBodyMedium, QFont::Normal, kError};
    case TextRole::Warning: return {kBodyLarge, QFont::Normal, kWarning};
    case TextRole::PlanWarning: return {kBodyLarge, QFont::Normal, kPlanWarning};
    case TextRole::Accent: return {kBodyLarge, QFont::Normal, kPrimary};
    case TextRole::Done: return {kBodyLarge, QFont::Normal, kHint, true};
    }
    return {kBodyLarge, QFont::Normal, kOnSurface};
}

QFont::Weight labelWeight(const QObject* label, TextRole role)
{
    bool given = false;
    const int weight = label->property("textWeight").toInt(&given);
    return given && weight > 0 ? QFont::Weight(weight) : roleLook(role).weight;
}

} // namespace looks

void setButtonKind(QAbstractButton* button, ButtonKind kind)
{
    button->setProperty("kind", QString::fromLatin1(looks::nameOf(kind)));
    button->setCursor(Qt::PointingHandCursor);
    repolish(button);
}

namespace {

// The size, weight and strike-out of each role, from the role's look (as the planner's style sets
// them on the labels).
FontKey roleKey(TextRole role)
{
    const looks::RoleLook look = looks::roleLook(role);
    return {look.pixels, int(look.weight), look.struckOut};
}

// The first of the planner's families the machine has (Qt draws with it), and its upright faces.
QList<int> familyFaces()
{
    // Looked up by name in the font list, as Qt picks the family it draws with: hasFamily would
    // have fontconfig resolve each name as an alias first, a substitution over all its rules.
    const QStringList known = QFontDatabase::families();
    for (const QString& family : fontFamilies()) {
        if (!known.contains(family, Qt::CaseInsensitive))
            continue;
        QList<int> weights;
        for (const QString& style : QFontDatabase::styles(family)) {
            if (!QFontDatabase::italic(family, style))
                weights.append(QFontDatabase::weight(family, style));
        }
        return weights;
    }
    return {};
}

QFont makeFont(const FontKey& key)
{
    QFont made = font();
    made.setPixelSize(scaled(key.pixels));
    if (key.weight > 0)
        made.setWeight(drawnWeight(QFont::Weight(key.weight)));
    made.setStrikeOut(key.struckOut);
    return made;
}

void remakeFonts()
{
    SharedFonts& fonts = sharedFonts();
    fonts.faces.reset();
    for (auto& [key, made] : fonts.sized)
        made = makeFont(key);
    for (auto& [index, made] : fonts.roles)
        made = makeFont(roleKey(TextRole(index)));
}

} // namespace

const QFont& roleFont(TextRole role)
{
    SharedFonts& fonts = sharedFonts();
    auto found = fonts.roles.find(int(role));
    if (found == fonts.roles.end())
        found = fonts.roles.emplace(int(role), makeFont(roleKey(role))).first;
    return found->second;
}

namespace {

const QFont& sharedFont(const FontKey& key)
{
    SharedFonts& fonts = sharedFonts();
    auto found = fonts.sized.find(key);
    if (found == fonts.sized.end())
        found = fonts.sized.emplace(key, makeFont(key)).first;
    return found->second;
}

} // namespace

const QFont& sizedFont(int pixels, QFont::Weight weight) { return sharedFont({pixels, int(weight), false}); }

void setPanelKind(QWidget* widget, PanelKind kind)
{
    widget->setProperty("panel", QString::fromLatin1(looks::nameOf(kind)));
    widget->setAttribute(Qt::WA_StyledBackground);
    // A frame not polished yet takes its look when it is polished on showing: a scroll area's
    // page is made see-through only then, after the area has set it to fill itself.
    if (widget->testAttribute(Qt::WA_WState_Polished))
        repolish(widget);
}

void setTextRole(QLabel* label, TextRole role, std::optional<QFont::Weight> weight)
{
    // Screens set the role of a message line at every rebuild: the same look again changes nothing.
    const QString name = QString::fromLatin1(looks::nameOf(role));
    const QVariant givenWeight = weight ? QVariant(int(*weight)) : QVariant();
    if (label->property("textRole").toString() == name && label->property("textWeight") == givenWeight
        && label->testAttribute(Qt::WA_WState_Polished))
        return;
    label->setProperty("textRole", name);
    label->setProperty("textWeight", givenWeight);
    // The role's size, weight and strike-out over what the label's code asked for, as the style's
    // polish sets them, so that the polish finds the font already right. The three are marked as
    // the label's own, so that a parent's font does not take their place.
    FontKey key = roleKey(role);
    if (weight)
        key.weight = int(*weight);
    QFont wanted = weight ? sharedFont(key) : roleFont(role);
    wanted.setResolveMask(QFont::SizeResolved | QFont::StrikeOutResolved | QFont::WeightResolved);
    wanted = wanted.resolve(label->font());
    if (wanted != label->font() || (label->font().resolveMask() & wanted.resolveMask()) != wanted.resolveMask())
        label->setFont(wanted);
    repolish(label);
}

QFont::Weight drawnWeight(QFont::Weight wanted, const QList<int>& faces)
{
    int nearest = -1;
    int distance = std::numeric_limits<int>::max();
    bool tied = false;
    for (const int face : faces) {
        const int apart = std::abs(face - int(wanted));
        if (apart < distance) {
            nearest = face;
            distance = apart;
            tied = false;
        } else if (apart == distance && face != nearest) {
            tied = true;
        }
    }
    // Qt emboldens a face lighter than bold for a weight of bold or more: asking for the face's
    // own weight would lose that.
    if (nearest < 0 || tied || (wanted >= QFont::Bold && nearest < QFont::Bold))
        return wanted;
    return QFont::Weight(nearest);
}

QFont::Weight drawnWeight(QFont::Weight wanted)
{
    SharedFonts& fonts = sharedFonts();
    if (!fonts.faces)
        fonts.faces = familyFaces();
    return drawnWeight(wanted, *fonts.faces);
}

QColor roleColour(TextRole role) { return looks::roleLook(role).colour; }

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
    setPanelKind(line, PanelKind::Divider);
    line->setFixedHeight(scaled(1));
    return line;
}

} // namespace velorin::theme
