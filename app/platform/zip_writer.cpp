/*
 * Builds ZIP archives in memory in two stages. First deflateZipEntries compresses the entries in
 * parallel into slices of one shared buffer; then writeDeflatedZip has libzip lay out the archive
 * around those finished streams. libzip works through two callback sources: DeflatedSource feeds
 * it one compressed entry, and MemoryTarget receives the archive bytes. Adding an entry only
 * registers its source; the data moves during zip_close, so the entries and the target must live
 * until that returns. Failures reported by the libraries end as ZipError.
 */
#include "platform/zip_writer.h"

#include "platform/digest.h"
#include "platform/zip_reader.h"

#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>

namespace velorin {

namespace {

// The level `zip` uses by default; it also leaves the deflate option bits of the header at 0.
constexpr int kLevel = 6;

[[noreturn]] void fail(const char* what) { throw ZipError(what); }

// Buffers of several MiB written once from start to end are backed by huge pages where the system
// gives them on request: on virtual machines the first touch of each fresh 4 KiB page costs more
// than the write itself. Only the 2 MiB-aligned inside of the buffer is advised.
void adviseHugePages(char* data, qint64 size)
{
    // The start is rounded up and the end down to a multiple of 2 MiB. A buffer from 3 MiB to 9
    // MiB gets advice for 4 MiB to 8 MiB; one that holds no whole aligned block gets none.
    constexpr quintptr kHuge = quintptr(2) << 20;
    const quintptr begin = (quintptr(data) + kHuge - 1) & ~(kHuge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(kHuge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE); // advice only
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

quint32 crc32Of(const QByteArray& bytes)
{
    // The call with Z_NULL yields the start value. The _z variant takes a size_t length, so
    // content beyond 4 GiB needs no splitting.
    uLong crc = crc32_z(0L, Z_NULL, 0);
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.constData()), size_t(bytes.size())));
}

// Hands one deflated entry to the library. The stat answer names deflate with both sizes and the
// CRC, so the library copies the bytes as they are instead of inflating and deflating them again.
struct DeflatedSource {
    // Not owned: points into the vector given to writeDeflatedZip.
    const DeflatedZipEntry* entry = nullptr;
    time_t mtime = 0;
    qint64 at = 0;
    // Set up by writeDeflatedZip before libzip sees the object, and released in ZIP_SOURCE_FREE.
    zip_error_t error;

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<DeflatedSource*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // The position never passes the end, so left is not negative. With 10 bytes and reads
            // of 8, the answers are 8, 2 and then 0, which tells libzip that the data ends.
            const qint64 left = self->entry->deflated.size() - self->at;
            const auto n = qint64(std::min<zip_uint64_t>(length, zip_uint64_t(left)));
            std::memcpy(data, self->entry->deflated.constData() + self->at, size_t(n));
            self->at += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error);
            if (!st)
                return -1;
            zip_stat_init(st);
            // libzip trusts only the fields flagged here, so a field filled below without its flag
            // would be ignored.
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC
                | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
            st->size = zip_uint64_t(self->entry->size);
            st->comp_size = zip_uint64_t(self->entry->deflated.size());
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = ZIP_EM_NONE;
            st->crc = self->entry->crc32;
            st->mtime = self->mtime;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            // The object was made with new for libzip alone, and this is the last command it
            // receives. Once zip_source_function has succeeded, nothing else may delete it.
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The list ends at -1 and must match the cases above. Seeking is not offered, so
            // libzip reads the entry from front to back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

// The archive's target: one growing buffer the library writes into (seeking back to complete each
// local header), reserved at the expected size, so nothing is copied back out afterwards. It lives
// on the caller's stack; the library's free does nothing.
struct MemoryTarget {
    // What reading, seeking and ZIP_SOURCE_STAT see. It changes only when a write is committed or
    // the archive is removed.
    QByteArray committed;
    // The archive under construction, kept apart from committed so that a rollback can drop it
    // without touching the finished bytes.
    QByteArray writing;
    qint64 writeAt = 0;
    qint64 readAt = 0;
    // An estimate for the first reservation only; ZIP_SOURCE_WRITE grows the buffer when it is too
    // low.
    qint64 expected = 0;
    zip_error_t error;

