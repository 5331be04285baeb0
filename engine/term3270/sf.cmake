# Structured fields: query replies, Write Structured Field, user exits and the pass-through
# to the structured-field exit. Included from this folder's CMakeLists.txt.
target_sources(engine_term3270 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sf_query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sf_wsf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sf_pass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sf_userexit.cpp)

if(BUILD_TESTING)
  zur_test(term3270_sf_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/tests/fixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sf_fixture.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sf_query_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sf_wsf_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sf_exit_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/sf_tshark_test.cpp
    LIBS engine_term3270 ${CMAKE_DL_LIBS})
endif()

zur_fuzzer(fuzz_wsf SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/sf_fuzz_wsf.cpp LIBS engine_term3270)

# Exit libraries of the tests, loaded by name from the build's exit directory.
if(BUILD_TESTING)
  add_library(sfexit MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/exits/recording_exit.cpp)
  set_target_properties(sfexit PROPERTIES PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/exits)
  add_dependencies(term3270_sf_tests sfexit)
endif()

# The layer on the engine frame, the hub, the desktop and the node.
if(TARGET engine_frame AND TARGET engine_sna)
  add_library(engine_term3270_sf_frame STATIC ${CMAKE_CURRENT_LIST_DIR}/sf_frame.cpp)
  target_link_libraries(engine_term3270_sf_frame PUBLIC engine_term3270 engine_frame engine_sna)
endif()
if(BUILD_TESTING AND TARGET engine_term3270_sf_frame)
  zur_test(term3270_sf_frame_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/sf_frame_test.cpp
    LIBS engine_term3270_sf_frame engine_frame shub win16)
  add_dependencies(term3270_sf_frame_tests sfexit)
endif()
if(BUILD_TESTING AND TARGET engine_term3270_sf_frame AND EXISTS ${CMAKE_SOURCE_DIR}/platform/outside/CMakeLists.txt)
  zur_test(term3270_sf_e2e_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/sf_e2e_test.cpp
    LIBS "$<LINK_LIBRARY:WHOLE_ARCHIVE,outside>" engine_term3270_sf_frame engine_frame shub win16)
endif()

# The node, the terminal and this layer together over a recording link.
if(BUILD_TESTING AND TARGET engine_term3270_sf_frame AND TARGET engine_term3270_lu)
  zur_test(term3270_seam_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/seam_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/seam_test.cpp
    LIBS engine_term3270_lu engine_term3270_sf_frame engine_frame shub win16)
endif()
