# `cpack -G DEB` into a fresh folder: the package holds the installed files under /usr and
# declares what the launcher needs at run time, the libraries it links and xdg-utils.
#   cmake -DCPACK=... -DBUILD_DIR=... -DOUT=... -P check_package.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB -B ${OUT} --config ${BUILD_DIR}/CPackConfig.cmake
                RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${rc}\n${log}")
endif()
file(GLOB debs ${OUT}/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUT}: ${debs}")
endif()

execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends RESULT_VARIABLE rc)
foreach(want xdg-utils libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 libssl3 libarchive13 libicu72)
  if(NOT depends MATCHES "(^|, )${want}( |,|$|\n)")
    message(FATAL_ERROR "the package does not depend on ${want}: ${depends}")
  endif()
endforeach()

execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE contents RESULT_VARIABLE rc)
foreach(want ./usr/bin/quillmere-launcher ./usr/share/applications/quillmere-launcher.desktop
             ./usr/share/icons/hicolor/32x32/apps/quillmere-launcher.png
             ./usr/share/icons/hicolor/128x128/apps/quillmere-launcher.png
             ./usr/share/icons/hicolor/256x256/apps/quillmere-launcher.png)
  string(FIND "${contents}" " ${want}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package lacks ${want}:\n${contents}")
  endif()
endforeach()

# The desktop entry names the executable where the package puts it.
execute_process(COMMAND dpkg-deb --fsys-tarfile ${debs} OUTPUT_FILE ${OUT}/files.tar RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf files.tar ./usr/share/applications/quillmere-launcher.desktop
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
file(STRINGS ${OUT}/usr/share/applications/quillmere-launcher.desktop entry REGEX "^Exec=")
if(NOT entry STREQUAL "Exec=/usr/bin/quillmere-launcher")
  message(FATAL_ERROR "the packaged desktop entry says ${entry}")
endif()
file(REMOVE_RECURSE ${OUT})
