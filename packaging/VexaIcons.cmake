# The program icon in the hicolor theme: the SVG source as the scalable icon and PNGs rendered
# from it at the usual sizes.
set(VEXA_ICON_SOURCE ${PROJECT_SOURCE_DIR}/app/icons/vexa.svg)
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
add_executable(vexa-render-icon render_icon.cpp)
target_link_libraries(vexa-render-icon PRIVATE Qt6::Gui Qt6::Svg)

set(rendered_icons)
foreach(size 16 22 24 32 48 64 128 256 512)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/vexa.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
        COMMAND vexa-render-icon ${VEXA_ICON_SOURCE} ${png} ${size}
        DEPENDS vexa-render-icon ${VEXA_ICON_SOURCE} VERBATIM)
    list(APPEND rendered_icons ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(vexa_theme_icons ALL DEPENDS ${rendered_icons})
install(FILES ${VEXA_ICON_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
