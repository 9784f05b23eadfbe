# vexa_embed_version_info(<target> [FILE_DESCRIPTION <text>] [LEGAL_COPYRIGHT <text>] [COMMON_CONTROLS])
#
# Windows: gives an executable a real VERSIONINFO resource with the same values as the ELF
# block of the Linux build (ProductName the project's name, ProductVersion and FileVersion the
# project's version, InternalName and OriginalFilename the target's name, translation
# 0x0411 / 932), and the manifest that declares per-monitor DPI awareness, so that GDI sees
# the screen in real pixels. windres reads the script as UTF-8 (--codepage=65001); without it
# the Japanese and other non-ASCII strings would be read in the build machine's code page.
# COMMON_CONTROLS: a windowed program's manifest also asks for version 6 of the common controls.
function(vexa_embed_version_info target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "COMMON_CONTROLS" "FILE_DESCRIPTION;LEGAL_COPYRIGHT" "")
    set(VEXA_RC_MANIFEST_DEPENDENCY "")
    if(arg_COMMON_CONTROLS)
        string(CONCAT VEXA_RC_MANIFEST_DEPENDENCY
            "  <dependency>\n    <dependentAssembly>\n"
            "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\n"
            "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
            "    </dependentAssembly>\n  </dependency>")
    endif()
    if(NOT arg_FILE_DESCRIPTION)
        set(arg_FILE_DESCRIPTION "${PROJECT_DESCRIPTION}")
    endif()
    if(NOT arg_LEGAL_COPYRIGHT)
        set(arg_LEGAL_COPYRIGHT "Copyright © 2026 The ${PROJECT_NAME} developers")
    endif()
    set(numbers ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
    list(TRANSFORM numbers REPLACE "^$" "0")
    list(JOIN numbers "," VEXA_RC_NUMBERS)
    list(JOIN numbers "." VEXA_RC_NUMBERS_DOTTED)
    # A double quote inside a resource string is written twice.
    foreach(name FILE_DESCRIPTION LEGAL_COPYRIGHT)
        string(REPLACE "\"" "\"\"" VEXA_RC_${name} "${arg_${name}}")
    endforeach()
    string(REPLACE "\"" "\"\"" VEXA_RC_PRODUCT_NAME "${PROJECT_NAME}")
    set(VEXA_RC_VERSION "${PROJECT_VERSION}")
    set(VEXA_RC_INTERNAL_NAME "${target}")
    set(VEXA_RC_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
    configure_file(${VEXA_VERINFO_DIR}/windows/program.manifest.in ${VEXA_RC_MANIFEST} @ONLY)
    configure_file(${VEXA_VERINFO_DIR}/windows/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    target_sources(${target} PRIVATE ${script})
    set_source_files_properties(${script} PROPERTIES COMPILE_OPTIONS --codepage=65001)
endfunction()
