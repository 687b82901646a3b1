# cmake -DPACKAGE_DIR=DIR -DCPACK=cpack -DCPACK_CONFIG=FILE -DVERSION=V
#       -DDOS_FILES=a|b|c [-DEFI_FILES=a|b|c] [-DEFI_STICK=IMAGE] -P MakePackages.cmake
#
# Makes the release packages afresh in PACKAGE_DIR: the Debian package by
# CPack, each boot folder as a zip of its files side by side, as they go
# onto the stick, and the UEFI boot stick's image. Says what it made, and
# that the UEFI zip or the image is missing when this build has no UEFI
# programs or no tools to make the image.

function(check_ran what result output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "packages: ${what} failed:\n${output}")
  endif()
endfunction()

# zip_folder(NAME FILES): PACKAGE_DIR/NAME holding FILES without their folders.
function(zip_folder name files)
  string(REPLACE "|" ";" files "${files}")
  set(stage ${PACKAGE_DIR}/.stage-${name})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  set(names)
  foreach(file ${files})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "packages: ${file} is missing; build first")
    endif()
    get_filename_component(base ${file} NAME)
    file(COPY ${file} DESTINATION ${stage})
    list(APPEND names ${base})
  endforeach()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE_DIR}/${name} --format=zip -- ${names}
    WORKING_DIRECTORY ${stage}
    RESULT_VARIABLE result ERROR_VARIABLE output)
  check_ran("zip ${name}" "${result}" "${output}")
  file(REMOVE_RECURSE ${stage})
  message(STATUS "  ${name}")
endfunction()

file(REMOVE_RECURSE ${PACKAGE_DIR})
file(MAKE_DIRECTORY ${PACKAGE_DIR})
message(STATUS "packages of release ${VERSION} in ${PACKAGE_DIR}:")

execute_process(COMMAND ${CPACK} --config ${CPACK_CONFIG}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
check_ran("cpack" "${result}" "${output}")
file(GLOB debs RELATIVE ${PACKAGE_DIR} ${PACKAGE_DIR}/*.deb)
message(STATUS "  ${debs}")

zip_folder(qel-dos-${VERSION}.zip "${DOS_FILES}")
if(EFI_FILES)
  zip_folder(qel-efi-${VERSION}.zip "${EFI_FILES}")
else()
  message(STATUS "  no UEFI programs in this build (targets efi_QELFLASH, efi_USBKEYS): "
                 "qel-efi-${VERSION}.zip is not made and the .deb holds no .EFI files")
endif()
if(EFI_STICK)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${EFI_STICK} ${PACKAGE_DIR}/qel-efi-${VERSION}.img
    RESULT_VARIABLE result ERROR_VARIABLE output)
  check_ran("copy qel-efi-${VERSION}.img" "${result}" "${output}")
  message(STATUS "  qel-efi-${VERSION}.img")
else()
  message(STATUS "  no boot stick's image in this build (it needs the UEFI programs, sfdisk and mtools): "
                 "qel-efi-${VERSION}.img is not made")
endif()
