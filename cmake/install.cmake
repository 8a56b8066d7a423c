# Install rules: each architecture's library in its own library folder,
# the header, one CMake package for both architectures and a pkg-config
# file per architecture.
#
#   find_package(morvel 1)  ->  morvel::morvel (the consumer's architecture),
#                               morvel::morvel_x86_64, morvel::morvel_i386
include(CMakePackageConfigHelpers)

set(MORVEL_CMAKE_DIR ${CMAKE_INSTALL_DATADIR}/cmake/morvel)
foreach(arch ${MORVEL_ARCHES})
  install(TARGETS morvel_${arch} EXPORT morvelTargets
          LIBRARY DESTINATION ${MORVEL_INSTALL_LIBDIR_${arch}})
  # The prefix as seen from the file's own folder, so that the file stays
  # right for whatever prefix `cmake --install --prefix` is given.
  set(MORVEL_PC_LIBDIR ${MORVEL_INSTALL_LIBDIR_${arch}})
  file(RELATIVE_PATH MORVEL_PC_PREFIX /${MORVEL_PC_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" MORVEL_PC_PREFIX ${MORVEL_PC_PREFIX})
  # The compile options a caller needs, as the CMake targets carry them.
  get_target_property(options morvel_${arch} INTERFACE_COMPILE_OPTIONS)
  set(MORVEL_PC_CFLAGS)
  if(options)
    list(JOIN options " " MORVEL_PC_CFLAGS)
    string(PREPEND MORVEL_PC_CFLAGS " ")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/morvel.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${arch}/morvel.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${arch}/morvel.pc DESTINATION ${MORVEL_INSTALL_LIBDIR_${arch}}/pkgconfig)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/include/morvel/morvel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morvel)

# The package holds both architectures, so its version file does not
# compare pointer sizes; morvelConfig.cmake picks the consumer's library.
install(EXPORT morvelTargets NAMESPACE morvel:: DESTINATION ${MORVEL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/morvelConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/morvelConfig.cmake INSTALL_DESTINATION ${MORVEL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/morvelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/morvelConfig.cmake ${CMAKE_BINARY_DIR}/morvelConfigVersion.cmake
        DESTINATION ${MORVEL_CMAKE_DIR})
