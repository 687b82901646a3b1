# The DOS and UEFI programs are compiled by a compiler of their own with
# flags written out in full, one custom command per object, so that nothing
# of the project's add_compile_options (the sanitizers of an ASan build above
# all) reaches them.
#
# qel_cross_objects(OUT_VAR LABEL text COMPILER cxx INTO dir SUFFIX ext
#                   SOURCES src... [INCLUDES dir...] [FLAGS flag...])
# compiles each source with COMPILER and FLAGS alone into INTO, as its path
# within the project with '/' made '_' and SUFFIX added, and sets OUT_VAR to
# the objects. The include folders are platform/ and then the INCLUDES, in
# their order; LABEL begins each line the build prints for them.
function(qel_cross_objects out_var)
  cmake_parse_arguments(X "" "LABEL;COMPILER;INTO;SUFFIX" "SOURCES;INCLUDES;FLAGS" ${ARGN})
  set(objects)
  file(MAKE_DIRECTORY ${X_INTO})
  set(includes -I${PROJECT_SOURCE_DIR}/platform)
  foreach(dir ${X_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  foreach(source ${X_SOURCES})
    get_filename_component(source ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" name ${relative})
    set(object ${X_INTO}/${name}${X_SUFFIX})
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${X_COMPILER} ${X_FLAGS} ${includes}
              -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "${X_LABEL}: compiling ${relative}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()
