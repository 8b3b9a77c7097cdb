/*
 * Parses release versions strictly and orders them. Both tryParse overloads end in the one taking
 * a numeric build, so its range check covers text builds too, and number() admits one spelling per
 * value.
 */
#include "models/updates/app_update_version.h"

#include <QList>

namespace velorin {

namespace {

// QChar::isDigit would also take digits of other scripts, for which the subtraction in number()
// gives wrong values.
bool asciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// "0" or a digit 1 to 9 followed by at most maxTail digits.
std::optional<qint64> number(QStringView part, int maxTail, bool zeroAllowed)
{
    if (part.isEmpty() || part.size() > maxTail + 1)
        return std::nullopt;
    for (QChar c : part) {
        if (!asciiDigit(c))
            return std::nullopt;
    }
    if (part.front() == QLatin1Char('0') && (part.size() > 1 || !zeroAllowed))
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : part)
        value = value * 10 + (c.unicode() - '0');
    return value;
}

} // namespace

std::optional<AppUpdateVersion> AppUpdateVersion::tryParse(QStringView text, qint64 build)
{
    if (build < 1 || build > kMaxBuild)
        return std::nullopt;
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    int values[3];
    for (int i = 0; i < 3; ++i) {
        // Up to nine digits, so at most 999999999, which fits the int below.
        const auto value = number(parts[i], 8, true);
        if (!value)
            return std::nullopt;
        values[i] = int(*value);
    }
    return AppUpdateVersion(values[0], values[1], values[2], build);
}

std::optional<AppUpdateVersion> AppUpdateVersion::tryParse(QStringView text, QStringView build)
{
    // Ten digits fit qint64; the other overload then applies kMaxBuild.
    const auto value = number(build, 9, false);
    if (!value)
        return std::nullopt;
    return tryParse(text, *value);
}

QString AppUpdateVersion::version() const
{
    return QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(patch_);
}

int AppUpdateVersion::compareTo(const AppUpdateVersion& other) const
{
    // The first difference decides, so 1.10.0 comes after 1.9.9, and the build counts only when
    // the three version numbers match.
    const qint64 mine[] = {major_, minor_, patch_, build_};
    const qint64 theirs[] = {other.major_, other.minor_, other.patch_, other.build_};
    for (int i = 0; i < 4; ++i) {
        if (mine[i] != theirs[i])
            return mine[i] < theirs[i] ? -1 : 1;
    }
    return 0;
}

} // namespace velorin
