#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <optional>

class QAbstractButton;
class QApplication;
class QCalendarWidget;
class QFrame;
class QLabel;
class QWidget;

namespace velorin::theme {

// The colour scheme of the root view: a light scheme from the seed colour FF28785D with primary
// set to the seed and surface to white.
inline const QColor kPrimary{0x28, 0x78, 0x5D};
inline const QColor kOnPrimary{0xFF, 0xFF, 0xFF};
inline const QColor kPrimaryContainer{0xB0, 0xF0, 0xD3};
inline const QColor kOnPrimaryContainer{0x00, 0x21, 0x15};
inline const QColor kSecondary{0x4C, 0x63, 0x58};
inline const QColor kSecondaryContainer{0xCE, 0xE9, 0xDA};
inline const QColor kOnSecondaryContainer{0x09, 0x20, 0x17};
inline const QColor kSurface{0xFF, 0xFF, 0xFF};
inline const QColor kOnSurface{0x19, 0x1C, 0x1A};
inline const QColor kOnSurfaceVariant{0x40, 0x49, 0x44};
inline const QColor kOutline{0x70, 0x79, 0x74};
inline const QColor kOutlineVariant{0xBF, 0xC9, 0xC2};
inline const QColor kError{0xBA, 0x1A, 0x1A};
inline const QColor kErrorContainer{0xFF, 0xDA, 0xD6};
// Settings of the root view.
inline const QColor kPageBackground{0xF7, 0xF9, 0xF6};
inline const QColor kFieldFill{0xF7, 0xF9, 0xF6};
inline const QColor kFieldBorder{0xE0, 0xE7, 0xE1};
inline const QColor kDivider{0xE4, 0xEA, 0xE4};
inline const QColor kHint{0x64, 0x77, 0x6E};
// The barrier of the busy layer (ARGB CCF7F9F6).
inline const QColor kBusyBarrier{0xF7, 0xF9, 0xF6, 0xCC};
// The snack bar: inverse surface of the scheme.
inline const QColor kInverseSurface{0x2E, 0x31, 0x2F};
inline const QColor kInverseOnSurface{0xEF, 0xF1, 0xED};
// Web links inside plain text.
inline const QColor kLink{0x25, 0x63, 0xA6};
// Kind colours of task cards (opaque RGB): badges, time line, due line, completion icon.
inline const QColor kBadgeCategoryBackground{0xEE, 0xF3, 0xED};
inline const QColor kBadgeCategoryText{0x65, 0x7D, 0x63};
inline const QColor kBadgeReviewBackground{0xEB, 0xEE, 0xF8};
inline const QColor kBadgeReviewText{0x6B, 0x72, 0xA4};
inline const QColor kBadgeCancelledBackground{0xF1, 0xF1, 0xF1};
inline const QColor kBadgeCancelledText{0x74, 0x81, 0x7B};
inline const QColor kBadgeDoingBackground{0xEB, 0xEE, 0xF8};
inline const QColor kBadgeDoingText{0x6B, 0x72, 0xA4};
inline const QColor kTaskTime{0x65, 0x7D, 0x63};
inline const QColor kDueOverdue{0xB4, 0x68, 0x42};
// The shared warning colour, a reddish brown: warnings that do not stop the work (overlaps, an
// exam outside its semester, imports' remarks, an overdue deadline).
inline const QColor kWarning{0xAA, 0x55, 0x33};
// The schedule plan's confirmation draws its warnings in a brown of its own, darker than the
// shared one.
inline const QColor kPlanWarning{0x9C, 0x57, 0x2C};
inline const QColor kDueNormal{0x87, 0x92, 0x89};
inline const QColor kTaskDone{0x28, 0x78, 0x5D};
inline const QColor kTaskOpen{0xAA, 0xB7, 0xAC};
// The agenda: deadline cards (open, cancelled), the timeline's frame.
inline const QColor kDeadlineOpen{0xF1, 0xF6, 0xED};
inline const QColor kDeadlineCancelled{0xF1, 0xF1, 0xF1};
inline const QColor kTimelineBorder{0xD6, 0xE4, 0xDC};
// The timeline's and agenda's own: muted labels, period bands and blocks with their edges, hour
// and half-hour lines, inactive entries, the kinds of entries, today's and other days' headers.
inline const QColor kTimelineMuted{0x62, 0x77, 0x6D};
inline const QColor kPeriodBand{0xF3, 0xF8, 0xF5};
inline const QColor kPeriodEdge{0xD8, 0xE7, 0xDE};
inline const QColor kHourLine{0xDB, 0xE4, 0xDF};
inline const QColor kHalfHourLine{0xED, 0xF1, 0xEE};
inline const QColor kPeriodBlock{0xEA, 0xF3, 0xEE};
inline const QColor kPeriodBlockEdge{0x8F, 0xB6, 0xA3};
inline const QColor kTimelineInactive{0x8A, 0x91, 0x8C};
inline const QColor kEntryExam{0xAA, 0x76, 0x25};
inline const QColor kEntryPersonal{0x6B, 0x63, 0xA0};
inline const QColor kEntryTask{0x31, 0x7D, 0x68};
inline const QColor kTodayHeader{0xE5, 0xF2, 0xEA};
inline const QColor kOtherDayHeader{0xF8, 0xFA, 0xF8};
// A timetable preview's tile of a course left out.
inline const QColor kInactiveTile{0xEE, 0xEE, 0xEE};
// Course pages: quotes, a missing attachment's box, and the alert kinds not in the scheme.
inline const QColor kQuoteBackground{0xEA, 0xF1, 0xE6};
inline const QColor kMissingBackground{0xF0, 0xF4, 0xEF};
inline const QColor kAlertImportant{0x6B, 0x4F, 0xA8};
inline const QColor kAlertWarning{0x9A, 0x67, 0x00};

// A colour at the given opacity (0..255), for disabled and hover tints of the scheme.
inline QColor withAlpha(const QColor& colour, int alpha)
{
    return QColor(colour.red(), colour.green(), colour.blue(), alpha);
}
// Text and icons of disabled controls (on-surface at 38 %).
inline const QColor kDisabledContent{0x19, 0x1C, 0x1A, 97};

inline constexpr int kCornerRadius = 12;
// Cards and tiles.
inline constexpr int kCardRadius = 16;

// Pages: the widest a page's column grows by default, and the width from which a page is laid
// out for a wide window (sidebar, wider margins).
inline constexpr int kPageMaxWidth = 900;
inline constexpr int kWideWidth = 760;
// Side margins of a page's column in narrow and wide windows.
inline constexpr int kNarrowMargin = 20;
inline constexpr int kWideMargin = 40;

// Text sizes in pixels of the type scale the screens use.
inline constexpr int kHeadlineMedium = 28;
inline constexpr int kTitleLarge = 22;
inline constexpr int kTitleMedium = 16;
inline constexpr int kBodyLarge = 16;
inline constexpr int kBodyMedium = 14;

// The desktop's text size. The px sizes of the theme hold at Qt's own desktop font of 9 pt (what a
// desktop without font settings, and the offscreen platform, give) and follow the desktop's font
// in proportion, its size bounded to 6–48 pt: the type scale, the looks the planner's style draws
// and the heights that hold text. QT_SCALE_FACTOR scales on top of this, as it scales everything.
inline constexpr double kReferencePointSize = 9.0;
inline constexpr double kSmallestPointSize = 6.0;
inline constexpr double kLargestPointSize = 48.0;
// The factor for a desktop font (1 for one of the reference size).
double textScaleFor(const QFont& desktop);
// The factor apply() took from the desktop's font; 1 before.
double textScale();
// A size in pixels of the type scale, or one that holds text, at the desktop's text size.
int scaled(int pixels);
double scaled(double pixels);
// For tests: the desktop font apply() reads instead of the platform theme's; an empty optional
// gives the platform's again. Takes effect at the next apply(), which tests call after it.
void setDesktopFontForTesting(std::optional<QFont> font);

// "PingFang SC", "Microsoft YaHei", then "Noto Sans CJK SC".
QStringList fontFamilies();
QFont font();
QPalette palette();
// The date picker's calendar in the theme's colours: its navigation bar on the surface, the chosen
// day in the primary colour (Qt's calendar paints both from palette roles of its own children).
void themeCalendar(QCalendarWidget* calendar);

// Applies the planner's style (Fusion drawn in the theme's looks, whatever style or platform theme
// the desktop asks for), palette, font and the zh_CN locale with Qt's own zh_CN texts to the whole
// program, at the desktop's text size read from the platform theme (never written back); later
// calls only re-apply the look. The program sets no application-wide style sheet.
void apply(QApplication& application);

// The kinds of the kit the planner's style draws, each with one look of its own there (a kind
// without one does not compile). The kit sets them as dynamic properties of the widget; a value
// the style does not know draws the default look and is logged once.
//
// Buttons: Tonal is the look of a button given no kind; Danger is the emphasised button of a
// deletion (filled in the error colour), DangerText a deletion offered as a text button; Entry a
// row that opens a record (its text from the left); MenuEntry an entry of a menu dialog.
enum class ButtonKind { Filled, Outlined, Text, Tonal, Danger, DangerText, Entry, MenuEntry };
// Gives a button one of the shared looks.
void setButtonKind(QAbstractButton* button, ButtonKind kind);

// Frames: a page's background, a card (ChosenCard the one picked among several), a tile tinted in
// the frame's own Window colour (a course's), the agenda's deadline cards and timeline frame, the
// snack bar, a divider line and the edge of a popup dialog.
enum class PanelKind { Page, Card, ChosenCard, Tile, DeadlineOpen, DeadlineCancelled, Timeline, SnackBar, Divider, Popup };
void setPanelKind(QWidget* widget, PanelKind kind);

// Text roles, set as the label's font and colour. A role is a whole look: a size (px at the
// reference font), a weight and a colour (looks::roleLook holds the table). Subtitle is a section
// heading (16 px, semibold), Hint small muted text (13 px), Caption smaller muted print (12 px),
// Error the error colour, Warning the shared warning colour, PlanWarning the plan confirmation's
// brown, Accent a message in the primary colour, Done a finished item's title (muted, struck
// through).
enum class TextRole { Headline, Title, Body, Hint, Error, Subtitle, Done, Warning, Accent, Caption, PlanWarning };
// A font set on the label before gives way to the role's look. A text in its role's size and
// colour but another weight (a bold warning in the error colour) is given that weight here: the
// style keeps it whenever it polishes the label again.
void setTextRole(QLabel* label, TextRole role, std::optional<QFont::Weight> weight = std::nullopt);
// The font of a text role at the current font setting (the desktop's font included): made once
// per setting and shared by every label of the role, so that a page resolves each font once.
// The reference stays valid; apply() changes what it holds when the setting changes.
const QFont& roleFont(TextRole role);
// The planner's font at a size of the type scale (scaled to the desktop's text size) and weight,
// made once per font setting and shared, for text a widget draws itself. Same lifetime as above.
const QFont& sizedFont(int pixels, QFont::Weight weight = QFont::Normal);
// The weight to ask for when text is wanted in a weight: the weight of the face of the planner's
// family that draws it on this machine. Qt draws a weight between two faces with the nearer face
// as it stands, but gives every weight asked for a font engine of its own (matched, opened and
// filled with drawn glyphs again); fonts that ask for the face's weight share one. A weight as near
// to two faces, or one Qt would embolden a lighter face for, stays as it is.
QFont::Weight drawnWeight(QFont::Weight wanted);
// The rule, over the weights of a family's upright faces.
QFont::Weight drawnWeight(QFont::Weight wanted, const QList<int>& faces);
// The colour of a text role's text.
QColor roleColour(TextRole role);

// A one-pixel line in the divider colour.
QFrame* divider(QWidget* parent = nullptr);

// One colour of the widget's palette: for the many small parts of a page, where a style sheet of
// their own would make each one a style scope polished again on its own (the theme sets none).
void setColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour);

} // namespace velorin::theme
