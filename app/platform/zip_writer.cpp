#include "platform/zip_writer.h"

#include "platform/zip_reader.h"

#include <zip.h>

namespace velorin {

QByteArray writeZip(const std::vector<std::pair<QString, QByteArray>>& entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target)
        throw ZipError("zip buffer");
    // Kept past zip_close, which would otherwise free the buffer holding the result.
    zip_source_keep(target);
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(target);
        throw ZipError("zip open");
    }
    for (const auto& [name, data] : entries) {
        // The data outlives zip_close, so libzip may read it in place.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const QByteArray utf8 = name.toUtf8();
        zip_int64_t index = source ? zip_file_add(archive, utf8.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            zip_source_free(target);
            throw ZipError("zip add");
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        zip_source_free(target);
        throw ZipError("zip close");
    }
    QByteArray out;
    bool ok = false;
    if (zip_source_open(target) == 0) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            out.resize(qsizetype(st.size));
            ok = zip_source_read(target, out.data(), st.size) == zip_int64_t(st.size);
        }
        zip_source_close(target);
    }
    zip_source_free(target);
    if (!ok)
        throw ZipError("zip read back");
    return out;
}

} // namespace velorin
