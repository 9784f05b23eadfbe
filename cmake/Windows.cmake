# The Windows build (cross-compiled with MinGW-w64, see cmake/toolchains): the capture service
# and vexa-server.exe over the platform's own facilities (GDI, the Windows Imaging Component,
# Winsock, the version resource), with tests that run under Wine. Included by the top-level
# CMakeLists.txt before the components, which pick their Windows folders themselves.
enable_language(C RC)

# Windows 7 is the oldest system the declarations admit; the wide (W) API throughout.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# asio is header-only, but /usr/include holds Linux headers too: give the compiler a folder
# with asio alone in it.
set(VEXA_ASIO_INCLUDE_DIR ${CMAKE_BINARY_DIR}/asio-include)
file(MAKE_DIRECTORY ${VEXA_ASIO_INCLUDE_DIR})
foreach(entry asio asio.hpp)
    if(NOT EXISTS /usr/include/${entry})
        message(FATAL_ERROR "/usr/include/${entry} is missing: install libasio-dev")
    endif()
    file(CREATE_LINK /usr/include/${entry} ${VEXA_ASIO_INCLUDE_DIR}/${entry} SYMBOLIC)
endforeach()

if(VEXA_BUILD_TESTS)
    enable_testing()
    # GoogleTest built with MinGW from Debian's sources (googletest package).
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # googletest's own CMake file names its targets GTest::gtest and GTest::gtest_main.
    foreach(library gtest gtest_main gmock)
        target_compile_options(${library} PRIVATE -w)
    endforeach()
    include(GoogleTest)
    # Test discovery runs the .exe files under Wine too, so it waits for ctest's Wine session.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
