#pragma once

#include <QByteArrayView>
#include <QString>

namespace velorin {

class JsonValue;

// Lower-case hex SHA-256 of the bytes.
QString sha256Hex(QByteArrayView bytes);

// Lower-case hex SHA-256 of the UTF-8 bytes of the value's canonical JSON text. Stability comes
// from the callers: maps in a fixed key order, lists sorted before hashing.
QString stableDigest(const JsonValue& value);

} // namespace velorin
