# Writes the AppStream metainfo from its template. AppStream wants web addresses for the homepage
# and the screenshots, so both appear only when the build names its site; the images are the
# screenshot tests' pictures kept in assets/screenshots/, published under <site>/screenshots/.
# Runs at configure time (included) and as a script (cmake -P) with the same variables:
#   TEMPLATE, OUTPUT, SCREENSHOTS_DIR, VELORIN_APP_ID, VELORIN_RELEASE_VERSION, VELORIN_RELEASE_DATE,
#   VELORIN_SITE_ORIGIN.

# The component's id: the application id in lower case, as AppStream wants it (the desktop entry it
# launches keeps the application id).
string(TOLOWER "${VELORIN_APP_ID}" VELORIN_METAINFO_ID)

# Caption of each screenshot, in English and Chinese, by file name.
set(_velorin_screenshots
  "home-today.png|Today: tasks due and the day's agenda|今日：待办任务和当天日程"
  "home-tasks.png|Tasks with their counters and filters|任务：计数与筛选"
  "review-screen.png|Knowledge points to review|复习：需要复习的知识点")

set(VELORIN_METAINFO_WEB "")
string(REGEX REPLACE "/+$" "" _velorin_site "${VELORIN_SITE_ORIGIN}")
if(NOT _velorin_site STREQUAL "")
  string(APPEND VELORIN_METAINFO_WEB "  <url type=\"homepage\">${_velorin_site}/</url>\n")
  string(APPEND VELORIN_METAINFO_WEB "  <screenshots>\n")
  set(_velorin_first TRUE)
  foreach(_entry IN LISTS _velorin_screenshots)
    string(REPLACE "|" ";" _parts "${_entry}")
    list(GET _parts 0 _file)
    list(GET _parts 1 _english)
    list(GET _parts 2 _chinese)
    if(NOT EXISTS "${SCREENSHOTS_DIR}/${_file}")
      message(FATAL_ERROR "screenshot ${_file} missing from ${SCREENSHOTS_DIR}")
    endif()
    if(_velorin_first)
      string(APPEND VELORIN_METAINFO_WEB "    <screenshot type=\"default\">\n")
      set(_velorin_first FALSE)
    else()
      string(APPEND VELORIN_METAINFO_WEB "    <screenshot>\n")
    endif()
    string(APPEND VELORIN_METAINFO_WEB
      "      <caption>${_english}</caption>\n"
      "      <caption xml:lang=\"zh-CN\">${_chinese}</caption>\n"
      "      <image>${_velorin_site}/screenshots/${_file}</image>\n"
      "    </screenshot>\n")
  endforeach()
  string(APPEND VELORIN_METAINFO_WEB "  </screenshots>\n")
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
