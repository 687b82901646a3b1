# The tools' core (qelflash/, qelflash/chips/, usbkeys/) must also build for a
# 16-bit DOS target with no C++ runtime: no exceptions, no RTTI, no heap, no
# standard containers or streams. qel_core_target() compiles a target that way
# and makes the build fail if its sources include a standard C++ header or its
# objects reference the heap, exceptions or the standard library.
set(QEL_FREESTANDING_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckFreestanding.cmake)

# qel_freestanding_check(OUT_VAR OBJECTS obj... SOURCES src... SOURCE_DIR dir [NM nm])
# sets OUT_VAR to the command that checks the sources (relative ones are
# taken from SOURCE_DIR) and their objects, for a custom command's COMMAND.
# The objects may be a generator expression such as $<TARGET_OBJECTS:...>.
# NM reads the objects (the build's own by default; llvm-nm for bitcode).
function(qel_freestanding_check out_var)
  cmake_parse_arguments(C "" "SOURCE_DIR;NM" "OBJECTS;SOURCES" ${ARGN})
  if(NOT C_NM)
    set(C_NM ${CMAKE_NM})
  endif()
  list(JOIN C_OBJECTS "|" objects)
  list(JOIN C_SOURCES "|" sources)
  set(${out_var} ${CMAKE_COMMAND}
      "-DOBJECTS=$<JOIN:${objects},|>"
      "-DSOURCES=${sources}"
      -DSOURCE_DIR=${C_SOURCE_DIR}
      -DNM=${C_NM}
      -P ${QEL_FREESTANDING_CHECK}
      PARENT_SCOPE)
endfunction()

function(qel_core_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.freestanding)
  qel_freestanding_check(check OBJECTS $<TARGET_OBJECTS:${target}> SOURCES ${sources}
    SOURCE_DIR ${source_dir})
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${check}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS $<TARGET_OBJECTS:${target}> ${QEL_FREESTANDING_CHECK}
    VERBATIM
    COMMENT "Checking that ${target} stays freestanding")
  add_custom_target(${target}_freestanding ALL DEPENDS ${stamp})
  add_dependencies(${target}_freestanding ${target})
endfunction()

# The sources of a core target with their folder, for the DOS and UEFI
# builds, which compile them again with flags of their own.
function(qel_core_sources out_var target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  list(TRANSFORM sources PREPEND ${dir}/)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()
