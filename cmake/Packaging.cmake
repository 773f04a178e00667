# Installs what a desktop needs beside the programs, and the packages: a .deb on Linux, a .zip and an .msi on Windows.

set(CPACK_PACKAGE_NAME ${ZB_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR ${ZB_PUBLISHER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Exact n! with timing by four clocks (tristep and duostep)")
# The .deb needs a Maintainer field; set the real address when packages are published.
set(ZB_PACKAGE_MAINTAINER "${ZB_PUBLISHER} <zerbant@example.invalid>" CACHE STRING "Maintainer of the packages")
set(CPACK_PACKAGE_CONTACT "${ZB_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  # Two self-contained .exe files, a read-me and the licence at the top of the archive: unzip and start.
  # The licence's notice goes with every copy; its lines end in CR LF for Notepad.
  set(ZB_WINDOWS_LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  file(CONFIGURE OUTPUT ${ZB_WINDOWS_LICENSE} CONTENT "${licence}" @ONLY NEWLINE_STYLE CRLF)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(TARGETS tristep duostep RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/builds/windows-readme.txt DESTINATION . RENAME README.txt)
  install(FILES ${ZB_WINDOWS_LICENSE} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(ZB_WINDOWS_PACKAGE ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
  set(CPACK_PACKAGE_FILE_NAME ${ZB_WINDOWS_PACKAGE})
  include(CPack)

  # The installer: wixl builds it from the WiX source in a folder holding the stripped programs, the
  # icon, the read-me and the licence (it finds files by names relative to where it runs). Without wixl there is no .msi target.
  find_program(ZB_WIXL wixl)
  find_program(ZB_MSIINFO msiinfo)
  find_program(ZB_MSIBUILD msibuild)
  if(NOT ZB_WIXL OR NOT ZB_MSIINFO OR NOT ZB_MSIBUILD)
    message(STATUS "wixl, msiinfo or msibuild not found: no .msi (Debian packages wixl, msitools)")
    return()
  endif()
  set(ZB_MSI_WXS ${PROJECT_SOURCE_DIR}/packaging/windows/tristep-duostep.wxs)
  # The installer's dialogs, as tables that make_msi.cmake adds to what wixl has built.
  set(ZB_MSI_UI ${PROJECT_SOURCE_DIR}/packaging/windows/ui)
  file(GLOB ui_tables CONFIGURE_DEPENDS ${ZB_MSI_UI}/*.idt)
  # The File table carries the programs' versions, as their version information has them.
  string(REGEX REPLACE "^0+([0-9])" "\\1" minor "${PROJECT_VERSION_MINOR}")
  set(ZB_FILE_VERSION ${PROJECT_VERSION_MAJOR}.${minor}.0.0)
  set(stage ${CMAKE_BINARY_DIR}/msi/stage)
  set(msi ${CMAKE_BINARY_DIR}/msi/${ZB_WINDOWS_PACKAGE}.msi)
  file(MAKE_DIRECTORY ${stage})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/make_msi.cmake.in ${CMAKE_BINARY_DIR}/msi/make_msi.cmake @ONLY)
  add_custom_command(OUTPUT ${msi}
    COMMAND ${CMAKE_STRIP} -o ${stage}/tristep.exe $<TARGET_FILE:tristep>
    COMMAND ${CMAKE_STRIP} -o ${stage}/duostep.exe $<TARGET_FILE:duostep>
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/icons/program.ico ${stage}/program.ico
    COMMAND ${CMAKE_COMMAND} -E copy ${ZB_WINDOWS_LICENSE} ${stage}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/builds/windows-readme.txt ${stage}/README.txt
    COMMAND ${CMAKE_COMMAND} -D VERSION=${PROJECT_VERSION} -D OUT=${msi} -P ${CMAKE_BINARY_DIR}/msi/make_msi.cmake
    WORKING_DIRECTORY ${stage}
    DEPENDS tristep duostep ${ZB_MSI_WXS} ${ui_tables} ${PROJECT_SOURCE_DIR}/icons/program.ico ${ZB_WINDOWS_LICENSE}
            ${PROJECT_SOURCE_DIR}/builds/windows-readme.txt
            ${CMAKE_BINARY_DIR}/msi/make_msi.cmake
    COMMENT "Windows installer ${ZB_WINDOWS_PACKAGE}.msi"
    VERBATIM)
  add_custom_target(msi ALL DEPENDS ${msi})
  return()
endif()

include(GNUInstallDirs)
set(ZB_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/platform/linux/desktop)
set(ZB_SCREENSHOT_URL "https://zerbant.example.invalid/screenshots" CACHE STRING
    "Where the README's screenshots (docs/screenshots/) are published, for software centres")
set(ZB_GENERATED ${CMAKE_BINARY_DIR}/packaging)
set(ZB_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})

# Each program's limit and factors per pass, as the builds have them, so that no page states another.
include(${PROJECT_SOURCE_DIR}/builds/settings.cmake)
foreach(program ${ZB_PROGRAMS})
  set(ZB_LIMIT_${program} ${ZB_${program}_INPUT_LIMIT})
  if(ZB_${program}_FACTORS_PER_PASS EQUAL 3)
    set(ZB_FACTORS_EN_${program} three)
    set(ZB_FACTORS_JA_${program} 三つ)
  elseif(ZB_${program}_FACTORS_PER_PASS EQUAL 2)
    set(ZB_FACTORS_EN_${program} two)
    set(ZB_FACTORS_JA_${program} 二つ)
  else()
    message(FATAL_ERROR "builds/settings.cmake: ${program} has ${ZB_${program}_FACTORS_PER_PASS} factors per pass; the pages name two or three")
  endif()
endforeach()

# Debian wants manual pages and the changelog compressed with gzip -9n (no name, no time stamp).
function(zb_gzip file)
  execute_process(COMMAND gzip -9n INPUT_FILE ${file} OUTPUT_FILE ${file}.gz COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# The values the metainfo and manual page templates take.
foreach(program ${ZB_PROGRAMS})
  set(id org.zerbant.${program})
  set(ZB_PROGRAM ${program})
  string(TOUPPER ${program} ZB_PROGRAM_UPPER)
  set(ZB_LIMIT ${ZB_LIMIT_${program}})
  set(ZB_LIMIT_GROUPED ${ZB_LIMIT})  # 2,500,000 in English text
  while(ZB_LIMIT_GROUPED MATCHES "^([0-9]+)([0-9][0-9][0-9])(.*)$")
    set(ZB_LIMIT_GROUPED "${CMAKE_MATCH_1},${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
  endwhile()
  set(ZB_FACTORS_EN ${ZB_FACTORS_EN_${program}})
  set(ZB_FACTORS_JA ${ZB_FACTORS_JA_${program}})
  set(ZB_OTHER ${ZB_PROGRAMS})
  list(REMOVE_ITEM ZB_OTHER ${program})
  set(ZB_OTHER_LIMIT ${ZB_LIMIT_${ZB_OTHER}})
  set(ZB_OTHER_FACTORS_EN ${ZB_FACTORS_EN_${ZB_OTHER}})

  configure_file(${ZB_DESKTOP_DIR}/metainfo.xml.in ${ZB_GENERATED}/${id}.metainfo.xml @ONLY)
  # The manual page names files under the prefix it is installed into (a package's /usr, or what
  # cmake --install --prefix says): that part of it is filled in by the install step.
  set(ZB_DATADIR @ZB_DATADIR@)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/program.1.in ${ZB_GENERATED}/${program}.1.in @ONLY)
  install(CODE "
    set(ZB_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
    if(NOT IS_ABSOLUTE \"\${ZB_DATADIR}\")
      set(ZB_DATADIR \"\${CMAKE_INSTALL_PREFIX}/\${ZB_DATADIR}\")
    endif()
    configure_file([[${ZB_GENERATED}/${program}.1.in]] [[${ZB_GENERATED}/installed/${program}.1]] @ONLY)
    execute_process(COMMAND gzip -9n INPUT_FILE [[${ZB_GENERATED}/installed/${program}.1]]
                    OUTPUT_FILE [[${ZB_GENERATED}/installed/${program}.1.gz]] COMMAND_ERROR_IS_FATAL ANY)")

  install(FILES ${ZB_DESKTOP_DIR}/${id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZB_GENERATED}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${ZB_GENERATED}/installed/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # One picture, named after each program's id so that menus, software centres and the window agree.
  foreach(size 16 24 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/icons/png/program-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${id}.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/icons/program.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${id}.svg)
endforeach()

# The package's own documents: its changelog, and the licence in Debian's machine-readable form,
# made from LICENSE (the copyright line, then the text indented, an empty line written " .").
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${ZB_GENERATED}/changelog @ONLY)
zb_gzip(${ZB_GENERATED}/changelog)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(ZB_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" ZB_LICENSE_TEXT " ${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " ZB_LICENSE_TEXT "${ZB_LICENSE_TEXT}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${ZB_GENERATED}/copyright @ONLY)
install(FILES ${ZB_GENERATED}/changelog.gz ${ZB_GENERATED}/copyright DESTINATION ${ZB_PACKAGE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Japanese font every text of the window is a row of boxes.
# Qt's window on a Wayland desktop without XWayland (else the terminal is used, with none to show it),
# and Qt's own dialogs in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tristep and duostep compute n! exactly (tristep for n up to ${ZB_LIMIT_tristep}, ${ZB_FACTORS_EN_tristep}\n\
factors per pass; duostep for n up to ${ZB_LIMIT_duostep}, ${ZB_FACTORS_EN_duostep} factors per pass). A small\n\
console-like window shows the digit count and leading digits, every digit is\n\
written to a text file, and the multiplication is timed by four clocks at once.\n\
The texts are Japanese; where no display can be reached the programs run in\n\
the terminal.")
include(CPack)
