#include "models/course_import.h"

#include <QStringList>

#include <algorithm>

namespace velorin {

QString ImportIssue::text() const
{
    return sheet_ % u" · 第 " % QString::number(row_) % u" 行 · " % column_ % u"：" % message_;
}

ImportRow::ImportRow(int row, QList<Entry> values) : row_(row)
{
    values_.reserve(values.size());
    for (auto& entry : values) {
        auto it = std::find_if(values_.begin(), values_.end(),
                               [&](const Entry& e) { return e.first == entry.first; });
        if (it != values_.end())
            it->second = std::move(entry.second);
        else
            values_.append(std::move(entry));
    }
}

ImportRow ImportRow::withUniqueKeys(int row, QList<Entry> values)
{
    ImportRow out;
    out.row_ = row;
    out.values_ = std::move(values);
    return out;
}

QStringList ImportRow::columns() const
{
    QStringList out;
    out.reserve(values_.size());
    for (const auto& entry : values_)
        out.append(entry.first);
    return out;
}

bool ImportRow::contains(const QString& column) const
{
    for (const auto& entry : values_) {
        if (entry.first == column)
            return true;
    }
    return false;
}

QString ImportRow::value(const QString& column) const
{
    for (const auto& entry : values_) {
        if (entry.first == column)
            return entry.second;
    }
    return QString();
}

} // namespace velorin
