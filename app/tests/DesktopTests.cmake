# The Linux programs: vexa-server, the window logic, the Qt window and vexa end to end.
add_executable(vexa_server_tests ServerCommandLineTest.cpp VexaServerTest.cpp)
target_link_libraries(vexa_server_tests PRIVATE vexa_server_cli vexa_test_support GTest::gtest_main)
target_compile_definitions(vexa_server_tests PRIVATE
    VEXA_SERVER_PATH="$<TARGET_FILE:vexa-server>" VEXA_VERSION="${PROJECT_VERSION}")
add_dependencies(vexa_server_tests vexa-server)
vexa_warnings(vexa_server_tests)
gtest_discover_tests(vexa_server_tests DISCOVERY_TIMEOUT 60)

# The window's logic and the command line, with no toolkit: a recording view and the real capture
# service on loopback.
add_executable(vexa_window_logic_tests CommandLineTest.cpp WindowLogicTest.cpp)
target_link_libraries(vexa_window_logic_tests PRIVATE vexa_window_logic GTest::gtest_main)
target_include_directories(vexa_window_logic_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(vexa_window_logic_tests PRIVATE VEXA_VERSION="${PROJECT_VERSION}")
# The logic reads the version block of the program it runs in.
vexa_embed_version_info(vexa_window_logic_tests FILE_DESCRIPTION "Vexa desktop program tests")
vexa_warnings(vexa_window_logic_tests)
gtest_discover_tests(vexa_window_logic_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS app)

# The desktop program: its window and rules on the offscreen platform with the recording tray and
# dialogs and the real capture service on loopback.
find_package(Qt6 REQUIRED COMPONENTS Widgets Network Test)
add_executable(vexa_app_tests
    AppTestMain.cpp
    DialogAndLinkTest.cpp
    FormLayoutTest.cpp
    FormTestSupport.cpp
    SingleInstanceTest.cpp
    VexaFormTest.cpp
)
target_link_libraries(vexa_app_tests PRIVATE
    vexa_app vexa_tray_test_support vexa_test_support Qt6::Test GTest::gtest)
target_compile_definitions(vexa_app_tests PRIVATE VEXA_VERSION="${PROJECT_VERSION}"
    VEXA_FORM_UI_FILE="${PROJECT_SOURCE_DIR}/app/qt/QtVexaForm.ui")
# The window reads the version block of the program it runs in.
vexa_embed_version_info(vexa_app_tests FILE_DESCRIPTION "Vexa desktop program tests")
vexa_warnings(vexa_app_tests)
add_test(NAME vexa_app_tests COMMAND vexa_app_tests)
set_tests_properties(vexa_app_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:;LC_ALL=C.UTF-8"
    LABELS app
    TIMEOUT 180)
# The window's layout and the port field at twice the size (a HiDPI screen).
add_test(NAME vexa_app_tests_2x COMMAND vexa_app_tests
    --gtest_filter=MainWindow.TheLayoutHasEveryComponentByNameInPlace:MainWindow.ThePortArrowsSitInsideTheRightEdgeOfTheShownField:MainWindow.TheWidestPortFitsAndTheFirstFocusSelectsItForTyping)
set_tests_properties(vexa_app_tests_2x PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;DBUS_SESSION_BUS_ADDRESS=disabled:;LC_ALL=C.UTF-8"
    LABELS app
    TIMEOUT 60)

# The name the desktop portal gets for the window, on a private Xvfb with Qt's xcb platform.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEST_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(vexa_portal_parent_window_test PortalParentWindowTest.cpp)
target_link_libraries(vexa_portal_parent_window_test PRIVATE
    vexa_app vexa_test_support PkgConfig::TEST_XCB GTest::gtest_main)
vexa_warnings(vexa_portal_parent_window_test)
add_test(NAME vexa_portal_parent_window_test COMMAND vexa_portal_parent_window_test)
# No session bus: Qt's D-Bus library keeps a connection's buffer to the end of the process.
set_tests_properties(vexa_portal_parent_window_test PROPERTIES LABELS app TIMEOUT 60
    ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=disabled:")

# vexa end to end: a private Xvfb, a private session bus with our own tray host, real processes.
find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
# Looking at and typing into the program's windows, its ports, and the test process's session.
add_library(vexa_desktop_session STATIC DesktopSession.cpp)
target_include_directories(vexa_desktop_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Clicks go through the XTest extension, as a user's do.
pkg_check_modules(TEST_XTEST REQUIRED IMPORTED_TARGET xcb-xtest)
target_link_libraries(vexa_desktop_session PUBLIC vexa_test_support GTest::gtest Qt6::Core PkgConfig::TEST_XTEST)
vexa_warnings(vexa_desktop_session)
add_executable(vexa_desktop_test VexaDesktopTest.cpp)
target_link_libraries(vexa_desktop_test PRIVATE
    vexa_app vexa_desktop_session vexa_tray_test_support Qt6::Test)
target_compile_definitions(vexa_desktop_test PRIVATE
    VEXA_PATH="$<TARGET_FILE:vexa>" VEXA_VERSION="${PROJECT_VERSION}")
add_dependencies(vexa_desktop_test vexa)
vexa_warnings(vexa_desktop_test)
add_test(NAME vexa_desktop_test
    COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:vexa_desktop_test> --gtest_filter=VexaDesktop.*)
set_tests_properties(vexa_desktop_test PROPERTIES LABELS app TIMEOUT 180)
# The panel after the program, on a bus that starts no panel or notification server on demand.
add_test(NAME vexa_late_panel_test
    COMMAND ${DBUS_RUN_SESSION} --config-file=${CMAKE_CURRENT_SOURCE_DIR}/session-bus-without-activation.conf
        -- $<TARGET_FILE:vexa_desktop_test> --gtest_filter=VexaLatePanel.*)
set_tests_properties(vexa_late_panel_test PROPERTIES LABELS app TIMEOUT 120)

# vexa under real window managers, started by the test on its private Xvfb after the session bus
# (xfwm4 reads its settings over the bus), one test per window manager; and the tray's own balloon
# on an XEmbed tray, on a bus that starts no notification server on demand.
find_program(XFWM4 xfwm4 REQUIRED)
find_program(OPENBOX openbox REQUIRED)
add_executable(vexa_window_manager_test VexaWindowManagerTest.cpp WindowManager.cpp XEmbedTray.cpp)
target_link_libraries(vexa_window_manager_test PRIVATE
    vexa_app vexa_desktop_session vexa_tray_test_support Qt6::Test)
target_compile_definitions(vexa_window_manager_test PRIVATE
    VEXA_PATH="$<TARGET_FILE:vexa>" XFWM4_PATH="${XFWM4}" OPENBOX_PATH="${OPENBOX}")
add_dependencies(vexa_window_manager_test vexa)
vexa_warnings(vexa_window_manager_test)
foreach(wm xfwm4 openbox)
    add_test(NAME vexa_window_manager_${wm}
        COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:vexa_window_manager_test>
            --gtest_filter=WindowManagers/VexaUnderWindowManager.*/${wm})
    # Alone: beside the other desktop sessions under the address sanitizer, xfwm4's run once stopped
    # answering after its session bus had started the accessibility services.
    set_tests_properties(vexa_window_manager_${wm} PROPERTIES LABELS app TIMEOUT 120 RUN_SERIAL TRUE)
endforeach()
add_test(NAME vexa_xembed_balloon
    COMMAND ${DBUS_RUN_SESSION} --config-file=${CMAKE_CURRENT_SOURCE_DIR}/session-bus-without-activation.conf
        -- $<TARGET_FILE:vexa_window_manager_test> --gtest_filter=VexaOnAnXEmbedTray.*)
set_tests_properties(vexa_xembed_balloon PROPERTIES LABELS app TIMEOUT 60)

# vexa on a Wayland desktop: headless sway (which honours xdg-activation tokens) started by the
# test, with a window of the test's own that holds the focus and asks sway for a token as a
# launcher does.
find_program(SWAY sway REQUIRED)
find_program(SWAYMSG swaymsg REQUIRED)
add_executable(vexa-focus-holder focus_holder_main.cpp)
target_link_libraries(vexa-focus-holder PRIVATE vexa_xdg_activation_protocol Qt6::Widgets Qt6::GuiPrivate)
vexa_warnings(vexa-focus-holder)
add_executable(vexa_wayland_focus_test VexaWaylandFocusTest.cpp)
target_link_libraries(vexa_wayland_focus_test PRIVATE vexa_app vexa_desktop_session vexa_tray_test_support Qt6::Test)
target_compile_definitions(vexa_wayland_focus_test PRIVATE
    VEXA_PATH="$<TARGET_FILE:vexa>" FOCUS_HOLDER_PATH="$<TARGET_FILE:vexa-focus-holder>"
    SWAY_PATH="${SWAY}" SWAYMSG_PATH="${SWAYMSG}"
    QT_WAYLAND_LEAKS_PATH="${CMAKE_CURRENT_SOURCE_DIR}/qt-wayland-leaks.supp")
add_dependencies(vexa_wayland_focus_test vexa vexa-focus-holder)
vexa_warnings(vexa_wayland_focus_test)
add_test(NAME vexa_wayland_focus_test
    COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:vexa_wayland_focus_test>)
set_tests_properties(vexa_wayland_focus_test PROPERTIES LABELS app TIMEOUT 60)

# The README's picture of the window, taken under a private Xvfb (scripts/screenshot runs it).
add_executable(vexa-window-shot window_shot_main.cpp)
target_link_libraries(vexa-window-shot PRIVATE vexa_app vexa_tray_test_support vexa_test_support Qt6::Test)
vexa_embed_version_info(vexa-window-shot FILE_DESCRIPTION "Vexa desktop program"
    LEGAL_COPYRIGHT "Copyright © 2026 Vexa developers")
vexa_warnings(vexa-window-shot)

# vexa-server on a Wayland desktop: the real portal, PipeWire and WirePlumber with a ScreenCast
# backend of our own (one stack for the whole program).
add_executable(vexa_server_portal_tests VexaServerPortalTest.cpp)
target_link_libraries(vexa_server_portal_tests PRIVATE vexa_test_portal vexa_test_support GTest::gtest_main)
target_compile_definitions(vexa_server_portal_tests PRIVATE VEXA_SERVER_PATH="$<TARGET_FILE:vexa-server>")
add_dependencies(vexa_server_portal_tests vexa-server)
vexa_warnings(vexa_server_portal_tests)
add_test(NAME vexa_server_portal_tests COMMAND vexa_server_portal_tests)
set_tests_properties(vexa_server_portal_tests PROPERTIES LABELS portal TIMEOUT 180)

# vexa-server on GNOME: gnome-shell headless with GNOME's own portal (xdg-desktop-portal-gnome on
# mutter's screen cast), one session for the whole program, which answers the share dialog with
# mutter's remote-desktop API; and the window's handle for the portal on GNOME's Wayland.
# Skipped (77) where gnome-shell cannot run.
add_executable(vexa_server_gnome_tests VexaServerGnomeTest.cpp VexaGnomeDesktopTest.cpp WaylandParentWindowTest.cpp)
target_link_libraries(vexa_server_gnome_tests PRIVATE vexa_test_gnome vexa_test_support vexa_app
    vexa_desktop_session vexa_tray_test_support vexa_xdg_activation_protocol Qt6::Test GTest::gtest_main)
target_compile_definitions(vexa_server_gnome_tests PRIVATE
    VEXA_SERVER_PATH="$<TARGET_FILE:vexa-server>" VEXA_PATH="$<TARGET_FILE:vexa>")
add_dependencies(vexa_server_gnome_tests vexa-server vexa)
vexa_warnings(vexa_server_gnome_tests)
add_test(NAME vexa_server_gnome_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/gnome/gnome-session $<TARGET_FILE:vexa_server_gnome_tests>)
# Its window test runs on Qt's Wayland platform, which keeps its globals to the end of the process
# (read only by a sanitized build; the suppressions need the leaks' stacks in full).
set_tests_properties(vexa_server_gnome_tests PROPERTIES LABELS gnome TIMEOUT 180 SKIP_RETURN_CODE 77
    ENVIRONMENT_MODIFICATION
    "LSAN_OPTIONS=string_append::suppressions=${CMAKE_CURRENT_SOURCE_DIR}/qt-wayland-leaks.supp;ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
# The same desktop with the AppIndicator extension as its tray: the desktop program through its icon.
add_test(NAME vexa_gnome_appindicator_tests
    COMMAND ${CMAKE_SOURCE_DIR}/tests/gnome/gnome-session $<TARGET_FILE:vexa_server_gnome_tests>
        --gtest_filter=VexaOnGnome.*)
set_tests_properties(vexa_gnome_appindicator_tests PROPERTIES LABELS gnome TIMEOUT 180 SKIP_RETURN_CODE 77
    ENVIRONMENT VEXA_GNOME_TRAY=appindicator
    ENVIRONMENT_MODIFICATION
    "LSAN_OPTIONS=string_append::suppressions=${CMAKE_CURRENT_SOURCE_DIR}/qt-wayland-leaks.supp;ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
