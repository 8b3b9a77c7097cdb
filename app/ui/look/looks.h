#pragma once

#include "ui/look/theme.h"

#include <QColor>
#include <QFont>
#include <QStringView>

#include <optional>

// The names the kit's kinds are set by and the text roles' looks, shared by the theme and the
// planner's style (not for screens: they use theme.h).
namespace velorin::theme::looks {

// Where a segment of a segmented switch stands.
enum class SegmentPlace { First, Middle, Last, Only };

// The name of a member, or nullptr for a value past the last one.
const char* nameOf(ButtonKind kind);
const char* nameOf(PanelKind kind);
const char* nameOf(TextRole role);
const char* nameOf(SegmentPlace place);

// The member of that name, or none. Walks the members in order until nameOf answers nullptr, so a
// new member is found as soon as it has a name.
template <typename Kind>
std::optional<Kind> kindNamed(QStringView name)
{
    for (int i = 0; const char* known = nameOf(Kind(i)); ++i) {
        if (name == QLatin1String(known))
            return Kind(i);
    }
    return std::nullopt;
}

// A text role's size in pixels at the reference font, weight and colour: the whole look of its
// text. A label given another weight with its role (setTextRole's weight) keeps that one.
struct RoleLook {
    int pixels = kBodyLarge;
    QFont::Weight weight = QFont::Normal;
    QColor colour;
    bool struckOut = false;
};
RoleLook roleLook(TextRole role);
// The weight a label's text is drawn in: the one given with its role, else the role's.
QFont::Weight labelWeight(const QObject* label, TextRole role);

} // namespace velorin::theme::looks
