# What `cmake --install` lays out, and the bundles CPack makes of it. qxpack
# finds its stubs beside itself or in the share folder of its prefix, so each
# layout makes packages straight after unpacking. Every layout carries both
# stubs, the 32-bit QXSetup.exe and the 64-bit QXSetup64.exe:
#   native tree:       bin/qxpack, share/qxpack/QXSetup.exe and QXSetup64.exe,
#                      share/doc/qxpack/... (CPack: a .tar.gz and a .deb)
#   win32, win64 tree: qxpack.exe, QXSetup.exe and QXSetup64.exe side by side,
#                      docs/... (CPack: a .zip)
# A tree builds at most one stub: QX_INSTALL_STUB and QX_INSTALL_STUB64 name
# the padded stubs of the Windows trees beside this one (build/win32 and
# build/win64), except the one the tree builds itself.
include(GNUInstallDirs)

set(qx_docs ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/publishing.md)

get_filename_component(qx_tree_parent ${CMAKE_BINARY_DIR} DIRECTORY)
if(NOT QX_WINDOWS_KIND STREQUAL "win32")
  set(QX_INSTALL_STUB ${qx_tree_parent}/win32/QXSetup.exe CACHE FILEPATH
      "the padded 32-bit stub that cmake --install puts beside qxpack")
endif()
if(NOT QX_WINDOWS_KIND STREQUAL "win64")
  set(QX_INSTALL_STUB64 ${qx_tree_parent}/win64/QXSetup.exe CACHE FILEPATH
      "the padded 64-bit stub that cmake --install puts beside qxpack (as QXSetup64.exe)")
endif()
if(QX_WIN32)
  install(TARGETS qxpack RUNTIME DESTINATION .)
  if(QX_WINDOWS_KIND STREQUAL "win64")
    install(FILES $<TARGET_FILE:QXSetup> DESTINATION . RENAME QXSetup64.exe)
    install(FILES ${QX_INSTALL_STUB} DESTINATION .)
  else()
    install(FILES $<TARGET_FILE:QXSetup> DESTINATION .)
    install(FILES ${QX_INSTALL_STUB64} DESTINATION . RENAME QXSetup64.exe)
  endif()
  install(FILES ${qx_docs} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${QX_WINDOWS_KIND})
else()
  install(TARGETS qxpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QX_INSTALL_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/qxpack)
  install(FILES ${QX_INSTALL_STUB64} DESTINATION ${CMAKE_INSTALL_DATADIR}/qxpack RENAME QXSetup64.exe)
  install(FILES ${qx_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qxpack)
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QXSetup publishers")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME qxpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes and checks self-extracting formula packages")
set(CPACK_PACKAGE_CONTACT "QXSetup publishers")
set(CPACK_STRIP_FILES ON)
include(CPack)
