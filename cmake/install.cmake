# Installation: the headers, the library, a CMake package (find_package(calx-tz) gives calx::tz and
# calx::calendar) and a pkg-config file. Everything finds its neighbours by relative paths, so an
# installed tree may be moved or installed with `cmake --install --prefix`.
include(CMakePackageConfigHelpers)

set(calx_cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/calx-tz)
install(DIRECTORY include/calx DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(TARGETS calx-tz calx-calendar EXPORT calx-tz-targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(EXPORT calx-tz-targets NAMESPACE calx:: DESTINATION ${calx_cmake_package_dir} COMPONENT dev)
configure_package_config_file(cmake/calx-tz-config.cmake.in ${PROJECT_BINARY_DIR}/calx-tz-config.cmake
    INSTALL_DESTINATION ${calx_cmake_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/calx-tz-config-version.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/calx-tz-config.cmake ${PROJECT_BINARY_DIR}/calx-tz-config-version.cmake
        DESTINATION ${calx_cmake_package_dir} COMPONENT dev)

# pkg-config: the prefix is where the file lies, less the library directory. No -std flag: the headers
# need C++17 or later, and the user's compiler flags choose which.
function(calx_pc_path_from_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(calx_pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH calx_pc_dir_to_prefix "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" calx_pc_dir_to_prefix "${calx_pc_dir_to_prefix}")
  set(calx_pc_prefix "\${pcfiledir}/${calx_pc_dir_to_prefix}")
endif()
calx_pc_path_from_prefix("${CMAKE_INSTALL_LIBDIR}" calx_pc_libdir)
calx_pc_path_from_prefix("${CMAKE_INSTALL_INCLUDEDIR}" calx_pc_includedir)

# A program that links the static archive needs, besides it, the C++ runtime it was compiled against and
# the threads library where the C library does not have it. The shared library names its own.
set(calx_pc_libs_private "")
if(calx_library_type STREQUAL "STATIC")
  set(calx_pc_libs_private "${CMAKE_THREAD_LIBS_INIT}")
  foreach(runtime IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
    if(runtime MATCHES "^(stdc\\+\\+|c\\+\\+|c\\+\\+abi|m)$")
      string(APPEND calx_pc_libs_private " -l${runtime}")
    endif()
  endforeach()
  string(STRIP "${calx_pc_libs_private}" calx_pc_libs_private)
endif()
configure_file(cmake/calx-tz.pc.in ${PROJECT_BINARY_DIR}/calx-tz.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/calx-tz.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
