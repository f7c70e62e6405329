# quill_add_test(<name> SOURCES ... LIBS quill_<module>...)
# One GoogleTest executable per suite; CTest sees each case by name.
function(quill_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  quill_existing_sources(T_SOURCES ${T_SOURCES})
  if(NOT T_SOURCES)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_compile_definitions(${name} PRIVATE QUILL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # No test reaches a desktop session bus (and so the user's keyring); suites that need a
  # Secret Service start a private one.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 ENVIRONMENT "DBUS_SESSION_BUS_ADDRESS=")
endfunction()
