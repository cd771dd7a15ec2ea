# `cmake --install build --prefix P`: both tools and their command-line
# companions into P/bin, and what a desktop needs to offer the viewer for
# bundles: its menu entry, its icon and the bundle file type.
include(GNUInstallDirs)

set(TV_APP_ID io.github.tovrin.TovrinView)
set(TV_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/tovrinview/desktop)

# The command-line programs come from their own folders; each is installed
# once it exists as a target.
set(INSTALLED_PROGRAMS)
foreach(program tovrinview tovrin pakvel pakvel-export)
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

# Installs into a fresh prefix and checks what arrives there.
list(JOIN INSTALLED_PROGRAMS " " programs_arg)
list(JOIN TV_INSTALLED_ICON_SIZES " " sizes_arg)
add_test(NAME install_into_prefix
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/install/check_install.sh ${CMAKE_BINARY_DIR} ${TV_APP_ID}
                 "${programs_arg}" "${sizes_arg}")
set_tests_properties(install_into_prefix PROPERTIES TIMEOUT 180)
