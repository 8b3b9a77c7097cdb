#pragma once

namespace velorin {

// The desktop's name for the planner: its desktop entry, metainfo and icon are named after it, and
// windows and notifications carry it so that the desktop groups them under the planner.
inline constexpr char kApplicationId[] = "org.velorin.Velorin";

} // namespace velorin
