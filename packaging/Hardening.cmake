# Debian's hardening flags, as dpkg-buildflags gives them to every package
# (with DEB_BUILD_MAINT_OPTIONS=hardening=+all): fortified memory and string
# functions, the stack protector, format checks and relocations made
# read-only and bound at start. For what the package installs: the program,
# the simulator and the libraries they are made of. Optimisation and debug
# information stay the build type's; a Debug build (-O0, which cannot
# fortify) gets none of them.
option(OSTRELLE_DPKG_BUILDFLAGS "Build the installed programs with dpkg-buildflags' hardening" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT OSTRELLE_DPKG_BUILDFLAGS OR NOT DPKG_BUILDFLAGS OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  return()
endif()

function(ostrelle_dpkg_buildflags kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(status)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The build folder's path in a prefix map would keep ccache from sharing
  # objects between checkouts; the package's programs carry no debug
  # information to map.
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

ostrelle_dpkg_buildflags(CPPFLAGS cppflags)
ostrelle_dpkg_buildflags(CXXFLAGS cxxflags)
ostrelle_dpkg_buildflags(LDFLAGS ldflags)
message(STATUS "Hardening (dpkg-buildflags): ${cppflags} ${cxxflags} ${ldflags}")
foreach(target ostrelle_core ostrelle_widgets ostrelle ostrelle-headless ostrelle_sim ostrelle-sim)
  target_compile_options(${target} PRIVATE ${cppflags} ${cxxflags})
endforeach()
foreach(target ostrelle ostrelle-headless ostrelle-sim)
  target_link_options(${target} PRIVATE ${ldflags})
endforeach()
