# What `cmake --install` lays out, and the bundles CPack makes of it. qxpack
# finds its stub beside itself or in the share folder of its prefix, so each
# layout makes packages straight after unpacking:
#   native tree: bin/qxpack, share/qxpack/QXSetup.exe, share/doc/qxpack/...
#                (CPack: a .tar.gz and a .deb)
#   win32 tree:  qxpack.exe and QXSetup.exe side by side, docs/...
#                (CPack: a .zip)
# The native tree does not build the stub: QX_INSTALL_STUB names the padded
# QXSetup.exe of a win32 tree (by default the one beside this tree).
include(GNUInstallDirs)

set(qx_docs ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/publishing.md)

if(QX_WIN32)
  install(TARGETS qxpack RUNTIME DESTINATION .)
  install(FILES $<TARGET_FILE:QXSetup> DESTINATION .)
  install(FILES ${qx_docs} DESTINATION docs)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  get_filename_component(qx_tree_parent ${CMAKE_BINARY_DIR} DIRECTORY)
  set(QX_INSTALL_STUB ${qx_tree_parent}/win32/QXSetup.exe CACHE FILEPATH
      "the padded stub that cmake --install puts beside the native qxpack")
  install(TARGETS qxpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QX_INSTALL_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/qxpack)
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
