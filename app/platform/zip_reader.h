#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velorin {

// A damaged archive or entry. Carries no user text; callers turn it into their own sentence.
class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read-only view of a ZIP archive held in memory. Opening reads the central directory only;
// an entry is inflated when it is read, and never beyond the size the directory declares.
class ZipReader {
public:
    struct Entry {
        QString name;
        quint64 declaredSize = 0; // uncompressed size as the central directory states it
    };

    // Bytes that hold no ZIP directory give an archive without entries; a damaged directory
    // throws ZipError.
    static ZipReader open(QByteArray bytes);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    const std::vector<Entry>& entries() const;
    // Index of the first entry with exactly this name (case-sensitive).
    std::optional<qsizetype> indexOf(const QString& name) const;
    // Index of the first entry whose name equals this one when ASCII letters are compared without
    // case, as package part names are.
    std::optional<qsizetype> indexOfIgnoringCase(const QString& name) const;
    // Inflates one entry. Throws ZipError unless the data has exactly the declared size and a
    // matching checksum.
    QByteArray read(qsizetype index) const;

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
    QByteArray inflateRaw(qsizetype index, quint64 declared, quint64 compressedSize,
                          quint32 crc) const;
    std::unique_ptr<Impl> d;
};

} // namespace velorin
