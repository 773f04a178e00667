# Installs what a desktop needs beside the programs, and the packages: a .deb on Linux, a .zip on Windows.

set(CPACK_PACKAGE_NAME tristep-duostep)
set(CPACK_PACKAGE_VENDOR Zerbant)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Exact n! with timing by four clocks (tristep and duostep)")
# The .deb needs a Maintainer field; set the real address when packages are published.
set(ZB_PACKAGE_MAINTAINER "Zerbant <zerbant@example.invalid>" CACHE STRING "Maintainer of the packages")
set(CPACK_PACKAGE_CONTACT "${ZB_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  # Two self-contained .exe files and a read-me at the top of the archive: unzip and start.
  install(TARGETS tristep duostep RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/builds/windows-readme.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
set(ZB_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/platform/linux/desktop)
foreach(program tristep duostep)
  set(id org.zerbant.${program})
  install(FILES ${ZB_DESKTOP_DIR}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZB_DESKTOP_DIR}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # One picture, named after each program's id so that menus, software centres and the window agree.
  foreach(size 16 24 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/png/program-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${id}.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/icons/program.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${id}.svg)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Japanese font every text of the window is a row of boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tristep and duostep compute n! exactly (tristep for n up to 1000000, three\n\
factors per pass; duostep for n up to 2500000, two factors per pass). A small\n\
console-like window shows the digit count and leading digits, every digit is\n\
written to a text file, and the multiplication is timed by four clocks at once.\n\
The texts are Japanese; where no display can be reached the programs run in\n\
the terminal.")
include(CPack)
