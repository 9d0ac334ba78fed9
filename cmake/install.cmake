# Installation in the layout of a Linux application: the three programs, the
# data they need at run time, the udev rule, the menu entry with its icon and
# AppStream metadata, manual pages and bash completion. scripts/package turns
# an installation under /usr into the Debian package.
include(GNUInstallDirs)

# The desktop id names the menu entry and the metadata; the home page is
# where the metadata's screenshot is published. The project has no public
# address yet: both use the reserved example domain until it has.
set(MLINK_APP_ID "example.morvaline.Link" CACHE STRING "desktop and AppStream id")
set(MLINK_HOMEPAGE "https://morvaline.example/link" CACHE STRING "home page address")
# Relative to the prefix: /usr/lib/udev/rules.d for the package.
set(MLINK_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "where udev rules are installed")

set(MLINK_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/morvaline-link)
set(desktop_src ${CMAKE_SOURCE_DIR}/data/desktop)
set(generated ${CMAKE_BINARY_DIR}/generated)

# One version for the programs and the package: project(... VERSION).
configure_file(${CMAKE_SOURCE_DIR}/cmake/version.h.in ${generated}/mlink_version.h @ONLY)
target_include_directories(mlink_core PUBLIC ${generated})

set(programs mlink)
foreach(prog mlink-sim morvaline-link)
  if(TARGET ${prog})
    list(APPEND programs ${prog})
  endif()
endforeach()
install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The demo working folder (the desktop menu's first start copies its
# pelloway.ini), the scenarios and the demo firmware images.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/demo/ DESTINATION ${MLINK_SHARE_DIR}/demo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/sim/ DESTINATION ${MLINK_SHARE_DIR}/scenarios)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/firmware/ DESTINATION ${MLINK_SHARE_DIR}/firmware)
install(FILES ${CMAKE_SOURCE_DIR}/data/udev/60-morvaline-link.rules
        DESTINATION ${MLINK_UDEV_RULES_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/mlink
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The menu entry, its icon and the software centre's metadata.
file(READ ${desktop_src}/morvaline-link.metainfo.xml.in metainfo)
if(NOT metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "data/desktop/morvaline-link.metainfo.xml.in has no <release> for "
                      "version ${PROJECT_VERSION}: add one with its date")
endif()
configure_file(${desktop_src}/morvaline-link.desktop.in ${generated}/${MLINK_APP_ID}.desktop @ONLY)
configure_file(${desktop_src}/morvaline-link.metainfo.xml.in
               ${generated}/${MLINK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${generated}/${MLINK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/${MLINK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${desktop_src}/morvaline-link.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

find_program(RSVG_CONVERT rsvg-convert)
if(RSVG_CONVERT)
  set(icon_files)
  foreach(size 16 22 24 32 48 64 128 256)
    set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/morvaline-link.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${desktop_src}/morvaline-link.svg
      DEPENDS ${desktop_src}/morvaline-link.svg VERBATIM)
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    list(APPEND icon_files ${png})
  endforeach()
  add_custom_target(icons ALL DEPENDS ${icon_files})
else()
  message(WARNING "rsvg-convert (librsvg2-bin) not found: only the scalable icon is installed")
endif()

# Manual pages, made from the programs' own --help, so that they cannot drift
# from it. mlink's page also gets each command's own --help, collected by
# cmake/man_commands.sh; the parts that --help does not tell (exit status,
# files, environment, examples) come from docs/man/*.h2m.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(MLINK_FULL_SHARE_DIR ${CMAKE_INSTALL_FULL_DATADIR}/morvaline-link)
  cmake_path(ABSOLUTE_PATH MLINK_UDEV_RULES_DIR BASE_DIRECTORY ${CMAKE_INSTALL_PREFIX}
             OUTPUT_VARIABLE MLINK_FULL_UDEV_RULES_DIR)
  set(man_pages)
  foreach(prog IN LISTS programs)
    set(page ${CMAKE_BINARY_DIR}/man/${prog}.1)
    set(include ${CMAKE_BINARY_DIR}/man/${prog}.h2m)
    configure_file(${CMAKE_SOURCE_DIR}/docs/man/${prog}.h2m.in ${include} @ONLY)
    set(extra_includes)
    set(commands)
    if(prog STREQUAL "mlink")
      set(commands ${CMAKE_BINARY_DIR}/man/mlink-commands.h2m)
      add_custom_command(OUTPUT ${commands}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/man_commands.sh $<TARGET_FILE:mlink> ${commands}
        DEPENDS mlink ${CMAKE_SOURCE_DIR}/cmake/man_commands.sh VERBATIM)
      set(extra_includes --include ${commands})
    endif()
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${HELP2MAN} --no-info --section 1 ${extra_includes} --include ${include}
              --output ${page}.tmp $<TARGET_FILE:${prog}>
      # The link options' group as a subsection of its own.
      COMMAND perl -0p -e
              "s/^\\.PP\\n\\[Option Group: (.*)\\]\\n\\.IP\\n(.*)\\nOptions:\\n/.SS \"$1 options\"\\n$2.\\n/mg"
              ${page}.tmp > ${page}
      COMMAND ${CMAKE_COMMAND} -E rm ${page}.tmp
      DEPENDS ${prog} ${include} ${commands} VERBATIM)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(man ALL DEPENDS ${man_pages})

  # Every command that mlink --help lists has its place in the manual page.
  add_test(NAME mlink_man_page_lists_every_command
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/check_man_page.sh $<TARGET_FILE:mlink>
            ${CMAKE_BINARY_DIR}/man/mlink.1)
else()
  message(WARNING "help2man not found: no manual pages are made")
endif()
