#include "platform/zip_reader.h"

#include <QHash>

#include <libdeflate.h>
#include <zip.h>

#include <limits>
#include <new>

namespace velorin {
namespace {

// Only ASCII letters: other letters of part names must match exactly.
QString lowerAscii(QString name)
{
    for (QChar& c : name) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return name;
}

} // namespace

struct ZipReader::Impl {
    QByteArray bytes; // the buffer source points into this; it must outlive the archive
    zip_t* archive = nullptr;
    std::vector<Entry> entries;
    QHash<QString, qsizetype> firstIndex;
    QHash<QString, qsizetype> firstIndexAnyCase; // keyed by the name with A-Z lowered

    ~Impl()
    {
        if (archive)
            zip_discard(archive);
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

ZipReader ZipReader::open(QByteArray bytes)
{
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    if (impl->bytes.isEmpty())
        return ZipReader(std::move(impl));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(impl->bytes.constData(),
                                                    zip_uint64_t(impl->bytes.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        throw ZipError("zip source");
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        if (code == ZIP_ER_NOZIP)
            return ZipReader(std::move(impl));
        throw ZipError("zip directory");
    }
    zip_error_fini(&error);
    impl->archive = archive;

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        throw ZipError("zip directory");
    impl->entries.reserve(size_t(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw ZipError("zip entry");
        const char* name = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        Entry entry{name ? QString::fromUtf8(name) : QString(), quint64(st.size)};
        // The first of duplicated names wins.
        if (!impl->firstIndex.contains(entry.name))
            impl->firstIndex.insert(entry.name, qsizetype(i));
        const QString anyCase = lowerAscii(entry.name);
        if (!impl->firstIndexAnyCase.contains(anyCase))
            impl->firstIndexAnyCase.insert(anyCase, qsizetype(i));
        impl->entries.push_back(std::move(entry));
    }
    return ZipReader(std::move(impl));
}

const std::vector<ZipReader::Entry>& ZipReader::entries() const
{
    return d->entries;
}

std::optional<qsizetype> ZipReader::indexOf(const QString& name) const
{
    const auto it = d->firstIndex.constFind(name);
    if (it == d->firstIndex.cend())
        return std::nullopt;
    return *it;
}

std::optional<qsizetype> ZipReader::indexOfIgnoringCase(const QString& name) const
{
    const auto it = d->firstIndexAnyCase.constFind(lowerAscii(name));
    if (it == d->firstIndexAnyCase.cend())
        return std::nullopt;
    return *it;
}

namespace {

// Reads exactly `size` bytes of an opened entry and checks that nothing follows; for a plain read
// the last call also makes libzip check the checksum and size.
void readExactly(zip_file_t* file, char* out, quint64 size, const char* shortText,
                 const char* longText)
{
    quint64 filled = 0;
    while (filled < size) {
        const zip_int64_t n = zip_fread(file, out + filled, size - filled);
        if (n <= 0)
            throw ZipError(shortText);
        filled += quint64(n);
    }
    char probe;
    if (zip_fread(file, &probe, 1) != 0)
        throw ZipError(longText);
}

struct FileCloser {
    zip_file_t* file;
    ~FileCloser() { zip_fclose(file); }
};

} // namespace

QByteArray ZipReader::read(qsizetype index) const
{
    if (index < 0 || size_t(index) >= d->entries.size() || !d->archive)
        throw ZipError("zip entry");
    const quint64 declared = d->entries[size_t(index)].declaredSize;
    if (declared > quint64(std::numeric_limits<qsizetype>::max() / 2))
        throw ZipError("zip entry size");

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(d->archive, zip_uint64_t(index), 0, &st) != 0)
        throw ZipError("zip entry");
    constexpr zip_uint64_t needed =
        ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
    const bool plainDeflate = (st.valid & needed) == needed && st.comp_method == ZIP_CM_DEFLATE &&
                              st.encryption_method == ZIP_EM_NONE;
    if (plainDeflate)
        return inflateRaw(index, declared, st.comp_size, st.crc);

    zip_file_t* file = zip_fopen_index(d->archive, zip_uint64_t(index), 0);
    if (!file)
        throw ZipError("zip entry");
    const FileCloser closer{file};
    QByteArray out(qsizetype(declared), Qt::Uninitialized);
    readExactly(file, out.data(), declared, "zip entry shorter than declared",
                "zip entry longer than declared or damaged");
    return out;
}

// Deflated entries are inflated by libdeflate, several times faster than zlib behind libzip: libzip
// hands over the compressed bytes, the output buffer has exactly the declared size, and the
// checksum is compared with the central directory's.
QByteArray ZipReader::inflateRaw(qsizetype index, quint64 declared, quint64 compressedSize,
                                 quint32 crc) const
{
    // Compressed data lies inside the archive, so a larger size is a lie.
    if (compressedSize > quint64(d->bytes.size()))
        throw ZipError("zip entry");
    zip_file_t* file = zip_fopen_index(d->archive, zip_uint64_t(index), ZIP_FL_COMPRESSED);
    if (!file)
        throw ZipError("zip entry");
    const FileCloser closer{file};
    QByteArray compressed(qsizetype(compressedSize), Qt::Uninitialized);
    readExactly(file, compressed.data(), compressedSize, "zip entry truncated",
                "zip entry damaged");

    struct Decompressor {
        libdeflate_decompressor* handle = libdeflate_alloc_decompressor();
        ~Decompressor() { libdeflate_free_decompressor(handle); }
    } decompressor;
    if (!decompressor.handle)
        throw std::bad_alloc();
    QByteArray out(qsizetype(declared), Qt::Uninitialized);
    // Without a place for the actual size, anything but exactly `declared` bytes fails.
    if (libdeflate_deflate_decompress(decompressor.handle, compressed.constData(),
                                      size_t(compressedSize), out.data(), size_t(declared),
                                      nullptr) != LIBDEFLATE_SUCCESS)
        throw ZipError("zip entry not of the declared size or damaged");
    if (libdeflate_crc32(0, out.constData(), size_t(declared)) != crc)
        throw ZipError("zip entry checksum");
    return out;
}

} // namespace velorin
