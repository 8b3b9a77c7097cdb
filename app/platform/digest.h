#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

namespace velorin {

class JsonValue;

// Lower-case hex SHA-256 of the bytes.
QString sha256Hex(QByteArrayView bytes);
// The SHA-256 of the bytes itself, for callers that need only a few of its bits.
std::array<unsigned char, 32> sha256Bytes(QByteArrayView bytes);

// Lower-case hex SHA-256 of the UTF-8 bytes of the value's canonical JSON text. Stability comes
// from the callers: maps in a fixed key order, lists sorted before hashing.
QString stableDigest(const JsonValue& value);

} // namespace velorin