    static zip_int64_t callback(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<MemoryTarget*>(userdata);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            self->readAt = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const auto n = qint64(std::min<zip_uint64_t>(length, zip_uint64_t(self->committed.size() - self->readAt)));
            std::memcpy(data, self->committed.constData() + self->readAt, size_t(n));
            self->readAt += n;
            return n;
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_SEEK: {
            // Computes the new position from the offset and origin in data and refuses one outside
            // the committed bytes, which keeps the subtraction in ZIP_SOURCE_READ from going below
            // zero.
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(self->readAt),
                                                                  zip_uint64_t(self->committed.size()), data,
                                                                  length, &self->error);
            if (to < 0)
                return -1;
            self->readAt = to;
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return self->readAt;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->error);
            if (!st)
                return -1;
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = zip_uint64_t(self->committed.size());
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_BEGIN_WRITE:
            self->writing = QByteArray();
            self->writing.reserve(qsizetype(self->expected));
            // Must come before the first write, as the advice is meant for pages that have not
            // been touched yet.
            adviseHugePages(self->writing.data(), self->writing.capacity());
            self->writeAt = 0;
            return 0;
        case ZIP_SOURCE_WRITE: {
            const qint64 end = self->writeAt + qint64(length);
            // After a seek back, a write that ends inside the existing bytes overwrites them and
            // leaves the size alone.
            if (end > self->writing.size()) {
                // At least doubling keeps repeated small writes from copying the buffer each time.
                // With capacity 100, 20 bytes written at 90 end at 110, so 200 are reserved and
                // the size becomes 110.
                if (end > self->writing.capacity())
                    self->writing.reserve(qsizetype(std::max(end, 2 * self->writing.capacity())));
                self->writing.resize(qsizetype(end));
            }
            std::memcpy(self->writing.data() + self->writeAt, data, size_t(length));
            self->writeAt = end;
            return zip_int64_t(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(self->writeAt),
                                                                  zip_uint64_t(self->writing.size()), data,
                                                                  length, &self->error);
            if (to < 0)
                return -1;
            self->writeAt = to;
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return self->writeAt;
        case ZIP_SOURCE_COMMIT_WRITE:
            // Moves the buffer instead of copying it, so the whole archive is not held twice.
            self->committed = std::move(self->writing);
            self->writing = QByteArray();
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            self->writing = QByteArray();
            return 0;
        case ZIP_SOURCE_REMOVE:
            // libzip removes an archive that has no entries when it is closed, so an empty entry
            // list gives an empty array and not an empty ZIP.
            self->committed = QByteArray();
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            // The target must survive this, because writeDeflatedZip takes committed out after
            // zip_close has released the source.
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // This ready-made mask promises the read, seek and write commands together, so each of
            // them needs its case above.
            return ZIP_SOURCE_SUPPORTS_WRITABLE;
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }
};

} // namespace

std::vector<DeflatedZipEntry> deflateZipEntries(const std::vector<ZipWriterEntry>& entries, bool withSha256)
{
    std::vector<DeflatedZipEntry> out(entries.size());
    // Every entry deflates into its own slice of one buffer, sized by the compressor's bound.
    std::vector<qint64> slices(entries.size() + 1, 0);
    {
        Compressor sizing(libdeflate_alloc_compressor(kLevel), &libdeflate_free_compressor);
        if (!sizing)
            fail("zip writer: no compressor");
        // Running sums of the worst-case sizes: bounds of 100 and 40 give 0, 100, 140, so entry 1
        // may write from 100 up to 140.
        for (std::size_t i = 0; i < entries.size(); ++i)
            slices[i + 1] = slices[i]
                + qint64(libdeflate_deflate_compress_bound(sizing.get(), size_t(entries[i].second.size())));
    }
    QByteArray storage(qsizetype(slices.back()), Qt::Uninitialized);
    adviseHugePages(storage.data(), storage.size());
    // Taken once while storage has a single owner. The workers write through this plain pointer,
    // since calling data() on a shared array could copy it.
    char* const base = storage.data();
    // Largest first, so one big entry (the database) does not start last and run alone.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
        return entries[a].second.size() > entries[b].second.size();
    });
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // The slot number is ignored: each worker keeps claiming entries until none is left, so a slow
    // entry holds up one worker only.
    const auto work = [&](int) {
        Compressor compressor(libdeflate_alloc_compressor(kLevel), &libdeflate_free_compressor);
        if (!compressor) {
            failed = true;
            return;
        }
        // The atomic increment gives each position to one worker, so no two write the same slice
        // or the same element of out. A failure elsewhere stops the loop before the next entry.
        for (std::size_t k = next++; k < order.size() && !failed; k = next++) {
            const std::size_t i = order[k];
            const auto& [name, bytes] = entries[i];
            // Indexed by the entry's original place, not its place in order, which keeps the
            // result in the given order.
            DeflatedZipEntry& entry = out[i];
            entry.name = name;
            entry.size = bytes.size();
            entry.crc32 = crc32Of(bytes);
            if (withSha256)
                entry.sha256 = sha256Hex(bytes);
            const auto bound = size_t(slices[i + 1] - slices[i]);
            const size_t written = libdeflate_deflate_compress(compressor.get(), bytes.constData(),
                                                               size_t(bytes.size()), base + slices[i], bound);
            if (written == 0) { // never within the bound; even empty content gives a final block
                failed = true;
                return;
            }
            entry.deflated = QByteArrayView(base + slices[i], qsizetype(written));
        }
    };
    // A bounded number of workers on the shared pool, each with its own compressor.
    const int workers = int(std::min<std::size_t>(entries.size(), std::size_t(std::max(1, QThread::idealThreadCount()))));
    // One number per worker: 3 entries on 8 cores give 3 workers, and no entries give an empty
    // list, for which no work runs.
    std::vector<int> slots(std::size_t(std::max(workers, 0)));
    std::iota(slots.begin(), slots.end(), 0);
    try {
        QtConcurrent::blockingMap(slots, work);
    } catch (...) {
        // Whatever a worker throws reaches this thread through blockingMap and becomes the one
        // exception type callers expect.
        fail("zip writer: compression failed");
    }
    if (failed)
        fail("zip writer: compression failed");
    for (DeflatedZipEntry& entry : out)
        entry.storage = storage; // keeps the slices alive
    return out;
}

