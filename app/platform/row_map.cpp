/*
 * Keeps a row's columns as key and value pairs in a vector, in the order they were first inserted.
 * Lookups scan from the front, which suits the few columns of a row. The order is part of the
 * value: two maps with equal pairs in a different order compare unequal.
 */
#include "platform/row_map.h"

#include <QStringList>

namespace velorin {

RowMap::RowMap(std::initializer_list<Entry> entries)
{
    entries_.reserve(entries.size());
    for (const auto& entry : entries)
        insert(entry.first, entry.second);
}

void RowMap::insert(const QString& key, const QVariant& value)
{
    for (auto& entry : entries_) {
        if (entry.first == key) {
            // The column keeps its place, so for a key repeated in the initializer list the last
            // value stands at the first position.
            entry.second = value;
            return;
        }
    }
    // A record's row starts with its six meta columns and ends with up to two dozen: grow
    // there at once instead of doubling twice (a timetable fingerprint makes a row per session).
    if (entries_.size() == entries_.capacity() && entries_.size() >= 6 && entries_.size() < 24)
        entries_.reserve(24);
    entries_.emplace_back(key, value);
}

bool RowMap::remove(const QString& key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

QVariant RowMap::value(const QString& key) const
{
    // An absent key and a stored invalid value look alike here; find tells them apart. Its pointer
    // lasts only until the entries change.
    const QVariant* found = find(key);
    return found ? *found : QVariant();
}

const QVariant* RowMap::find(const QString& key) const
{
    for (const auto& entry : entries_) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

const QVariant* RowMap::find(QLatin1StringView key) const
{
    for (const auto& entry : entries_) {
        if (entry.first == key)
            return &entry.second;
    }
    return nullptr;
}

QStringList RowMap::keys() const
{
    QStringList result;
    result.reserve(qsizetype(entries_.size()));
    for (const auto& entry : entries_)
        result.append(entry.first);
    return result;
}

bool RowMap::operator==(const RowMap& other) const
{
    if (entries_.size() != other.entries_.size())
        return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].first != other.entries_[i].first)
            return false;
        if (!sameSqlValue(entries_[i].second, other.entries_[i].second))
            return false;
    }
    return true;
}

bool sameSqlValue(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    // Checked first because QVariant's own comparison may convert between numeric types: an int 1
    // and a qlonglong 1 count as different here.
    if (a.metaType() != b.metaType())
        return false;
    return a == b;
}

} // namespace velorin
