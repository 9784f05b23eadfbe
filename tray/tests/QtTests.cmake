# The Linux icon: the Qt component on a recording shell, and the Qt back end on a real session bus.
find_package(Qt6 REQUIRED COMPONENTS Test DBus)

# Test doubles of the desktop that other folders' tests use too: the recording TrayDesktop, and a
# StatusNotifierWatcher, a notification server and a panel's calls of an item, for a private
# session bus.
add_library(vexa_tray_test_support STATIC
    RecordingNotifyIconShell.cpp
    RecordingTrayDesktop.cpp
    StatusNotifierItemClient.cpp
    TestNotificationServer.cpp
    TestSessionServices.cpp
    TestStatusNotifierWatcher.cpp
)
set_target_properties(vexa_tray_test_support PROPERTIES AUTOMOC ON)
target_include_directories(vexa_tray_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(vexa_tray_test_support PUBLIC vexa_tray Qt6::Widgets Qt6::DBus Qt6::Test)
vexa_warnings(vexa_tray_test_support)

# Unit tests: the component on the recording shell and desktop, and the Qt services on the
# offscreen platform (which has no notification area).
add_executable(tray_unit_tests
    CallbackWindowTest.cpp
    QtBackEndTest.cpp
    TrayActivationTest.cpp
    TrayFailureReportTest.cpp
    TrayIconListTest.cpp
    TrayIconFailuresTest.cpp
    TrayIconRequestsTest.cpp
    TrayTestMain.cpp
    TrayTestSupport.cpp
    Utf8LimitTest.cpp
)
target_link_libraries(tray_unit_tests PRIVATE vexa_tray_test_support Qt6::Test GTest::gtest)
vexa_warnings(tray_unit_tests)
add_test(NAME tray_unit_tests COMMAND tray_unit_tests)
set_tests_properties(tray_unit_tests PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DBUS_SESSION_BUS_ADDRESS=disabled:"
    LABELS tray
    TIMEOUT 120)

# Integration test: the Qt back end against a StatusNotifierWatcher and a notification server of
# our own on a private session bus, with a private Xvfb for the xcb platform.
find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
add_executable(tray_dbus_integration_test TrayDBusIntegrationTest.cpp)
target_link_libraries(tray_dbus_integration_test PRIVATE
    vexa_tray_test_support vexa_test_support Qt6::Test GTest::gtest)
vexa_warnings(tray_dbus_integration_test)
add_test(NAME tray_dbus_integration_test
    COMMAND ${DBUS_RUN_SESSION} -- $<TARGET_FILE:tray_dbus_integration_test>
        --gtest_filter=-TrayWithALatePanel.*)
set_tests_properties(tray_dbus_integration_test PROPERTIES LABELS tray TIMEOUT 120)
# The panel after the icon, and a panel without a notification server, on a bus that starts no
# panel or notification server on demand.
add_test(NAME tray_late_panel_test
    COMMAND ${DBUS_RUN_SESSION}
        --config-file=${CMAKE_SOURCE_DIR}/app/tests/session-bus-without-activation.conf
        -- $<TARGET_FILE:tray_dbus_integration_test> --gtest_filter=TrayWithALatePanel.* --panel-later)
set_tests_properties(tray_late_panel_test PROPERTIES LABELS tray TIMEOUT 60)
