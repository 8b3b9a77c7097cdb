/*
 * Maps session types to stored text and display labels, and finds a type again by comparing stored
 * texts.
 */
#include "models/academic/session_type.h"

namespace velorin {

QString storedText(SessionType type)
{
    switch (type) {
    case SessionType::lecture: return QStringLiteral("lecture");
    case SessionType::tutorial: return QStringLiteral("tutorial");
    case SessionType::lab: return QStringLiteral("lab");
    case SessionType::discussion: return QStringLiteral("discussion");
    case SessionType::other: return QStringLiteral("other");
    }
    // Gives a null QString for a value outside the enumerators.
    return {};
}

QString label(SessionType type)
{
    switch (type) {
    case SessionType::lecture: return QStringLiteral("讲课");
    case SessionType::tutorial: return QStringLiteral("习题课");
    case SessionType::lab: return QStringLiteral("实验");
    case SessionType::discussion: return QStringLiteral("讨论");
    case SessionType::other: return QStringLiteral("其他");
    }
    return {};
}

// Exact match, so "lab" gives lab and "Lab" gives nullopt; callers must test the result before
// using it.
std::optional<SessionType> sessionTypeFromText(const QString& text)
{
    for (SessionType type : kSessionTypes) {
        if (storedText(type) == text)
            return type;
    }
    return std::nullopt;
}

} // namespace velorin
