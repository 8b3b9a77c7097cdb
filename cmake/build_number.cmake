# The build number, the version's fourth part: the number of commits in the source's history up
# to the one built (`git rev-list --count HEAD`). Every commit of main has all commits of the one
# before it and itself, so each build of main is newer than the last, for dpkg and for the update
# check alike.
#
# VELORIN_BUILD_NUMBER gives it by hand (a packager's own numbering, or a tree without its
# history). Without it, a tree whose history is not all there builds as build 1, older than every
# build made from the history, and says so: a tree that is not a git checkout of its own (a source
# archive), and a shallow clone, which counts only the commits it fetched. Such a build still builds
# and tests; scripts/package refuses to make a package of it (VELORIN_BUILD_FROM is "none").
# Moving HEAD (a commit, a checkout, a pull) configures again, so the number follows it.
set(VELORIN_BUILD_NUMBER "" CACHE STRING
  "The build number, 1 to 2147483647; empty: the number of commits up to the checked-out one")

function(_velorin_check_build_number number origin)
  # The update check reads build numbers of 1 to 2,147,483,647.
  string(LENGTH "${number}" _length)
  if(NOT number MATCHES "^[1-9][0-9]*$" OR _length GREATER 10
     OR (_length EQUAL 10 AND number STRGREATER "2147483647"))
    message(FATAL_ERROR "The build number ${origin} (${number}) is not a whole number of 1 to 2147483647.")
  endif()
endfunction()

function(_velorin_git out)
  execute_process(COMMAND ${VELORIN_GIT} ${ARGN}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_status EQUAL 0)
    set(${out} "${_output}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

if(NOT VELORIN_BUILD_NUMBER STREQUAL "")
  _velorin_check_build_number("${VELORIN_BUILD_NUMBER}" "of VELORIN_BUILD_NUMBER")
  set(VELORIN_BUILD "${VELORIN_BUILD_NUMBER}")
  set(VELORIN_BUILD_FROM setting CACHE INTERNAL "Where the build number came from")
else()
  find_program(VELORIN_GIT git)
  set(_velorin_top "")
  if(VELORIN_GIT)
    # Absolute paths: a worktree's git folder lies in the main checkout's, and its refs there.
    _velorin_git(_velorin_paths rev-parse --path-format=absolute --show-toplevel --git-dir --git-common-dir)
    if(_velorin_paths)
      string(REPLACE "\n" ";" _velorin_paths "${_velorin_paths}")
      list(GET _velorin_paths 0 _velorin_top)
      list(GET _velorin_paths 1 _velorin_git_dir)
      list(GET _velorin_paths 2 _velorin_common_dir)
    endif()
  endif()
  # Only the history of this tree itself counts, not one of a folder it was unpacked into.
  file(REAL_PATH "${CMAKE_CURRENT_SOURCE_DIR}" _velorin_source)
  if(_velorin_top)
    file(REAL_PATH "${_velorin_top}" _velorin_top)
  endif()
  set(_velorin_shallow "")
  if(_velorin_top STREQUAL _velorin_source)
    _velorin_git(_velorin_shallow rev-parse --is-shallow-repository)
  endif()
  if(NOT _velorin_top STREQUAL _velorin_source OR _velorin_shallow STREQUAL "true")
    if(_velorin_shallow STREQUAL "true")
      set(_velorin_missing "This clone is shallow, so its count of commits is too low")
    else()
      set(_velorin_missing "No git history for ${_velorin_source}")
    endif()
    message(WARNING "${_velorin_missing}: building as build 1, older than every build from the "
      "whole history. `git fetch --unshallow` (in a shallow clone) or VELORIN_BUILD_NUMBER numbers it.")
    set(VELORIN_BUILD 1)
    set(VELORIN_BUILD_FROM none CACHE INTERNAL "Where the build number came from")
  else()
    set(VELORIN_BUILD_FROM history CACHE INTERNAL "Where the build number came from")
    _velorin_git(VELORIN_BUILD rev-list --count HEAD)
    _velorin_check_build_number("${VELORIN_BUILD}" "counted from the history")
  endif()
  # What moves when HEAD does: HEAD itself (a checkout), its log (every commit, reset, pull), the
  # branch it names, loose or packed, and a shallow clone's list of cut-off commits, which goes
  # when the history is fetched whole. Only files that are there: a missing one would configure at
  # every build.
  if(_velorin_top STREQUAL _velorin_source)
    _velorin_git(_velorin_branch symbolic-ref -q HEAD)
    set(_velorin_watched "${_velorin_git_dir}/HEAD" "${_velorin_git_dir}/logs/HEAD"
      "${_velorin_common_dir}/packed-refs" "${_velorin_common_dir}/shallow")
    if(_velorin_branch)
      list(APPEND _velorin_watched "${_velorin_common_dir}/${_velorin_branch}")
    endif()
    foreach(_velorin_file IN LISTS _velorin_watched)
      if(EXISTS "${_velorin_file}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_velorin_file}")
      endif()
    endforeach()
  endif()
endif()
