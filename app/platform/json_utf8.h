#pragma once

#include "platform/row_map.h"

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>

#include <functional>
#include <memory>

namespace velorin {

class JsonValue;

// The UTF-8 bytes of value.toUtf8() handed to sink in consecutive pieces, without building the
// whole text (digests of large values).
void writeJsonUtf8(const JsonValue& value, const std::function<void(QByteArrayView)>& sink);

namespace detail {
class Utf8Writer;
}

// Writes canonical JSON piece by piece, for texts too large to build as one value first: the
// caller writes the brackets and commas of the outer lists itself.
class JsonUtf8Writer {
public:
    explicit JsonUtf8Writer(std::function<void(QByteArrayView)> sink);
    ~JsonUtf8Writer();
    JsonUtf8Writer(const JsonUtf8Writer&) = delete;
    JsonUtf8Writer& operator=(const JsonUtf8Writer&) = delete;

    void punctuation(char c); // '[', ']' or ','
    void value(const JsonValue& value);
    // The same bytes as value(jsonFromRowMap(row)).
    void row(const RowMap& row);
    // A row written column by column, without building the RowMap: the same bytes as row() of
    // a map holding these columns in this order. Keys are plain ASCII names (nothing to escape).
    void beginRow();
    void textColumn(QLatin1StringView key, QStringView text);
    void integerColumn(QLatin1StringView key, qint64 number);
    void nullColumn(QLatin1StringView key);
    void endRow();
    // Hands what is still buffered to the sink.
    void finish();

private:
    std::function<void(QByteArrayView)> sink_;
    std::unique_ptr<detail::Utf8Writer> writer_;
};

// stableDigest of the text that write produces.
QString stableDigestOfWritten(const std::function<void(JsonUtf8Writer&)>& write);

} // namespace velorin
