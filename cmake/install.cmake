# Installation and the Debian package. The program, its window module, its window icon (looked for in
# share/reelhaul beside bin/ by a packaged build), the desktop entry, the icons and a MIME type
# for *.prproj so that file managers offer "Open with Reelhaul".
include(GNUInstallDirs)

install(TARGETS reelhaul RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET reelhaul_window)
  install(TARGETS reelhaul_window LIBRARY DESTINATION ${REELHAUL_WINDOW_MODULE_INSTALL_DIR})
endif()
install(FILES resources/Reelhaul.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/reelhaul)
install(FILES resources/reelhaul.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/reelhaul-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME reelhaul.xml)
install(DIRECTORY resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/reelhaul)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME reelhaul)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Reelhaul developers")
set(CPACK_PACKAGE_CONTACT "Reelhaul developers <dev@reelhaul.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gathers every media file of a Premiere Pro project into one folder")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_PACKAGE_DESCRIPTION "Reads a .prproj project, judges each media reference (present, missing, cache or
system file), copies the chosen files into one folder sorted into Video, Audio,
Images and Other, resumes interrupted collections, writes a relinked copy of the
project and a report, and can search the drives for missing files.")
set(_qt_deps "")
if(REELHAUL_GUI)
  set(_qt_deps "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), qt6-qpa-plugins, ")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "${_qt_deps}libre2-9, libicu72, libdeflate0, libisal2, zlib1g, libxxhash0, libpugixml1v5, libssl3, libstdc++6 (>= 12), libc6 (>= 2.34)")
# qt6-translations-l10n: Qt's own buttons and dialogs in Japanese, as the window's texts are.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n, shared-mime-info, desktop-file-utils")
include(CPack)
