# `cmake --install build --prefix P`: both tools and their command-line
# companions into P/bin, and what a desktop needs to offer the viewer for
# bundles: its menu entry, its icon and the bundle file type; what a Debian
# system expects of every program: manual pages, AppStream metadata, bash
# completion, the change log and the copyright notice.
include(GNUInstallDirs)

# The package's name, and the version's date and maintainer as the change
# log's newest entry gives them: the manual pages, the AppStream release and
# the package all take them from there.
set(TOOLS_PACKAGE_NAME adventure-resource-tools)
set(TOOLS_CHANGELOG ${CMAKE_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${TOOLS_CHANGELOG} changelog_head LIMIT_COUNT 1)
file(STRINGS ${TOOLS_CHANGELOG} changelog_trailers REGEX "^ -- ")
list(GET changelog_trailers 0 changelog_trailer)
if(NOT changelog_trailer MATCHES "^ -- (.+ <[^>]+>)  (.+)$")
  message(FATAL_ERROR "packaging/changelog: no \" -- NAME <MAIL>  DATE\" line")
endif()
set(TOOLS_MAINTAINER "${CMAKE_MATCH_1}")
set(changelog_date "${CMAKE_MATCH_2}")
execute_process(COMMAND date -u -d "${changelog_date}" +%F OUTPUT_VARIABLE TOOLS_RELEASE_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND date -u -d "${changelog_date}" +%s OUTPUT_VARIABLE TOOLS_RELEASE_EPOCH
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT changelog_head MATCHES "^${TOOLS_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not start with version ${PROJECT_VERSION}: "
                  "add an entry for it (its date is the release's date)")
endif()

set(TV_APP_ID io.github.tovrin.TovrinView)
set(TV_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/tovrinview/desktop)

# The command-line programs come from their own folders; each is installed
# once it exists as a target.
set(INSTALLED_PROGRAMS)
foreach(program tovrinview tovrin pakvel pakvel-export pakvel-import)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND INSTALLED_PROGRAMS ${program})
  endif()
endforeach()

install(FILES ${TV_DESKTOP_DIR}/${TV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TV_DESKTOP_DIR}/${TV_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${TV_DESKTOP_DIR}/${TV_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Fixed sizes of the icon for menus, task bars and window icons that do not
# draw SVG, rendered from the one drawing at build time.
set(TV_ICON_SIZES 16 24 32 48 64 128 256)
find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(TV_ICON_PNGS)
  foreach(size ${TV_ICON_SIZES})
    set(dir ${CMAKE_BINARY_DIR}/icons/${size}x${size})
    set(png ${dir}/${TV_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${TV_DESKTOP_DIR}/${TV_APP_ID}.svg
                       DEPENDS ${TV_DESKTOP_DIR}/${TV_APP_ID}.svg
                       VERBATIM)
    list(APPEND TV_ICON_PNGS ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(tovrinview_icons ALL DEPENDS ${TV_ICON_PNGS})
  set(TV_INSTALLED_ICON_SIZES ${TV_ICON_SIZES})
else()
  message(STATUS "rsvg-convert not found: the viewer's icon is installed as SVG only")
  set(TV_INSTALLED_ICON_SIZES)
endif()

# Manual pages, section 1, one scdoc source each in docs/man/, installed
# compressed as Debian keeps them. Dated by the release, not the build, so
# that every build gives the same pages.
find_program(SCDOC scdoc)
find_program(GZIP gzip)
set(TOOLS_MAN_PAGES)
if(SCDOC AND GZIP)
  foreach(program ${INSTALLED_PROGRAMS})
    set(source ${CMAKE_SOURCE_DIR}/docs/man/${program}.1.scd)
    if(NOT EXISTS ${source})
      message(WARNING "${program} has no manual page: write docs/man/${program}.1.scd")
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page} ${page}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
                       COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TOOLS_RELEASE_EPOCH}
                               sh -c "\"$0\" < \"$1\" > \"$2\" && \"$3\" -9nc \"$2\" > \"$2.gz\""
                               ${SCDOC} ${source} ${page} ${GZIP}
                       DEPENDS ${source}
                       VERBATIM)
    list(APPEND TOOLS_MAN_PAGES ${page})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${TOOLS_MAN_PAGES})
else()
  message(STATUS "scdoc not found: no manual pages (scripts/install-deps installs it)")
endif()

# Completion of tovrin's commands, options and entry names in bash.
if(TARGET tovrin)
  install(FILES ${CMAKE_SOURCE_DIR}/tovrinview/cli/tovrin.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME tovrin)
endif()

# AppStream metadata. Screenshots need a public address (software centres
# fetch them); give the folder that serves the README's pictures, e.g.
# -DTOOLS_SCREENSHOTS_URL=https://HOST/PATH/docs, to list them.
set(TOOLS_SCREENSHOTS_URL "" CACHE STRING "Public web address of the folder that holds docs/*.png")
set(TV_METAINFO_SCREENSHOTS "")
if(TOOLS_SCREENSHOTS_URL)
  string(REGEX REPLACE "/+$" "" shots "${TOOLS_SCREENSHOTS_URL}")
  string(CONCAT TV_METAINFO_SCREENSHOTS
         "  <screenshots>\n"
         "    <screenshot type=\"default\">\n"
         "      <caption>tovrinview with the demo bundle open</caption>\n"
         "      <image>${shots}/tovrinview.png</image>\n"
         "    </screenshot>\n"
         "    <screenshot>\n"
         "      <caption>pakvel showing the demo costume</caption>\n"
         "      <image>${shots}/pakvel.png</image>\n"
         "    </screenshot>\n"
         "  </screenshots>\n")
endif()
set(TV_METAINFO ${CMAKE_BINARY_DIR}/metainfo/${TV_APP_ID}.metainfo.xml)
configure_file(${TV_DESKTOP_DIR}/${TV_APP_ID}.metainfo.xml.in ${TV_METAINFO} @ONLY)
install(FILES ${TV_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The change log, compressed as Debian keeps it, and the copyright notice.
set(TOOLS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${TOOLS_PACKAGE_NAME})
if(GZIP)
  set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                     COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${GZIP} ${TOOLS_CHANGELOG} ${changelog_gz}
                     DEPENDS ${TOOLS_CHANGELOG}
                     VERBATIM)
  add_custom_target(changelog_gz ALL DEPENDS ${changelog_gz})
  install(FILES ${changelog_gz} DESTINATION ${TOOLS_DOC_DIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${TOOLS_DOC_DIR})

# Installs into a fresh prefix and checks what arrives there.
list(JOIN INSTALLED_PROGRAMS " " programs_arg)
list(JOIN TV_INSTALLED_ICON_SIZES " " sizes_arg)
add_test(NAME install_into_prefix
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check_install.sh ${CMAKE_BINARY_DIR} ${TV_APP_ID}
                 "${programs_arg}" "${sizes_arg}")
set_tests_properties(install_into_prefix PROPERTIES TIMEOUT 180)

# The package as `make deb` makes it, unpacked and checked; tovrin's
# completion on the demo bundle.
add_test(NAME package_deb COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/check_package.sh ${CMAKE_BINARY_DIR}
                                  "${programs_arg}")
set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600)
if(TARGET tovrin)
  add_test(NAME tovrin_bash_completion
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/completion/check_completion.sh
                   ${CMAKE_SOURCE_DIR}/tovrinview/cli/tovrin.bash-completion $<TARGET_FILE:tovrin>
                   ${CMAKE_BINARY_DIR}/demo/demo.lab)
  set_tests_properties(tovrin_bash_completion PROPERTIES LABELS package TIMEOUT 120)
endif()
