# vexa_embed_version_info(<target> [FILE_DESCRIPTION <text>] [LEGAL_COPYRIGHT <text>])
#
# Gives an executable its own VS_VERSIONINFO block, in the ELF section the version reader
# looks up: ProductName the project's name, ProductVersion and FileVersion the project's
# version, InternalName and OriginalFilename the target's name, translation 0x0411 / 932.
# The block is generated at build time, so a new project version reaches it on the next build.
function(vexa_embed_version_info target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE_DESCRIPTION;LEGAL_COPYRIGHT" "")
    if(NOT arg_FILE_DESCRIPTION)
        set(arg_FILE_DESCRIPTION "${PROJECT_DESCRIPTION}")
    endif()
    if(NOT arg_LEGAL_COPYRIGHT)
        set(arg_LEGAL_COPYRIGHT "Copyright © 2026 The ${PROJECT_NAME} developers")
    endif()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND vexa_verinfo_embed
            --output "${output}"
            --product-name "${PROJECT_NAME}"
            --product-version "${PROJECT_VERSION}"
            --file-description "${arg_FILE_DESCRIPTION}"
            --internal-name "${target}"
            --legal-copyright "${arg_LEGAL_COPYRIGHT}"
        DEPENDS vexa_verinfo_embed
        COMMENT "Generating the version block of ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE "${output}")
endfunction()
