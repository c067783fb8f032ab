# Helpers that keep every component's CMakeLists.txt short and alike.

# kv_component(kv-json DEPS kv-x PRIVATE_DEPS ...)
# A static library of every .cpp in the folder and its subfolders except tests/;
# headers sit beside their sources and are included as "kv-json/value.hpp".
function(kv_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER ARG_SOURCES EXCLUDE REGEX "/tests/")
  endif()
  if(NOT ARG_SOURCES)
    return() # a component whose first sources are still being written
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# mimalloc is the allocator of every program, with the settings kv-alloc makes. The
# sanitizer and fuzz builds keep the sanitizer's own allocator, which must see every
# allocation.
function(kv_link_allocator target)
  if(NOT KV_SANITIZE AND NOT KV_FUZZ)
    find_library(KV_MIMALLOC_LIB NAMES mimalloc REQUIRED)
    target_link_libraries(${target} PRIVATE kv-alloc ${KV_MIMALLOC_LIB})
  endif()
endfunction()

# Test files that compile on their own, outside the unified files, each with the reason.
set(KV_TEST_UNITY_SKIP
  # compiles tinygltf's implementation, with the macros that choose its parts defined first
  ${CMAKE_SOURCE_DIR}/components/kv-3d/tests/glb_test.cpp
  # compile the MCP2515 and MCP2518FD drivers' C sources, whose command macros share names
  ${CMAKE_SOURCE_DIR}/components/kv-firmware/tests/mcp2515_driver_test.cpp
  ${CMAKE_SOURCE_DIR}/components/kv-firmware/tests/mcp2518fd_driver_test.cpp
  # opens ch32_fixture with a using-directive, whose Crystal makes the model's ambiguous after it
  ${CMAKE_SOURCE_DIR}/components/kv-firmware/tests/ch32_selftest_test.cpp
  # prints kv_kicad::SkippedItem for gtest with its own PrintTo, as library_import_test does
  ${CMAKE_SOURCE_DIR}/components/kv-kicad/tests/library_sources_test.cpp
  # its rig's member functions net, part and pin share their names with other files' helpers
  ${CMAKE_SOURCE_DIR}/components/kv-circuit/tests/shared_queries_test.cpp
  # unified, g++ 12 inlines a variant's copy into these differently and reports a
  # maybe-uninitialized read that cannot happen
  ${CMAKE_SOURCE_DIR}/app/tests/library_views_test.cpp
  ${CMAKE_SOURCE_DIR}/components/kv-route/tests/pair_lengths_test.cpp
)

# kv_test(kv-json-tests DEPS kv-json): one GoogleTest binary of every tests/*_test.cpp
# (or the SOURCES given); each test case becomes a CTest test.
function(kv_test name)
  if(NOT KV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # The test files of one binary mostly parse the same headers, which is most of their
  # compile time: compiled a few to a file they take about a third of the CPU. A test
  # file's own helpers therefore have names of their own within its binary. The bigger
  # unified files take gigabytes each, so they compile in a pool sized by the memory,
  # while the components' own files keep every core.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                        UNITY_BUILD_BATCH_SIZE ${KV_TEST_UNITY_BATCH}
                        JOB_POOL_COMPILE kv_test_compile)
  set_source_files_properties(${KV_TEST_UNITY_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  # In a unified file every test file is an included file, and g++ warns of a class whose
  # base or member is in an unnamed namespace as it would in a header; a test file's fixture
  # and its tests are meant to stay in that file.
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE KV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  kv_link_allocator(${name})
  # A test's limit guards against a hang, not a slow machine: the sanitized build runs
  # the heavy geometry tests several times slower, and more so with every test at once.
  if(KV_SANITIZE)
    set(kv_test_timeout 900)
  else()
    set(kv_test_timeout 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${kv_test_timeout})
endfunction()

# kv_run_deps(kv-fab-tests kv-fab-timing-probe ...): the programs (targets) or files
# (full paths) a test or benchmark binary runs or reads, built before it is linked.
# Only its link waits for them: add_dependencies would hold back every file of the
# binary until the programs are linked, which in a cold build is near its end, and the
# unified test files, the longest compiles there are, would then run on their own there.
function(kv_run_deps target)
  foreach(used ${ARGN})
    if(TARGET ${used})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${used}>)
    elseif(IS_ABSOLUTE ${used})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${used})
    else()
      message(FATAL_ERROR "kv_run_deps(${target}): ${used} is neither a target defined so far nor a full path")
    endif()
  endforeach()
endfunction()

# kv_fuzz_target(json_parse DEPS kv-json): fuzz/<name>.cpp, seeds in fuzz/corpus/<name>/.
function(kv_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cpp)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY KV_FUZZ_TARGETS ${name})
endfunction()

# kv_bench(json DEPS kv-json): bench/<name>_bench.cpp with Google Benchmark.
function(kv_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(bench_${name} ${CMAKE_SOURCE_DIR}/bench/${name}_bench.cpp)
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  kv_link_allocator(bench_${name})
endfunction()
