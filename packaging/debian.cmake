# The Debian package of the two programs, made by CPack's DEB generator from this build: the
# package carries exactly what `cmake --install --prefix /usr` installs (so a new install rule
# needs no change here), stripped, with its dependencies computed by dpkg-shlibdeps from the
# binaries. scripts/package makes it; the package test checks it with lintian and installs it.
# CPack rather than debhelper: it packs the build at hand, where debhelper would build the sources
# again from a debian/ tree of its own, and the install rules stay the one list of what is shipped.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The build number is the version's fourth part, so a new build upgrades an installed one.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_FILE_NAME velorin_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELORIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "study planner for university students")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Velorin keeps a whole university term on one computer: semesters with their
period tables and school calendars, courses whose weekly rules become class
sessions, tasks and assignments, exams, personal schedules and knowledge points
to review, merged into one day and week agenda with reminders. Its interface is
in Simplified Chinese; an optional account synchronises a term between
computers.

Velorin 在一台电脑上管理整个学期：带节次表和校历的学期、按每周规则生成课次的
课程、任务与作业、考试、个人日程和需要复习的知识点，汇总到一个按日和按周查看的
日程中，并按时提醒。界面为简体中文；可选的账号可在多台电脑之间同步学期数据。")
string(REGEX REPLACE "/+$" "" _velorin_homepage "${VELORIN_SITE_ORIGIN}")
if(_velorin_homepage)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${_velorin_homepage}/")
endif()

# Installed as the system installs programs: under /usr (the autostart entry in /etc/xdg), with
# the install rules run under DESTDIR so that the files naming the programs get their real paths.
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0)

# What the program loads or reads at run time and no linker sees: the fonts it draws with, Qt's
# Simplified-Chinese texts and the image plugin of WebP pictures on course pages; then what the
# binaries link, found by dpkg-shlibdeps (shlibdeps.cmake; the planner's own libraries sit in the
# package's private folder, which their RUNPATH names).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/shlibdeps.cmake)
# CPack passes on only its own variables.
set(CPACK_VELORIN_LIBRARY_DIR /usr/${VELORIN_INSTALL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk, fonts-noto-color-emoji, qt6-translations-l10n, qt6-image-formats-plugins")
# A native window on Wayland, and the desktop's font size on GNOME.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-gtk-platformtheme")

# The autostart entry is configuration: kept when the student changed it, removed on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
