# What `cmake --install` puts in place: the two programs, the desktop entry
# and the program icon in the hicolor sizes.
include(GNUInstallDirs)

foreach(program quillock quillock-host)
  set(kind "")
  if(TARGET ${program})
    get_target_property(kind ${program} TYPE)
  endif()
  # Without the page, `quillock` is only a target that fails the build.
  if(kind STREQUAL "EXECUTABLE")
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

configure_file(${PROJECT_SOURCE_DIR}/app/com.nelka.quillock.desktop.in
               ${PROJECT_BINARY_DIR}/generated/${QUILLOCK_IDENTIFIER}.desktop @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/${QUILLOCK_IDENTIFIER}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 256 1024)
  install(FILES ${PROJECT_SOURCE_DIR}/app/icons/quillock-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${QUILLOCK_IDENTIFIER}.png)
endforeach()
