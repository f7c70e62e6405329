# quill_module(<name> SOURCES ... [DEPS ...])
# Builds src/<folder> as the static library quill_<name> and adds it to quill_core.
function(quill_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  quill_existing_sources(M_SOURCES ${M_SOURCES})
  if(NOT M_SOURCES)
    message(WARNING "quill_${name}: no sources yet, skipped")
    return()
  endif()
  add_library(quill_${name} STATIC ${M_SOURCES})
  target_link_libraries(quill_${name} PUBLIC quill_deps ${M_DEPS})
  target_link_libraries(quill_core INTERFACE quill_${name})
endfunction()

# Outside CI, a source that is still being written does not stop the rest of the tree from
# configuring; CI builds exactly what is listed.
function(quill_existing_sources out)
  set(kept)
  foreach(src ${ARGN})
    if(DEFINED ENV{CI} OR IS_ABSOLUTE ${src} OR EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src}
       OR src MATCHES "^\\$<")
      list(APPEND kept ${src})
    else()
      message(WARNING "${CMAKE_CURRENT_SOURCE_DIR}/${src} is missing, left out")
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()
