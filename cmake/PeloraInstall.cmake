# The installed tree (FHS, under CMAKE_INSTALL_PREFIX):
#   bin/thepelora                               the program
#   <libdir>/thepelora/                         its libraries and the modules it opens on use
#   libexec/thepelora/tunvale                   the packet tunnel (the package gives it its group
#                                               and CAP_NET_ADMIN)
#   share/applications/thepelora.desktop        the menu entry and link handler
#   share/metainfo/app.thepelora.thepelora.metainfo.xml  what software centres list (AppStream)
#   share/icons/hicolor/*/apps/thepelora.*      the icon the window and the notifications name
#   share/doc/thepelora/                        the licences of the bundled fonts
#   share/man/man1/thepelora.1, man8/tunvale.8  the manual pages
# The geo files, fonts, pictures and documents the program ships are Qt resources inside its
# libraries, so nothing else has to be found at run time.
include(GNUInstallDirs)

set(PELORA_INSTALL_PKGLIBDIR "${CMAKE_INSTALL_LIBDIR}/thepelora")
set(PELORA_INSTALL_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}/thepelora")
file(RELATIVE_PATH pelora_bin_to_pkglib "/${CMAKE_INSTALL_BINDIR}" "/${PELORA_INSTALL_PKGLIBDIR}")
file(RELATIVE_PATH pelora_bin_to_tunvale "/${CMAKE_INSTALL_BINDIR}" "/${PELORA_INSTALL_LIBEXECDIR}/tunvale")
# The VPN engine looks for tunvale beside the program (a build tree), then here.
target_compile_definitions(plugins_vpn_engine PRIVATE PELORA_TUNVALE_FROM_PROGRAM="${pelora_bin_to_tunvale}")

# The program opens the host module by name, so its run path names the folder of the libraries;
# they find each other beside themselves.
set(pelora_installed_libraries
  App app_core PeloraLaunch PeloraLaunchWidgets PeloraResetRegistry PlatformPlugins
  thepelora_host pelora_web_engine pelora_camera_multimedia)
set_target_properties(thepelora PROPERTIES INSTALL_RPATH "$ORIGIN/${pelora_bin_to_pkglib}")
set_target_properties(${pelora_installed_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
# tunvale carries a file capability, and the loader ignores $ORIGIN in such a program: it links
# only system libraries and gets no run path at all.
set_target_properties(tunvale PROPERTIES INSTALL_RPATH "")

install(TARGETS thepelora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${pelora_installed_libraries}
  LIBRARY DESTINATION ${PELORA_INSTALL_PKGLIBDIR} NAMELINK_SKIP)
install(TARGETS tunvale RUNTIME DESTINATION ${PELORA_INSTALL_LIBEXECDIR})

install(FILES host/thepelora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES host/app.thepelora.thepelora.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES host/icon/thepelora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${PELORA_ICON_SIZES})
  install(FILES ${PELORA_ICON_DIR}/${size}/thepelora.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES app/assets/fonts/OFL-DM-Mono.txt app/assets/fonts/OFL-Syne.txt
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/thepelora)
install(FILES host/thepelora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES Tunvale/tunvale.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

# What the package holds, and nothing else: scripts/package builds this target alone, not the
# tests, fuzzers and benchmarks.
add_custom_target(pelora_package_contents)
add_dependencies(pelora_package_contents thepelora tunvale thepelora_icons ${pelora_installed_libraries})
