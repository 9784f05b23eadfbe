# The endpoint table of the Linux suite (tests/endpoint), run by the Linux build's test program
# against this build's vexa-server.exe under Wine. scripts/build-windows --test passes its path.
set(VEXA_ENDPOINT_TEST_DRIVER "" CACHE FILEPATH "The Linux build's vexa_endpoint_tests program")
if(VEXA_BUILD_TESTS AND VEXA_ENDPOINT_TEST_DRIVER)
    add_test(NAME vexa_server_exe_endpoints COMMAND ${VEXA_ENDPOINT_TEST_DRIVER})
    set_tests_properties(vexa_server_exe_endpoints PROPERTIES
        ENVIRONMENT "VEXA_SERVER=$<TARGET_FILE:vexa-server>"
        TIMEOUT 600)
endif()

# The password file under Wine from the outside, with the Linux build's vexa-server making and
# checking hashes of the one shared form. scripts/build-windows --test passes its path.
set(VEXA_LINUX_SERVER "" CACHE FILEPATH "The Linux build's vexa-server program")
if(VEXA_BUILD_TESTS AND VEXA_LINUX_SERVER)
    add_test(NAME vexa_server_exe_passwords
             COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/network/windows_passwords_test.py
                     $<TARGET_FILE:vexa-server> ${VEXA_LINUX_SERVER})
    set_tests_properties(vexa_server_exe_passwords PROPERTIES TIMEOUT 300)
endif()

# vexa-server.exe's text under Wine in an English and a Japanese locale: a folder and a user named
# in Japanese, password files as Windows editors save them, a piped password ending in a blank.
if(VEXA_BUILD_TESTS)
    add_test(NAME vexa_server_exe_text
             COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/network/server_text_test.py $<TARGET_FILE:vexa-server>)
    set_tests_properties(vexa_server_exe_text PROPERTIES TIMEOUT 300)
endif()
