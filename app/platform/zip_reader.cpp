#include "platform/zip_reader.h"

#include <QHash>

#include <zip.h>

#include <limits>

namespace velorin {

struct ZipReader::Impl {
    QByteArray bytes; // the buffer source points into this; it must outlive the archive
    zip_t* archive = nullptr;
    std::vector<Entry> entries;
    QHash<QString, qsizetype> firstIndex;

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
        if (!impl->firstIndex.contains(entry.name)) // the first of duplicated names wins
            impl->firstIndex.insert(entry.name, qsizetype(i));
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

QByteArray ZipReader::read(qsizetype index) const
{
    if (index < 0 || size_t(index) >= d->entries.size() || !d->archive)
        throw ZipError("zip entry");
    const quint64 declared = d->entries[size_t(index)].declaredSize;
    if (declared > quint64(std::numeric_limits<qsizetype>::max() / 2))
        throw ZipError("zip entry size");

    zip_file_t* file = zip_fopen_index(d->archive, zip_uint64_t(index), 0);
    if (!file)
        throw ZipError("zip entry");
    struct Closer {
        zip_file_t* file;
        ~Closer() { zip_fclose(file); }
    } closer{file};

    QByteArray out(qsizetype(declared), Qt::Uninitialized);
    quint64 filled = 0;
    while (filled < declared) {
        const zip_int64_t n = zip_fread(file, out.data() + filled, declared - filled);
        if (n <= 0)
            throw ZipError("zip entry shorter than declared");
        filled += quint64(n);
    }
    // One more read must hit the end: it also makes libzip check the checksum and size.
    char probe;
    if (zip_fread(file, &probe, 1) != 0)
        throw ZipError("zip entry longer than declared or damaged");
    return out;
}

} // namespace velorin
