# The Linux programs are compiled and linked with the hardening flags that Debian's packages get:
# those that dpkg-buildflags adds with every hardening feature on (fortified functions, stack
# protector, format checks, read-only relocations bound at load time).

option(ZB_HARDENING "Compile and link with the hardening flags of dpkg-buildflags" ON)
if(WIN32 OR ZB_SANITIZE OR NOT ZB_HARDENING)
  return()
endif()
find_program(ZB_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT ZB_DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: no hardening flags (Debian package dpkg-dev)")
  return()
endif()

# The flags of one kind that hardening adds: those given with it on and not with it off (the rest,
# such as -g -O2, are the build type's business).
function(zb_hardening_flags kind out)
  foreach(setting +all -all)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${setting}
                            ${ZB_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags${setting} UNIX_COMMAND "${flags}")
  endforeach()
  list(REMOVE_ITEM flags+all ${flags-all})
  set(${out} ${flags+all} PARENT_SCOPE)
endfunction()

zb_hardening_flags(CPPFLAGS cppflags)
zb_hardening_flags(CXXFLAGS cxxflags)
zb_hardening_flags(LDFLAGS ldflags)
message(STATUS "Hardening flags: ${cppflags} ${cxxflags} ${ldflags}")
# Fortified functions need the optimizer: glibc warns about them in an unoptimized build.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${cppflags};${cxxflags}>")
add_link_options("$<$<NOT:$<CONFIG:Debug>>:${ldflags}>")
