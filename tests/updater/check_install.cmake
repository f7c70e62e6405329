# `cmake --install` into a fresh prefix: the executable, a desktop entry that names it under
# that prefix, and the icons at the sizes the entry's icon theme expects.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

if(NOT EXISTS ${PREFIX}/bin/quillmere-launcher OR IS_DIRECTORY ${PREFIX}/bin/quillmere-launcher)
  message(FATAL_ERROR "no executable under ${PREFIX}/bin")
endif()

file(STRINGS ${PREFIX}/share/applications/quillmere-launcher.desktop entry)
foreach(want "[Desktop Entry]" "Type=Application" "Name=Quillmere Launcher"
             "Exec=${PREFIX}/bin/quillmere-launcher" "Icon=quillmere-launcher" "Categories=Game;")
  list(FIND entry "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks \"${want}\":\n${entry}")
  endif()
endforeach()

foreach(size 32 128 256)
  set(icon ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/quillmere-launcher.png)
  if(NOT EXISTS ${icon})
    message(FATAL_ERROR "missing ${icon}")
  endif()
  # The PNG signature, then IHDR's width and height.
  file(READ ${icon} head LIMIT 24 HEX)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING ${hex_size} 2 -1 digits)
  string(LENGTH ${digits} n)
  while(n LESS 8)
    string(PREPEND digits 0)
    math(EXPR n "${n} + 1")
  endwhile()
  if(NOT head STREQUAL "89504e470d0a1a0a0000000d49484452${digits}${digits}")
    message(FATAL_ERROR "${icon} is not a ${size}x${size} PNG: ${head}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
