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
target_include_directories(mlink_cli PUBLIC ${generated})
