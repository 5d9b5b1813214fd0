# The tests of the Windows builds. The cross build (cmake --preset windows) runs them under
# Wine through CMAKE_CROSSCOMPILING_EMULATOR; a build on Windows itself runs them directly. A
# Wine process costs about half a second, so each test program is one ctest test that runs all
# its cases, never one process per case. Wine keeps its state (the registry among it) in
# WINEPREFIX, which the test preset points into the build folder. The preset runs one test at a
# time: two Wine processes that start together in a new prefix race to start its server, and
# one of them fails.
if(NOT CMAKE_CROSSCOMPILING)
  # Built on Windows itself: GoogleTest as the toolchain provides it (MSYS2's gtest package).
  find_package(GTest REQUIRED)
endif()
function(tovask_windows_test name)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()

# What only the Windows side has: attributes, long paths, locks and replacement, names the
# system would change, the association in the registry.
file(GLOB WIN32_PLATFORM_TEST_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/*_test.cpp)
if(WIN32_PLATFORM_TEST_SOURCES)
  add_executable(tests_platform_win32 ${WIN32_PLATFORM_TEST_SOURCES})
  target_include_directories(tests_platform_win32 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(tests_platform_win32 PRIVATE tovask_platform GTest::gtest_main GTest::gmock)
  # Source files the tests compare with (the message file and its UTF-8 copy); under Wine the
  # Linux path is a rooted path on the drive of the test's folder.
  target_compile_definitions(tests_platform_win32 PRIVATE TOVASK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tovask_windows_test(tests_platform_win32)
endif()

# The engine's own suites, as on Linux, where their cases make sense on Windows.
file(GLOB WINDOWS_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
list(REMOVE_ITEM WINDOWS_TEST_SUPPORT_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/support/run_process.cpp)
add_library(tovask_test_support STATIC ${WINDOWS_TEST_SUPPORT_SOURCES})
target_include_directories(tovask_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# bcrypt: Sha256OfFile's SHA-256, the system's own and not the engine's.
target_link_libraries(tovask_test_support PUBLIC libtovask GTest::gtest GTest::gmock bcrypt)
target_compile_definitions(tovask_test_support PUBLIC
  TOVASK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  TOVASK_SHARED_TOOLS_DIR="${PROJECT_SOURCE_DIR}/../shared/tools")
foreach(area core archive operations extract)
  file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp)
  # The archive checker of archive/interop_test.cpp is a Python program run as a child process
  # (support/run_process.cpp, POSIX only).
  list(REMOVE_ITEM area_sources ${CMAKE_CURRENT_SOURCE_DIR}/archive/interop_test.cpp)
  add_executable(tests_${area} ${area_sources})
  target_link_libraries(tests_${area} PRIVATE tovask_test_support tovask_app GTest::gtest_main)
  tovask_windows_test(tests_${area})
endforeach()
# The zstd frames of data_ops_test.cpp are read with zstd's own header too.
target_link_libraries(tests_core PRIVATE Tovask::zstd)

# tvk.exe end to end under Wine, and archives crossing between Linux and Windows (the Linux tvk
# of the dev build; skipped without it). Cross builds only.
if(CMAKE_CROSSCOMPILING AND TOVASK_WINE)
  set(TOVASK_LINUX_TVK ${PROJECT_SOURCE_DIR}/build/dev/bin/tvk CACHE FILEPATH
    "The Linux tvk that the Windows tests exchange archives with")
  find_program(TOVASK_PYTHON3 python3 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_test(NAME tvk_exe_round_trip
    COMMAND ${TOVASK_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_round_trip.py
      ${TOVASK_LINUX_TVK} $<TARGET_FILE:tvk> ${TOVASK_WINE})
  set_tests_properties(tvk_exe_round_trip PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()

# The ".tvk" association, started twice as the desktop program starts, in a Wine prefix of the
# script's own.
add_executable(registration_probe ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/registration_probe.cpp)
target_link_libraries(registration_probe PRIVATE tovask_platform)
if(CMAKE_CROSSCOMPILING AND TOVASK_WINE)
  add_test(NAME registration
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/registration_test.sh
      $<TARGET_FILE:registration_probe> ${TOVASK_WINE})
  set_tests_properties(registration PROPERTIES TIMEOUT 300)
endif()
