# zur_test(NAME SOURCES... LIBS ...): a GoogleTest binary registered with CTest.
# Tests run with the source tree's shared/ folder beside it in ZUR_SHARED; the tests of the
# recorded 3270 streams skip, naming the folder, when its corpus/3270 is not there.
get_filename_component(ZUR_SHARED_BESIDE ${CMAKE_SOURCE_DIR}/../shared ABSOLUTE)
set(ZUR_SHARED ${ZUR_SHARED_BESIDE} CACHE PATH "the shared/ folder of the recorded 3270 streams (corpus/3270)")
if(NOT EXISTS ${ZUR_SHARED}/corpus/3270)
  message(STATUS "No recorded 3270 streams in ${ZUR_SHARED}/corpus/3270: the corpus tests will be skipped")
endif()
function(zur_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE ZUR_SHARED="${ZUR_SHARED}" ZUR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# zur_fuzzer(NAME SOURCES... LIBS ...): a libFuzzer target, built only with ZUR_FUZZ.
# .ci/run runs every binary named fuzz_* for a bounded time.
function(zur_fuzzer name)
  if(NOT ZUR_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES} ${F_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()

# zur_bench(NAME SOURCES... LIBS ...): a Google Benchmark program (not run by ctest).
function(zur_bench name)
  if(NOT ZUR_BENCH OR ZUR_FUZZ)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES} ${B_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  zur_command(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zur_program(TARGET): marks a library target as a program or library module of the suite.
# The desktop command links every such target whole, so each module's static registration runs.
function(zur_program target)
  set_property(GLOBAL APPEND PROPERTY ZUR_PROGRAMS ${target})
endfunction()

# zur_command(TARGET): a command a user runs (the desktop, the simulated gateways, the tools, the
# benchmarks); it answers --version with ZUR_VERSION.
set(ZUR_VERSION 1.0.0)
function(zur_command target)
  target_compile_definitions(${target} PRIVATE ZUR_VERSION="${ZUR_VERSION}")
endfunction()
