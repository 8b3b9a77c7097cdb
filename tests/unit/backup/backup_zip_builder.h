#pragma once

// A hand-made ZIP writer for hostile archives: every field the strict reader checks can be set
// to a lie, entries can be placed out of order, with gaps, or followed by stray bytes.

#include "platform/raw_inflate.h"

#include <QByteArray>
#include <QtEndian>

#include <optional>
#include <vector>

namespace velorin::testing {

struct RawEntry {
    QByteArray name;
    QByteArray data; // stored as is (method 0) unless compressed is set
    std::optional<QByteArray> compressed; // raw deflate data for method 8
    quint16 flags = 0;
    std::optional<quint32> crc;
    std::optional<quint32> size;
    quint32 externalAttributes = quint32(0100644) << 16;
    QByteArray localName; // empty: the same as name
    QByteArray gapBefore; // foreign bytes before the local header
};

struct RawArchive {
    std::vector<RawEntry> entries;
    bool reverseDirectory = false;
    QByteArray comment;
    QByteArray trailing;
    std::optional<quint16> countOverride;
};

inline void put16(QByteArray& out, quint32 v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

inline QByteArray buildZip(const RawArchive& archive)
{
    QByteArray out;
    QByteArray directory;
    std::vector<QByteArray> records;
    for (const auto& e : archive.entries) {
        out += e.gapBefore;
        const quint32 offset = quint32(out.size());
        const QByteArray payload = e.compressed ? *e.compressed : e.data;
        const quint16 method = e.compressed ? 8 : 0;
        const quint32 crc = e.crc.value_or(crc32Of(e.data));
        const quint32 size = e.size.value_or(quint32(e.data.size()));
        const QByteArray localName = e.localName.isEmpty() ? e.name : e.localName;
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, e.flags);
        put16(out, method);
        put32(out, 0); // time and date
        put32(out, crc);
        put32(out, quint32(payload.size()));
        put32(out, size);
        put16(out, quint32(localName.size()));
        put16(out, 0);
        out += localName;
        out += payload;
        QByteArray record;
        put32(record, 0x02014b50);
        put16(record, (3 << 8) | 20);
        put16(record, 20);
        put16(record, e.flags);
        put16(record, method);
        put32(record, 0);
        put32(record, crc);
        put32(record, quint32(payload.size()));
        put32(record, size);
        put16(record, quint32(e.name.size()));
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        put16(record, 0);
        put32(record, e.externalAttributes);
        put32(record, offset);
        record += e.name;
        records.push_back(record);
    }
    if (archive.reverseDirectory)
        std::reverse(records.begin(), records.end());
    for (const auto& r : records)
        directory += r;
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    const quint16 count = archive.countOverride.value_or(quint16(archive.entries.size()));
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, quint32(archive.comment.size()));
    out += archive.comment;
    out += archive.trailing;
    return out;
}

} // namespace velorin::testing
