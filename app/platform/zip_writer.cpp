#include "platform/zip_writer.h"

#include "platform/zip_reader.h"

#include <zip.h>

#include <sys/stat.h>

namespace velorin {

namespace {

struct SourceHolder {
    zip_source_t* source = nullptr;
    ~SourceHolder()
    {
        if (source)
            zip_source_free(source);
    }
};

[[noreturn]] void fail(const char* what) { throw ZipError(what); }

} // namespace

QByteArray writeZip(const std::vector<ZipWriterEntry>& entries, const QDateTime& modified)
{
    zip_error_t error;
    zip_error_init(&error);
    SourceHolder target;
    target.source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target.source)
        fail("zip writer: no buffer");
    // The archive closes the source; keeping a reference lets the written bytes be read after.
    zip_source_keep(target.source);
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(target.source, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target.source); // the reference the failed open did not take
        target.source = nullptr;
        fail("zip writer: cannot open");
    }
    const time_t mtime = time_t(modified.toSecsSinceEpoch());
    for (const auto& [name, bytes] : entries) {
        // The entry reads straight from the caller's bytes, which outlive zip_close below.
        zip_source_t* data = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!data) {
            zip_discard(archive);
            fail("zip writer: no entry source");
        }
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, utf8.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(data);
            zip_discard(archive);
            fail("zip writer: entry refused");
        }
        const auto at = zip_uint64_t(index);
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 6) != 0
            || zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                zip_uint32_t(S_IFREG | 0644) << 16)
                   != 0
            || zip_file_set_mtime(archive, at, mtime, 0) != 0) {
            zip_discard(archive);
            fail("zip writer: entry settings refused");
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        fail("zip writer: close failed");
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target.source, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        fail("zip writer: no size");
    if (zip_source_open(target.source) != 0)
        fail("zip writer: cannot read back");
    QByteArray out(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t read = zip_source_read(target.source, out.data(), st.size);
    zip_source_close(target.source);
    if (read < 0 || zip_uint64_t(read) != st.size)
        fail("zip writer: short read back");
    return out;
}

} // namespace velorin
