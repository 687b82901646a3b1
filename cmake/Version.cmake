# The release's version is the tools' own, read from the banners they print:
# qelflash's, then usbkeys' after a "+" when the two differ (qelflash V0.24
# and usbkeys V0.03 make 0.24+0.03). A newer version of either tool makes a
# newer package version.
function(qel_banner_version out_var file regex)
  file(STRINGS ${file} lines REGEX "${regex}")
  if(NOT lines MATCHES "${regex}")
    message(FATAL_ERROR "no version found in ${file}")
  endif()
  set(${out_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

qel_banner_version(QEL_QELFLASH_VERSION ${PROJECT_SOURCE_DIR}/qelflash/cmdline.cpp
  "AppVersion\\[[0-9]+\\] = \"([0-9][0-9.]*)\"")
qel_banner_version(QEL_USBKEYS_VERSION ${PROJECT_SOURCE_DIR}/usbkeys/main.cpp
  "\"[0-9]+/[0-9]+/[0-9]+ V([0-9][0-9.]*)\"")
if(QEL_QELFLASH_VERSION STREQUAL QEL_USBKEYS_VERSION)
  set(QEL_VERSION ${QEL_QELFLASH_VERSION})
else()
  set(QEL_VERSION ${QEL_QELFLASH_VERSION}+${QEL_USBKEYS_VERSION})
endif()
