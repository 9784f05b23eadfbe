# The endpoint table of the Linux suite (tests/endpoint), run by the Linux build's test program
# against this build's vexa-server.exe under Wine. scripts/build-windows --test passes its path.
set(VEXA_ENDPOINT_TEST_DRIVER "" CACHE FILEPATH "The Linux build's vexa_endpoint_tests program")
if(VEXA_BUILD_TESTS AND VEXA_ENDPOINT_TEST_DRIVER)
    add_test(NAME vexa_server_exe_endpoints COMMAND ${VEXA_ENDPOINT_TEST_DRIVER})
    set_tests_properties(vexa_server_exe_endpoints PROPERTIES
        ENVIRONMENT "VEXA_SERVER=$<TARGET_FILE:vexa-server>"
        TIMEOUT 600)
endif()
