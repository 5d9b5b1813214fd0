# The libraries of the Windows cross build (cmake/mingw-w64-x86_64.cmake), as the targets the
# Linux build takes from its packages:
#   Tovask::zstd   zstd, built from Debian's source package into this build folder once
#                  (scripts/build-zstd-mingw.sh), since Debian has no zstd for mingw;
#   Tovask::cli11, Tovask::json   the header-only libraries of the Linux packages: their
#                  headers are the same text for every system, so only those two folders are
#                  taken (never the host's /usr/include as a whole);
#   GTest::gtest, GTest::gmock, GTest::gtest_main   GoogleTest built from Debian's source
#                  (/usr/src/googletest), when the tests are built.
set(TOVASK_ZSTD_DIR ${PROJECT_BINARY_DIR}/zstd)
if(NOT EXISTS ${TOVASK_ZSTD_DIR}/lib/libzstd.a)
  message(STATUS "Building zstd for Windows from Debian's source (once per build folder)")
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-zstd-mingw.sh ${TOVASK_ZSTD_DIR}
    RESULT_VARIABLE zstd_result)
  if(NOT zstd_result EQUAL 0)
    message(FATAL_ERROR "zstd for Windows could not be built (scripts/build-zstd-mingw.sh)")
  endif()
endif()
add_library(Tovask::zstd STATIC IMPORTED)
set_target_properties(Tovask::zstd PROPERTIES
  IMPORTED_LOCATION ${TOVASK_ZSTD_DIR}/lib/libzstd.a
  INTERFACE_INCLUDE_DIRECTORIES ${TOVASK_ZSTD_DIR}/include)

set(TOVASK_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(COPY /usr/include/${folder} DESTINATION ${TOVASK_HOST_HEADERS})
endforeach()
add_library(tovask_host_headers INTERFACE)
target_include_directories(tovask_host_headers SYSTEM INTERFACE ${TOVASK_HOST_HEADERS})
add_library(Tovask::cli11 ALIAS tovask_host_headers)
add_library(Tovask::json ALIAS tovask_host_headers)

if(TOVASK_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
if(TOVASK_TESTS)
  # GoogleTest's own warnings are not the project's.
  foreach(target gtest gtest_main gmock gmock_main)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  endforeach()
endif()
