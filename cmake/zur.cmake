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

# zur_engine_build(TARGET [EXTRA lib...]): the engine build TARGET links its own copy of every
# engine core library it uses (the frame, the node, the terminal, the LAN client...), compiled
# with ENGINE_NS=<TARGET>_core, so that engines running side by side on one desktop each have
# their own code and data. The copies are named <TARGET>_<library>; EXTRA libraries are copied
# too without being linked (a module the desktop links whole). Code built against the build's
# copies (its tests) gets the build's ENGINE_NS through TARGET's usage requirements, unless it
# links several builds and says so with the target property ZUR_ENGINES.
set(ZUR_ENGINE_CORE_LIBS engine_frame_core engine_frame engine_sna engine_term3270 engine_term3270_lu
    engine_term3270_sf_frame engine_lanclient engine_lanclient_dialog engine_lanclient_env engine_ipxspx
    engine_ipxspx_transport engine_ipxspx_select engine_nbgate_requests engine_eicon)

function(_zur_engine_map out prefix)
  set(mapped)
  foreach(item IN LISTS ARGN)
    foreach(lib IN LISTS ZUR_ENGINE_CORE_LIBS)
      if(item STREQUAL lib)
        set(item ${prefix}_${lib})
      elseif(item STREQUAL "$<LINK_ONLY:${lib}>")
        set(item "$<LINK_ONLY:${prefix}_${lib}>")
      endif()
    endforeach()
    list(APPEND mapped "${item}")
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

# The engine core libraries `lib` links, itself included, in no particular order.
function(_zur_engine_closure out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo lib)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
    if(NOT lib IN_LIST ZUR_ENGINE_CORE_LIBS OR lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(links ${lib} LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zur_engine_build target)
  cmake_parse_arguments(E "" "" "EXTRA" ${ARGN})
  set(ns ${target}_core)
  # Not for a target that links several builds (it sets ZUR_ENGINES): it sees no engine's names.
  set(define "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZUR_ENGINES>>>:ENGINE_NS=${ns}>")
  get_target_property(links ${target} LINK_LIBRARIES)
  _zur_engine_closure(libs ${links} ${E_EXTRA})
  foreach(lib IN LISTS libs)
    set(copy ${target}_${lib})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(srcs ${lib} SOURCES)
    set(abs)
    foreach(s IN LISTS srcs)
      if(IS_ABSOLUTE "${s}")
        list(APPEND abs "${s}")
      else()
        list(APPEND abs "${dir}/${s}")
      endif()
    endforeach()
    add_library(${copy} STATIC ${abs})
    foreach(prop COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
                 INTERFACE_COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(value ${lib} ${prop})
      if(value)
        set_property(TARGET ${copy} PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${lib} ${prop})
      if(value)
        _zur_engine_map(value ${target} ${value})
        set_property(TARGET ${copy} PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    target_compile_definitions(${copy} PUBLIC ${define})
  endforeach()
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(value ${target} ${prop})
    if(value)
      _zur_engine_map(value ${target} ${value})
      set_property(TARGET ${target} PROPERTY ${prop} "${value}")
    endif()
  endforeach()
  target_compile_definitions(${target} PUBLIC ${define})
endfunction()
