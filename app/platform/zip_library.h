#pragma once

#include <zip.h>

namespace velorin {

// libzip's functions, opened when the first archive is read or written (platform/system_library.h).
struct ZipLibrary {
    decltype(&::zip_close) close;
    decltype(&::zip_discard) discard;
    decltype(&::zip_error_code_zip) error_code_zip;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_error_init) error_init;
    decltype(&::zip_error_set) error_set;
    decltype(&::zip_error_to_data) error_to_data;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_file_add) file_add;
    decltype(&::zip_file_set_external_attributes) file_set_external_attributes;
    decltype(&::zip_file_set_mtime) file_set_mtime;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_get_name) get_name;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_open_from_source) open_from_source;
    decltype(&::zip_set_file_compression) set_file_compression;
    decltype(&::zip_source_buffer_create) source_buffer_create;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_source_function) source_function;
    decltype(&::zip_source_function_create) source_function_create;
    decltype(&::zip_source_make_command_bitmap) source_make_command_bitmap;
    decltype(&::zip_source_seek_compute_offset) source_seek_compute_offset;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_stat_init) stat_init;
};

// Made by the first thread that asks; throws StateError when libzip cannot be opened, and is tried
// again at the next call.
const ZipLibrary& zipLibrary();

} // namespace velorin
