# The compiler's and linker's hardening, for every target of the build (the package's and the
# default build alike): the flags Debian builds its programs with, as dpkg-buildflags gives them with
# every hardening feature on, completed by the written-out list below where dpkg-buildflags leaves
# one out (bookworm's has no control-flow or stack-clash protection). A build machine without
# dpkg-buildflags takes the written-out list alone. Included once, before the targets.
#
# Left out on purpose: -O and -g (the build type decides them) and the file-prefix maps (the paths
# in the debug information stay the real ones, and ccache can share objects between trees).

option(VELORIN_HARDENING "Build with the stack protector, fortified functions, control-flow protection, RELRO and BIND_NOW" ON)

# What Debian's hardening=+all gives on amd64: the stack protector, fortified functions (which
# need optimisation), format checks, stack-clash and control-flow protection; full RELRO with
# immediate binding. Position-independent executables are the compiler's own default (Debian's,
# as the distributions' compilers do), and the package test checks them.
set(VELORIN_HARDENING_COMPILE_FLAGS
  -fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat -Werror=format-security
  -D_FORTIFY_SOURCE=2)
set(VELORIN_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)

if(VELORIN_HARDENING)
  find_program(VELORIN_DPKG_BUILDFLAGS dpkg-buildflags)
  set(_velorin_compile "")
  set(_velorin_link "")
  if(VELORIN_DPKG_BUILDFLAGS)
    foreach(_kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env
          "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-fixfilepath,-fixdebugpath"
          ${VELORIN_DPKG_BUILDFLAGS} --get ${_kind}
        OUTPUT_VARIABLE _velorin_flags OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _velorin_result)
      if(NOT _velorin_result EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${_kind} failed")
      endif()
      separate_arguments(_velorin_flags UNIX_COMMAND "${_velorin_flags}")
      foreach(_flag IN LISTS _velorin_flags)
        if(_flag MATCHES "^-O|^-g|prefix-map=")
          continue()
        endif()
        if(_kind STREQUAL "LDFLAGS")
          list(APPEND _velorin_link ${_flag})
        else()
          list(APPEND _velorin_compile ${_flag})
        endif()
      endforeach()
    endforeach()
  endif()
  # The written-out list fills in what dpkg-buildflags did not give (or stands alone without it).
  # A flag with a level (-D_FORTIFY_SOURCE=3, -fcf-protection=full) counts as given at any level.
  foreach(_flag IN LISTS VELORIN_HARDENING_COMPILE_FLAGS)
    set(_velorin_stem "${_flag}")
    if(NOT _flag MATCHES "^-W")
      string(REGEX REPLACE "=.*" "" _velorin_stem "${_flag}")
    endif()
    set(_velorin_given FALSE)
    foreach(_have IN LISTS _velorin_compile)
      if(_have STREQUAL _velorin_stem OR _have MATCHES "^${_velorin_stem}=")
        set(_velorin_given TRUE)
      endif()
    endforeach()
    if(NOT _velorin_given)
      list(APPEND _velorin_compile ${_flag})
    endif()
  endforeach()
  foreach(_flag IN LISTS VELORIN_HARDENING_LINK_FLAGS)
    if(NOT _flag IN_LIST _velorin_link)
      list(APPEND _velorin_link ${_flag})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _velorin_compile)
  foreach(_flag IN LISTS _velorin_compile)
    if(_flag MATCHES "^-D_FORTIFY_SOURCE")
      # glibc's fortified functions need optimisation, and AddressSanitizer checks the same calls
      # itself (it reports what the fortified versions would abort on).
      list(REMOVE_ITEM _velorin_compile ${_flag})
      if(NOT VELORIN_SANITIZE)
        add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${_flag}>")
        list(APPEND _velorin_compile "${_flag} (unless Debug)")
      endif()
    else()
      add_compile_options(${_flag})
    endif()
  endforeach()
  add_link_options(${_velorin_link})
  list(JOIN _velorin_compile " " _velorin_shown_compile)
  list(JOIN _velorin_link " " _velorin_shown_link)
  message(STATUS "Hardening: ${_velorin_shown_compile} ${_velorin_shown_link}")
endif()