QByteArray writeDeflatedZip(const std::vector<DeflatedZipEntry>& entries, const QDateTime& modified)
{
    MemoryTarget target;
    zip_error_init(&target.error);
    // Declared after target, so it runs first on return or throw, while target still exists.
    const auto finish = qScopeGuard([&target] { zip_error_fini(&target.error); });
    target.expected = 22;
    // Adds the fixed header sizes, the name twice at up to 3 UTF-8 bytes per QChar, the stream and
    // some room. One entry with a 5-letter name and 100 deflated bytes gives 22 + 30 + 46 + 30 +
    // 100 + 64 = 292.
    for (const DeflatedZipEntry& entry : entries)
        target.expected += 30 + 46 + 2 * qint64(entry.name.size()) * 3 + entry.deflated.size() + 64;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&MemoryTarget::callback, &target, &error);
    zip_error_fini(&error);
    if (!source)
        fail("zip writer: no target");
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source); // the failed open did not take it
        fail("zip writer: cannot open");
    }
    const time_t mtime = time_t(modified.toSecsSinceEpoch());
    for (const DeflatedZipEntry& entry : entries) {
        // The source reads straight from the entry's bytes, which outlive zip_close below.
        auto* state = new DeflatedSource;
        state->entry = &entry;
        state->mtime = mtime;
        zip_error_init(&state->error);
        zip_source_t* data = zip_source_function(archive, &DeflatedSource::callback, state);
        if (!data) {
            // No source was made, so ZIP_SOURCE_FREE will not come and the state is released by
            // hand.
            zip_error_fini(&state->error);
            delete state;
            zip_discard(archive);
            fail("zip writer: no entry source");
        }
        const QByteArray utf8 = entry.name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, utf8.constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive owns the source only once zip_file_add succeeds. Until then it is freed
            // here, which also deletes the state through the callback.
            zip_source_free(data);
            zip_discard(archive);
            fail("zip writer: entry refused");
        }
        const auto at = zip_uint64_t(index);
        // The method matches what DeflatedSource reports, which lets libzip copy the stream. Unix
        // attributes keep the mode in the upper 16 bits: octal 100644 is 0x81A4, stored as
        // 0x81A40000.
        if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kLevel) != 0
            || zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                                zip_uint32_t(S_IFREG | 0644) << 16)
                   != 0
            || zip_file_set_mtime(archive, at, mtime, 0) != 0) {
            zip_discard(archive);
            fail("zip writer: entry settings refused");
        }
    }
    // The entry sources are read and the target is written here. A failed close leaves the archive
    // open, so it still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        fail("zip writer: close failed");
    }
    return std::move(target.committed);
}

QByteArray writeZip(const std::vector<ZipWriterEntry>& entries, const QDateTime& modified)
{
    // The temporary vector lives until the call returns, and with it the storage that the views
    // point into.
    return writeDeflatedZip(deflateZipEntries(entries, false), modified);
}

} // namespace velorin
