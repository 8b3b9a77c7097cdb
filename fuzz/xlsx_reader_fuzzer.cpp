// libFuzzer target: the workbook reader must never crash, leak or hang, whatever the bytes.

#include "domain/imports/course_xlsx.h"
#include "domain/imports/personal_schedule_xlsx.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no mode byte to read. The size cap counts that byte too.
    if (size == 0 || size > 12 * 1024 * 1024)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QByteArray bytes = velorin::fuzz::workbookBytes(body, mode & 1);
    // The traps turn a broken result rule into a crash that libFuzzer reports: 100 issues pass,
    // 101 stop the run, and the digest must have length 64 even for unreadable input.
    if (mode & 2) {
        const auto draft = velorin::PersonalScheduleXlsx::parse(bytes);
        if (draft.issues().size() > 100 || draft.digest().size() != 64)
            __builtin_trap();
    } else {
        const auto draft = velorin::CourseXlsx::parse(bytes);
        if (draft.issues().size() > 100 || draft.digest().size() != 64)
            __builtin_trap();
    }
    return 0;
}
