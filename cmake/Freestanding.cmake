# The tools' core (qelflash/, qelflash/chips/, usbkeys/) must also build for a
# 16-bit DOS target with no C++ runtime: no exceptions, no RTTI, no heap, no
# standard containers or streams. qel_core_target() compiles a target that way
# and makes the build fail if its sources include a standard C++ header or its
# objects reference the heap, exceptions or the standard library.
set(QEL_FREESTANDING_CHECK ${CMAKE_CURRENT_LIST_DIR}/CheckFreestanding.cmake)

function(qel_core_target target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.freestanding)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${target}>,|>"
            "-DSOURCES=$<JOIN:${sources},|>"
            -DSOURCE_DIR=${source_dir}
            -DNM=${CMAKE_NM}
            -P ${QEL_FREESTANDING_CHECK}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS $<TARGET_OBJECTS:${target}> ${QEL_FREESTANDING_CHECK}
    VERBATIM
    COMMENT "Checking that ${target} stays freestanding")
  add_custom_target(${target}_freestanding ALL DEPENDS ${stamp})
  add_dependencies(${target}_freestanding ${target})
endfunction()
