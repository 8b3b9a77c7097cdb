#pragma once

#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>
#include <vector>

namespace velorin {

// A column map that keeps its insertion order (records' documented key order, SQL column order).
// An invalid QVariant stands for SQL NULL; integers are qint64, reals double, texts QString.
class RowMap {
public:
    using Entry = std::pair<QString, QVariant>;

    RowMap() = default;
    RowMap(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place, else appends.
    void insert(const QString& key, const QVariant& value);
    // Appends a key the map does not hold yet (the caller knows, as for the distinct columns of a
    // statement), without looking for it first.
    void append(const QString& key, QVariant value) { entries_.emplace_back(key, std::move(value)); }
    void reserve(qsizetype size) { entries_.reserve(size_t(size)); }
    bool remove(const QString& key);
    bool contains(const QString& key) const { return find(key) != nullptr; }
    // The value, or an invalid QVariant when the key is missing.
    QVariant value(const QString& key) const;
    const QVariant* find(const QString& key) const;
    // The same for a constant key, compared without making a QString of it.
    const QVariant* find(QLatin1StringView key) const;

    QStringList keys() const;
    qsizetype size() const { return qsizetype(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // Same keys in the same order with equal values of equal types.
    bool operator==(const RowMap& other) const;
    bool operator!=(const RowMap& other) const { return !(*this == other); }

private:
    std::vector<Entry> entries_;
};

// Equality that also tells an integer 16 from a real 16.0 and NULL from an empty text.
bool sameSqlValue(const QVariant& a, const QVariant& b);

} // namespace velorin
