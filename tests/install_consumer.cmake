# Installs the build into a fresh prefix, then builds and runs the C example
# host against it for each architecture, once through find_package and once
# through pkg-config.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DHOST_SOURCE=... -DCONSUMER_DIR=...
#         -DARCHES="x86_64;i386" -DLIBDIR_x86_64=... -DLIBDIR_i386=... -DGENERATOR=... -DC_COMPILER=...
#         [-DPKG_CONFIG=...] -P install_consumer.cmake
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} COMMAND_ERROR_IS_FATAL ANY
                OUTPUT_QUIET)

set(flags_x86_64 -m64)
set(flags_i386 -m32)
foreach(arch ${ARCHES})
  set(bin ${WORK_DIR}/cmake_${arch})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${bin} -G ${GENERATOR}
                          -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_C_FLAGS=${flags_${arch}}
                          -DCMAKE_PREFIX_PATH=${prefix} -DMORVEL_HOST_SOURCE=${HOST_SOURCE}
                  COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${bin} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  execute_process(COMMAND ${bin}/consumer COMMAND_ERROR_IS_FATAL ANY)

  if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR_${arch}}/pkgconfig)
    execute_process(COMMAND ${PKG_CONFIG} --cflags --libs morvel OUTPUT_VARIABLE pc_flags
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${PKG_CONFIG} --variable=libdir morvel OUTPUT_VARIABLE libdir
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
    set(exe ${WORK_DIR}/pkg_config_${arch})
    execute_process(COMMAND ${C_COMPILER} ${flags_${arch}} -std=c11 ${HOST_SOURCE} ${pc_flags} -Wl,-rpath,${libdir}
                            -o ${exe} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${exe} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
  endif()
endforeach()
