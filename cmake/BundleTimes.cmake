# The times inside the bundles, so that the bundles of one commit are the same
# bytes whenever and wherever they are made. The time is SOURCE_DATE_EPOCH
# when set at packing time, else the one configured (SOURCE_DATE_EPOCH at
# configure time, else the time of the last commit). CPack runs this file
# twice for each bundle:
#   before packing (CPACK_PRE_BUILD_SCRIPTS): every staged file and folder
#   gets that time;
#   after packing (CPACK_POST_BUILD_SCRIPTS, CPACK_PACKAGE_FILES set): the
#   bundle is packed again from the staged tree by the tools that can make
#   it reproducible, in name order and owned by root: the .tar.gz by GNU tar
#   and gzip -n, the .deb by dpkg-deb under SOURCE_DATE_EPOCH, the .zip by
#   Info-ZIP's zip in UTC without extra fields. (Without GNU tar only the
#   .tar.gz's gzip time stamp is cleared.)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  set(epoch "${CPACK_QX_BUNDLE_EPOCH}")
endif()
if(epoch STREQUAL "")
  message(STATUS "no SOURCE_DATE_EPOCH and no commit time: the bundle keeps the times of the moment")
  return()
endif()

# A gzip file's MTIME field (bytes 4 to 7) becomes 0, "no time stamp".
function(clear_gzip_time file)
  file(READ "${file}" magic LIMIT 2 HEX)
  if(magic STREQUAL "1f8b")
    execute_process(COMMAND printf "\\000\\000\\000\\000"
                    COMMAND dd "of=${file}" bs=1 seek=4 count=4 conv=notrunc status=none
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not clear the time stamp of ${file}")
    endif()
  endif()
endfunction()

if(NOT CPACK_PACKAGE_FILES)
  execute_process(COMMAND find "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" -exec touch -h -d "@${epoch}" {} +
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not set the times of the staged files")
  endif()
  return()
endif()

foreach(bundle IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" NAME)
  get_filename_component(parent "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" DIRECTORY)
  if(bundle MATCHES "\\.tar\\.gz$")
    # CPack's tar holds the files in the order the file system lists them:
    # GNU tar packs the staged tree again in name order, owned by root.
    find_program(gnu_tar tar)
    if(NOT gnu_tar)
      clear_gzip_time("${bundle}")
      continue()
    endif()
    execute_process(COMMAND ${gnu_tar} --sort=name --owner=0 --group=0 --numeric-owner "--mtime=@${epoch}"
                            --format=gnu -cf - "${top}"
                    COMMAND gzip -9n
                    OUTPUT_FILE "${bundle}.new" WORKING_DIRECTORY "${parent}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "tar could not pack ${bundle} again")
    endif()
    file(RENAME "${bundle}.new" "${bundle}")
  elseif(bundle MATCHES "\\.zip$")
    # CPack's zip holds local DOS times and extra fields with the staged
    # files' change times: Info-ZIP's zip packs the staged tree again, in
    # name order, with UTC times and no extra fields.
    find_program(info_zip zip)
    if(NOT info_zip)
      message(STATUS "no zip: ${bundle} keeps CPack's time stamps")
      continue()
    endif()
    file(REMOVE "${bundle}.new")
    execute_process(COMMAND find "${top}"
                    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C sort
                    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${info_zip} -X -D -q -9 -@ "${bundle}.new"
                    WORKING_DIRECTORY "${parent}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "zip could not pack ${bundle} again")
    endif()
    file(RENAME "${bundle}.new" "${bundle}")
  elseif(bundle MATCHES "\\.deb$")
    # CPack stamps the ar members and the control files with the time of
    # packing: dpkg-deb packs the same tree again with every time at most
    # SOURCE_DATE_EPOCH, members in order, owned by root.
    find_program(dpkg_deb dpkg-deb)
    if(NOT dpkg_deb)
      message(STATUS "no dpkg-deb: ${bundle} keeps CPack's time stamps")
      continue()
    endif()
    set(tree "${bundle}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND ${dpkg_deb} -R "${bundle}" "${tree}" RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
                              ${dpkg_deb} --root-owner-group -Zgzip -b "${tree}" "${bundle}"
                      OUTPUT_QUIET RESULT_VARIABLE rc)
    endif()
    file(REMOVE_RECURSE "${tree}")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb could not pack ${bundle} again")
    endif()
  endif()
endforeach()
