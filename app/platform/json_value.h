#pragma once

#include "platform/row_map.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace velorin {

class JsonValue;
class JsonObject;
using JsonArray = std::vector<JsonValue>;

// One JSON value that keeps what QJsonValue blurs: member order, integers apart from reals
// (16 is not 16.0), and 64-bit integers exact. Immutable once built; build containers with
// JsonArray / JsonObject and wrap them.
class JsonValue {
public:
    enum class Type { Null, Bool, Integer, Double, String, Array, Object };

    JsonValue() = default;
    JsonValue(std::nullptr_t) {}
    JsonValue(bool value) : type_(Type::Bool), integer_(value ? 1 : 0) {}
    template <typename T,
              std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    JsonValue(T value) : type_(Type::Integer), integer_(checkedInteger(value))
    {
    }
    // Not finite values have no JSON form: ArgumentError.
    JsonValue(double value);
    JsonValue(const QString& value) : type_(Type::String), string_(value) {}
    JsonValue(QString&& value) : type_(Type::String), string_(std::move(value)) {}
    JsonValue(const char* utf8) : JsonValue(QString::fromUtf8(utf8)) {}
    JsonValue(QLatin1String latin1) : JsonValue(QString(latin1)) {}
    JsonValue(JsonArray array);
    JsonValue(JsonObject object);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isBool() const { return type_ == Type::Bool; }
    bool isInteger() const { return type_ == Type::Integer; }
    bool isDouble() const { return type_ == Type::Double; }
    bool isString() const { return type_ == Type::String; }
    bool isArray() const { return type_ == Type::Array; }
    bool isObject() const { return type_ == Type::Object; }

    // Accessors of the wrong type throw FormatError (a stored value of an unexpected form).
    bool toBool() const;
    qint64 toInteger() const;
    double toDouble() const; // integers and reals
    const QString& toString() const;
    const JsonArray& toArray() const;
    const JsonObject& toObject() const;

    // The one canonical form: compact, members in insertion order, escapes as the digest rules
    // say (unpaired surrogates as \uXXXX, everything else non-ASCII unchanged).
    QString toText() const;
    QByteArray toUtf8() const;

    // Strict reading: one value with optional JSON white space around it; duplicate keys,
    // trailing commas, comments, NaN and invalid UTF-8 (a sequence cut off at the end included)
    // are refused with FormatError. parseUtf8 drops one leading UTF-8 byte-order mark, as JSON
    // readers may; in parse, whose text is already decoded, U+FEFF is not white space.
    // Integers within 64 bits stay exact integers; other numbers are doubles. A number beyond the
    // finite double range is refused; one below the smallest subnormal reads as zero of its sign,
    // however it is written (1e-400 as 0.000…1 alike).
    static JsonValue parse(QStringView text);
    static JsonValue parseUtf8(QByteArrayView utf8);

    // Deep equality that tells 16 from 16.0 and compares members in order.
    bool operator==(const JsonValue& other) const;
    bool operator!=(const JsonValue& other) const { return !(*this == other); }

private:
    template <typename T>
    static qint64 checkedInteger(T value)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (value > T(std::numeric_limits<qint64>::max()))
                throwOutOfRange();
        }
        return qint64(value);
    }
    [[noreturn]] static void throwOutOfRange();

    Type type_ = Type::Null;
    qint64 integer_ = 0;
    double double_ = 0;
    QString string_;
    std::shared_ptr<const JsonArray> array_;
    std::shared_ptr<const JsonObject> object_;
};

// A JSON object that keeps its members in insertion order.
class JsonObject {
public:
    using Member = std::pair<QString, JsonValue>;

    JsonObject() = default;
    JsonObject(std::initializer_list<Member> members);

    // Replaces the value of an existing key in place, else appends.
    void insert(const QString& key, const JsonValue& value);
    void reserve(qsizetype members) { members_.reserve(std::size_t(members)); }
    bool remove(const QString& key);
    bool contains(const QString& key) const { return find(key) != nullptr; }
    const JsonValue* find(const QString& key) const;
    // The value, or null when the key is missing.
    JsonValue value(const QString& key) const;
    QStringList keys() const;

    qsizetype size() const { return qsizetype(members_.size()); }
    bool isEmpty() const { return members_.empty(); }
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }

    bool operator==(const JsonObject& other) const { return members_ == other.members_; }
    bool operator!=(const JsonObject& other) const { return !(*this == other); }

private:
    friend class JsonReader;
    std::vector<Member> members_;
};

// The canonical writer's form of one text, appended to out (quotes included), and the number of
// UTF-8 bytes that form takes; writers of canonical text that do not build a JsonValue use these.
void appendJsonString(QString& out, QStringView text);
qsizetype jsonStringUtf8Size(QStringView text);

// QVariant <-> JSON for row values: invalid QVariant = null, bool, integer types = integer,
// double, QString; a QVariant holding a JsonValue is taken as it is. Anything else: ArgumentError.
JsonValue jsonFromVariant(const QVariant& value);
// Scalars only (null, bool, integer as qint64, double, text); arrays and objects: FormatError.
QVariant variantFromJson(const JsonValue& value);

// A row map as a JSON object with the same keys in the same order, and back.
JsonObject jsonFromRowMap(const RowMap& row);
RowMap rowMapFromJson(const JsonObject& object);

} // namespace velorin

Q_DECLARE_METATYPE(velorin::JsonValue)
