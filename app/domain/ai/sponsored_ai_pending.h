#pragma once

#include <QString>

namespace velorin {

class DeviceZone;
class IdSource;

// The one unreconciled relay request of a storage scope: written before the request is sent and
// kept until the relay gave a final answer or the result was taken over once.
struct SponsoredAiPending {
    // UUID v4, lower case.
    QString id;
    // Device-local "YYYY-MM-DDTHH:mm:ss.fff" when the request was made.
    QString localTime;
    // digest() of the input.
    QString inputDigest;
    // -840 to 840.
    int utcOffsetMinutes = 0;

    static SponsoredAiPending create(const QString& input, qint64 now, const DeviceZone& zone, IdSource& ids);
    // Lower-case hex SHA-256 of the UTF-8 of the trimmed text.
    static QString digest(const QString& text);
    bool matchesInput(const QString& text) const;
    // Same device-local date and same UTC offset as when the request was made.
    bool matchesClock(qint64 now, const DeviceZone& zone) const;

    static bool validId(const QString& text);
    static bool validLocalTime(const QString& text, const DeviceZone& zone);

    // {"id","local_time","utc_offset_minutes","input_digest"}, compact.
    QString toJson() const;
    // Exactly those four members in any order, each valid; FormatError otherwise.
    static SponsoredAiPending fromJson(const QString& text, const DeviceZone& zone);

    bool operator==(const SponsoredAiPending&) const = default;
};

} // namespace velorin
