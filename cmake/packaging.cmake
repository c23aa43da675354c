# Debian packages (cpack -G DEB, from a build with CMAKE_INSTALL_PREFIX=/usr and the shared library):
#   libcalx-tz<SOVERSION>  the shared library
#   libcalx-tz-dev         headers, the CMake package and the pkg-config file
#   calx-tz                the command-line tool
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME calx-tz)
set(CPACK_PACKAGE_VENDOR "libcalx-tz developers")
set(CPACK_PACKAGE_CONTACT "libcalx-tz developers <calx-tz@localhost>")
# Each package's description starts with its own summary line; CPack would put the project's above it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# dpkg-shlibdeps finds the C and C++ runtimes' packages; it needs to see our own library, which no
# installed package owns yet, and the dependency on it comes from the components' dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(calx_runtime_package libcalx-tz${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${calx_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The library reads the zone database that tzdata installs.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS tzdata)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcalx-tz-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME calx-tz)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)

# Descriptions: a summary line, then the text; CPack indents it as Debian's control files want.
set(calx_package_about "libcalx-tz gives C++17 programs a proleptic Gregorian civil calendar and fast,
thread-safe read access to the system's compiled time zone database (zoneinfo).")
include(CPack)
cpack_add_component(runtime DISPLAY_NAME "libcalx-tz shared library" DESCRIPTION
    "civil calendar and time zone database for C++ (shared library)
${calx_package_about}

This package has the shared library.")
cpack_add_component(dev DISPLAY_NAME "libcalx-tz development files" DEPENDS runtime DESCRIPTION
    "civil calendar and time zone database for C++ (development files)
${calx_package_about}

This package has the headers, the CMake package (find_package(calx-tz)) and the
pkg-config file.")
cpack_add_component(tool DISPLAY_NAME "calx-tz command-line tool" DEPENDS runtime DESCRIPTION
    "ask the system's time zone database from the command line
${calx_package_about}

This package has calx-tz, which shows a zone's periods and transitions, says
whether a wall-clock time is unique, skipped or repeated, and converts times
between zones.")
