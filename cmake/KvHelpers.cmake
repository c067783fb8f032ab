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

# mimalloc is the allocator of every program. The sanitizer and fuzz builds keep
# the sanitizer's own allocator, which must see every allocation.
function(kv_link_allocator target)
  if(NOT KV_SANITIZE AND NOT KV_FUZZ)
    find_library(KV_MIMALLOC_LIB NAMES mimalloc REQUIRED)
    target_link_libraries(${target} PRIVATE ${KV_MIMALLOC_LIB})
  endif()
endfunction()

# kv_test(kv-json-tests DEPS kv-json): one GoogleTest binary of every tests/*_test.cpp
# (or the SOURCES given); each test case becomes a CTest test.
function(kv_test name)
  if(KV_FUZZ)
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
