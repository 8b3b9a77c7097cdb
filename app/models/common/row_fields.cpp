#include "models/common/row_fields.h"

#include "platform/errors.h"

namespace velorin::fields {

void invalidField(const char* key)
{
    throw FormatError(QStringLiteral("记录字段 %1 缺失或格式无效。").arg(QLatin1String(key)));
}

bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

namespace {

const QVariant* present(const RowMap& row, const char* key)
{
    const QVariant* value = row.find(QLatin1String(key));
    if (!value)
        invalidField(key);
    return value;
}

bool isNull(const QVariant& value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

// The value of an optional field, or null when it is absent (where allowed) or null.
const QVariant* presentOrNull(const RowMap& row, const char* key, Key presence)
{
    const QVariant* value = row.find(QLatin1String(key));
    if (!value) {
        if (presence == Key::mayBeAbsent)
            return nullptr;
        invalidField(key);
    }
    if (isNull(*value))
        return nullptr;
    return value;
}

qint64 checkedInstant(qint64 value, const char* key)
{
    if (value < -kInstantLimit || value > kInstantLimit)
        invalidField(key);
    return value;
}

} // namespace

QString text(const RowMap& row, const char* key)
{
    const QVariant* value = present(row, key);
    if (!isText(*value))
        invalidField(key);
    return value->toString();
}

std::optional<QString> optionalText(const RowMap& row, const char* key, Key presence)
{
    const QVariant* value = presentOrNull(row, key, presence);
    if (!value)
        return std::nullopt;
    if (!isText(*value))
        invalidField(key);
    return value->toString();
}

qint64 integer(const RowMap& row, const char* key)
{
    const QVariant* value = present(row, key);
    if (!isInteger(*value))
        invalidField(key);
    return value->toLongLong();
}

std::optional<qint64> optionalInteger(const RowMap& row, const char* key, Key presence)
{
    const QVariant* value = presentOrNull(row, key, presence);
    if (!value)
        return std::nullopt;
    if (!isInteger(*value))
        invalidField(key);
    return value->toLongLong();
}

qint64 instant(const RowMap& row, const char* key) { return checkedInstant(integer(row, key), key); }

std::optional<qint64> optionalInstant(const RowMap& row, const char* key, Key presence)
{
    const std::optional<qint64> value = optionalInteger(row, key, presence);
    if (value)
        checkedInstant(*value, key);
    return value;
}

} // namespace velorin::fields
