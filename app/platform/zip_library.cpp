/*
 * Looks up libzip's functions by name at run time and hands them out as one table of typed
 * pointers. The first call of zipLibrary builds a single OpenedZip, which opens the library and
 * then fills the table from it; later calls return the same table. Library and table live in one
 * object, so the pointers stay together with the library they came from.
 */
#include "platform/zip_library.h"

#include "platform/system_library.h"

#include "build_config.h"

namespace velorin {

namespace {

struct OpenedZip {
    SystemLibrary library{VELORIN_LIBZIP_SONAME, QStringLiteral("无法载入压缩文件组件（libzip），请重新安装 Velorin。")};
    // The initializers are matched to ZipLibrary's members by position alone, so both lists must
    // change together. The compiler would not notice zip_error_fini and zip_error_init changing
    // places, as both have the same type. The member library must stay declared first, since these
    // lookups already use it.
    ZipLibrary functions{
        library.function<decltype(&::zip_close)>("zip_close"),
        library.function<decltype(&::zip_discard)>("zip_discard"),
        library.function<decltype(&::zip_error_code_zip)>("zip_error_code_zip"),
        library.function<decltype(&::zip_error_fini)>("zip_error_fini"),
        library.function<decltype(&::zip_error_init)>("zip_error_init"),
        library.function<decltype(&::zip_error_set)>("zip_error_set"),
        library.function<decltype(&::zip_error_to_data)>("zip_error_to_data"),
        library.function<decltype(&::zip_fclose)>("zip_fclose"),
        library.function<decltype(&::zip_file_add)>("zip_file_add"),
        library.function<decltype(&::zip_file_set_external_attributes)>("zip_file_set_external_attributes"),
        library.function<decltype(&::zip_file_set_mtime)>("zip_file_set_mtime"),
        library.function<decltype(&::zip_fopen_index)>("zip_fopen_index"),
        library.function<decltype(&::zip_fread)>("zip_fread"),
        library.function<decltype(&::zip_get_name)>("zip_get_name"),
        library.function<decltype(&::zip_get_num_entries)>("zip_get_num_entries"),
        library.function<decltype(&::zip_open_from_source)>("zip_open_from_source"),
        library.function<decltype(&::zip_set_file_compression)>("zip_set_file_compression"),
        library.function<decltype(&::zip_source_buffer_create)>("zip_source_buffer_create"),
        library.function<decltype(&::zip_source_free)>("zip_source_free"),
        library.function<decltype(&::zip_source_function)>("zip_source_function"),
        library.function<decltype(&::zip_source_function_create)>("zip_source_function_create"),
        library.function<decltype(&::zip_source_make_command_bitmap)>("zip_source_make_command_bitmap"),
        library.function<decltype(&::zip_source_seek_compute_offset)>("zip_source_seek_compute_offset"),
        library.function<decltype(&::zip_stat_index)>("zip_stat_index"),
        library.function<decltype(&::zip_stat_init)>("zip_stat_init"),
    };
};

} // namespace

const ZipLibrary& zipLibrary()
{
    // Threads that arrive during the first construction wait for it; if it throws, the static
    // stays unmade.
    static const OpenedZip opened;
    return opened.functions;
}

} // namespace velorin
