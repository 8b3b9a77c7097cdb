#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velorin {

// Kind of a class meeting; stored by member name.
enum class SessionType { lecture, tutorial, lab, discussion, other };

inline constexpr std::array<SessionType, 5> kSessionTypes{
    SessionType::lecture, SessionType::tutorial, SessionType::lab, SessionType::discussion,
    SessionType::other};

QString storedText(SessionType type);
QString label(SessionType type);
std::optional<SessionType> sessionTypeFromText(const QString& text);

} // namespace velorin
