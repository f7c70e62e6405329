# quill_module(<name> SOURCES ... [DEPS ...])
# Builds src/<folder> as the static library quill_<name> and adds it to quill_core.
function(quill_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quill_${name} STATIC ${M_SOURCES})
  target_link_libraries(quill_${name} PUBLIC quill_deps ${M_DEPS})
  target_link_libraries(quill_core INTERFACE quill_${name})
endfunction()
