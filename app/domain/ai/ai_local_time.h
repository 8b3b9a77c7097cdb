#pragma once

#include <QString>

#include <optional>

namespace velorin {

class DeviceZone;
class JsonValue;

// A "YYYY-MM-DDTHH:mm" wall time of the device zone as the instant it names. None for a JSON null
// or an absent value (nullptr); FormatError "AI 日期或时间格式不完整。" for anything else: another
// pattern, a value that only exists after normalisation, a year outside 2000 to 2100, and a wall
// time that a daylight-saving change skips or repeats.
std::optional<qint64> parseAiLocalTime(const JsonValue* value, const DeviceZone& zone);

// The device-local time of the instant as "YYYY-MM-DDTHH:mm:ss.zzz" (no zone).
QString aiLocalTimeText(qint64 instant, const DeviceZone& zone);
// The device's UTC offset at the instant in whole minutes, truncated toward zero.
int aiUtcOffsetMinutes(qint64 instant, const DeviceZone& zone);
// ISO weekday of the instant in the device zone: Monday 1 ... Sunday 7.
int aiWeekday(qint64 instant, const DeviceZone& zone);

// The date and offset a proposal belongs to: it expires when either changes.
struct AiClockStamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int offsetMinutes = 0;

    static AiClockStamp of(qint64 instant, const DeviceZone& zone);
    bool operator==(const AiClockStamp&) const = default;
};

} // namespace velorin
