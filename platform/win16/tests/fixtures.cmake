# A shared object that the core tests load with LoadLibrary from a directory of their own.
add_library(win16_fixture_lib MODULE ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixture_lib.cpp)
target_include_directories(win16_fixture_lib PRIVATE ${CMAKE_SOURCE_DIR}/platform)
set_target_properties(win16_fixture_lib PROPERTIES
  PREFIX "" OUTPUT_NAME "fixtlib"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform/win16/fixture_libs)
if(TARGET win16_core_tests)
  add_dependencies(win16_core_tests win16_fixture_lib)
  target_compile_definitions(win16_core_tests PRIVATE
    WIN16_FIXTURE_DIR="${CMAKE_BINARY_DIR}/platform/win16/fixture_libs")
endif()
