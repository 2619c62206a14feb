# What `cmake --install` lays out, and the bundles CPack makes of it. qxpack
# finds its stub beside itself or in the share folder of its prefix, so each
# layout makes packages straight after unpacking:
#   native tree: bin/qxpack, share/qxpack/QXSetup.exe, share/doc/qxpack/...,
#                share/man/man1/qxpack.1.gz
#                (CPack: a .tar.gz of that layout, and a .deb of it under /usr)
#   win32 tree:  qxpack.exe and QXSetup.exe side by side, docs/...
#                (CPack: a .zip)
# The native tree does not build the stub: QX_INSTALL_STUB names the padded
# QXSetup.exe of a win32 tree (by default the one beside this tree).
# The bundles are made reproducible where CPack allows it (see
# cmake/BundleTimes.cmake); -DBUILD_TESTING=OFF configures a tree that builds
# what the bundles hold and no tests.
include(GNUInstallDirs)

# The bundles carry the users' README and the publishing guide, not the
# developers' file index.
set(qx_docs ${CMAKE_SOURCE_DIR}/packaging/README.md ${CMAKE_SOURCE_DIR}/docs/publishing.md)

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
  if(NOT EXISTS ${QX_INSTALL_STUB})
    message(WARNING "No stub at ${QX_INSTALL_STUB}: this tree builds qxpack, but cmake --install and cpack "
                    "fail until the win32 tree is built there (see README) or -DQX_INSTALL_STUB=PATH names "
                    "a padded QXSetup.exe.")
  endif()
  install(CODE "if(NOT EXISTS \"${QX_INSTALL_STUB}\")
    message(FATAL_ERROR \"no stub to install at ${QX_INSTALL_STUB}: build the win32 tree or configure with -DQX_INSTALL_STUB=PATH\")
  endif()")
  install(TARGETS qxpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${QX_INSTALL_STUB} DESTINATION ${CMAKE_INSTALL_DATADIR}/qxpack)
  install(FILES ${qx_docs} ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qxpack)
  # The manual page, made from the help texts of the qxpack just built.
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/qxpack.1 ${CMAKE_BINARY_DIR}/qxpack.1.gz
    COMMAND ${CMAKE_COMMAND} -DQXPACK=$<TARGET_FILE:qxpack> -DVERSION=${PROJECT_VERSION} -DOUT=${CMAKE_BINARY_DIR}
            -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS qxpack ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    VERBATIM)
  add_custom_target(qxpack_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/qxpack.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/qxpack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR TGZ DEB)
  # The .deb installs under /usr (its default prefix); the .tar.gz holds the
  # layout itself, below its one top folder.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()

set(CPACK_PACKAGE_NAME qxpack)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes and checks self-extracting formula packages")
set(CPACK_PACKAGE_DESCRIPTION "qxpack makes self-extracting formula packages (the QXSetup.exe
installer stub and a ZIP archive of the files) and tests, lists and extracts
them with the installer's own code.")
set(CPACK_PACKAGE_CONTACT "QXSetup publishers <publishers@qxsetup.example>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# qxpack.exe is linked stripped: strip on a Windows program writes a new time
# stamp into it.
if(NOT QX_WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
# Reproducible bundles: every file and folder staged gets one time (see
# cmake/BundleTimes.cmake) and fixed permissions.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QX_BUNDLE_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(QX_BUNDLE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE QX_BUNDLE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
set(CPACK_QX_BUNDLE_EPOCH "${QX_BUNDLE_EPOCH}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/BundleTimes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/BundleTimes.cmake)
include(CPack)
