# Fails when a .COM and its stack do not fit the one 64 KB segment: the PSP
# takes the first 0x100 bytes, the file and its BSS follow, and the stack
# grows down from the top towards them.
execute_process(COMMAND ${NM} ${ELF} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ELF}")
endif()
string(REGEX MATCH "([0-9a-fA-F]+) [A-Za-z] __program_end" found "${symbols}")
if(NOT found)
  message(FATAL_ERROR "${ELF}: no __program_end symbol")
endif()
math(EXPR program_end "0x${CMAKE_MATCH_1}")
file(SIZE ${COM} file_size)
math(EXPR program "${program_end} - 256")
math(EXPR room "65536 - ${program_end}")
get_filename_component(name ${COM} NAME)
message(STATUS "${name}: program ${program} bytes (file ${file_size}), stack ${STACK} bytes, "
               "${room} bytes above the program")
if(room LESS STACK)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${name}: program (${program} bytes) and stack (${STACK} bytes) "
                      "do not fit in 64 KB")
endif()
