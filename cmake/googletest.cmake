# GoogleTest built from its sources for each architecture (Debian's
# googletest package ships the sources, not 32-bit libraries).
set(MORVEL_GTEST_ROOT /usr/src/googletest/googletest CACHE PATH "GoogleTest sources")
if(NOT EXISTS ${MORVEL_GTEST_ROOT}/src/gtest-all.cc)
  message(FATAL_ERROR "GoogleTest sources not found in ${MORVEL_GTEST_ROOT} (the tests and benchmarks need them): "
                      "install Debian's googletest package, set MORVEL_GTEST_ROOT, "
                      "or configure with -DMORVEL_TESTS=OFF -DMORVEL_BENCH=OFF")
endif()
find_package(Threads REQUIRED)
foreach(arch ${MORVEL_ARCHES})
  add_library(gtest_${arch} STATIC EXCLUDE_FROM_ALL ${MORVEL_GTEST_ROOT}/src/gtest-all.cc)
  target_include_directories(gtest_${arch} SYSTEM PUBLIC ${MORVEL_GTEST_ROOT}/include PRIVATE ${MORVEL_GTEST_ROOT})
  target_compile_options(gtest_${arch} PRIVATE ${MORVEL_ARCH_FLAGS_${arch}} -O1 -ffp-contract=off)
  target_link_options(gtest_${arch} PUBLIC ${MORVEL_ARCH_FLAGS_${arch}})
  target_link_libraries(gtest_${arch} PUBLIC Threads::Threads)
  add_library(gtest_main_${arch} STATIC EXCLUDE_FROM_ALL ${MORVEL_GTEST_ROOT}/src/gtest_main.cc)
  target_compile_options(gtest_main_${arch} PRIVATE ${MORVEL_ARCH_FLAGS_${arch}} -O1)
  target_link_libraries(gtest_main_${arch} PUBLIC gtest_${arch})
endforeach()
