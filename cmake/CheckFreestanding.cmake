# Fails when a core source includes anything but our own headers and the few C
# headers a freestanding compiler has, or when its objects need the heap,
# exceptions, RTTI or the C++ standard library.
set(allowed_system_headers "stdarg.h" "stddef.h" "stdint.h")
foreach(source ${SOURCES})
  if(NOT IS_ABSOLUTE ${source})
    set(source ${SOURCE_DIR}/${source})
  endif()
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
  foreach(line ${includes})
    string(REGEX REPLACE ".*<([^>]*)>.*" "\\1" header "${line}")
    list(FIND allowed_system_headers ${header} found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${source}: the core may not include <${header}>")
    endif()
  endforeach()
endforeach()

# Undefined symbols that mean heap, exceptions, RTTI or the C++ library.
set(forbidden "malloc|calloc|realloc|free|_Znw|_Zna|_Zdl|_Zda|__cxa_allocate_exception|__cxa_throw|__cxa_begin_catch|__gxx_personality|_ZTI|_ZTV|_ZNSt|_ZSt|printf|puts|fopen|fwrite|fread")
foreach(object ${OBJECTS})
  execute_process(COMMAND ${NM} --undefined-only ${object}
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(REGEX MATCHALL "[ \t]U[ \t]+[^\n]*" undefined "${symbols}")
  foreach(entry ${undefined})
    string(REGEX REPLACE "^[ \t]U[ \t]+" "" symbol "${entry}")
    if(symbol MATCHES "^(${forbidden})")
      message(FATAL_ERROR "${object}: the core may not use ${symbol}")
    endif()
  endforeach()
endforeach()
