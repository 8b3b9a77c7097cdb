# Run by CPack after the install into its staging folder (CPACK_PRE_BUILD_SCRIPTS): computes the
# package's dependencies from its binaries with dpkg-shlibdeps and adds them to the Depends field.
# CPack's own run of it also adds maintainer scripts that call ldconfig whenever a library lies
# under /usr/lib, which the libraries of the package's private folder never need.
set(_root "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}")
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_root}/*")
set(_binaries "")
foreach(_file IN LISTS _files)
  if(IS_SYMLINK "${_file}")
    continue()
  endif()
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    list(APPEND _binaries "${_file}")
  endif()
endforeach()
if(NOT _binaries)
  message(FATAL_ERROR "No programs or libraries in ${_root}")
endif()
# dpkg-shlibdeps wants a control file and, to resolve $ORIGIN, the package's DEBIAN folder.
file(WRITE "${_root}/debian/control" "")
file(MAKE_DIRECTORY "${_root}/DEBIAN")
execute_process(
  COMMAND dpkg-shlibdeps -O --warnings=0 "-l${_root}${CPACK_VELORIN_LIBRARY_DIR}"
    ${_binaries}
  WORKING_DIRECTORY "${_root}"
  RESULT_VARIABLE _status
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _errors)
file(REMOVE_RECURSE "${_root}/debian" "${_root}/DEBIAN")
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${_errors}")
endif()
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _found "${_output}")
if(NOT CMAKE_MATCH_1)
  message(FATAL_ERROR "dpkg-shlibdeps named no dependencies: ${_output}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${CMAKE_MATCH_1}")
