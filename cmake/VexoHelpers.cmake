# Every target and test of the tree gets the same shape through these helpers.

set(VEXO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)

set(VEXO_SANITIZE_FLAGS "")
if(VEXO_ASAN)
  set(VEXO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(VEXO_TSAN)
  set(VEXO_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(VEXO_FUZZ)
  # The libraries under test need coverage instrumentation; the fuzzer entry points link libFuzzer.
  set(VEXO_SANITIZE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
endif()
if(VEXO_SANITIZE_FLAGS)
  add_compile_options(${VEXO_SANITIZE_FLAGS})
  add_link_options(${VEXO_SANITIZE_FLAGS})
endif()

# vexo_add_library(<name> [SHARED] SOURCES ... [DEPS ...])
function(vexo_add_library name)
  cmake_parse_arguments(A "SHARED" "" "SOURCES;DEPS" ${ARGN})
  if(A_SHARED)
    add_library(${name} SHARED ${A_SOURCES})
  else()
    add_library(${name} STATIC ${A_SOURCES})
  endif()
  target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
  target_include_directories(${name} PUBLIC ${CMAKE_BINARY_DIR}/generated)
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# vexo_add_test(<name> SOURCES ... [DEPS ...] [QT] [TIMEOUT s] [LABELS ...])
# A GoogleTest executable registered with CTest as one test; QT tests get the offscreen platform.
function(vexo_add_test name)
  cmake_parse_arguments(A "QT" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_BINARY_DIR}/generated)
  target_compile_definitions(${name} PRIVATE
    VEXO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEXO_BIN_DIR="${VEXO_BIN_DIR}")
  if(A_QT)
    target_link_libraries(${name} PRIVATE ${A_DEPS} Qt6::Test)
    if(VEXO_TSAN)
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/tsan_qt_pool.cpp)
    endif()
  else()
    target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VEXO_TEST=1" LABELS "${A_LABELS}")
  if(VEXO_TSAN)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      # Windows start helper processes (QProcess) from a process that already runs threads; the
      # child only execs, which the sanitizer's fork check cannot tell apart.
      "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:die_after_fork=0")
  endif()
endfunction()

# vexo_add_benchmark(<name> SOURCES ... [DEPS ...])
function(vexo_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_compile_options(${name} PRIVATE ${VEXO_WARNINGS})
  # tests/ for the header-only test helpers (timings, fixtures) that benchmarks share with tests;
  # bench/ for the benchmarks' own ("support/...").
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vexo_add_fuzzer(<name> SOURCES ... [DEPS ...]): only with VEXO_FUZZ and clang.
function(vexo_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT VEXO_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# Adds tests/<dir> or bench/<dir> subfolders that exist, in the target order.
macro(vexo_add_present_subdirs)
  set(_vexo_dirs base trace tervodrv6 tervo32 can comm sim script edit plot core)
  if(VEXO_UI)
    list(APPEND _vexo_dirs ui)
  endif()
  foreach(dir ${_vexo_dirs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()

# vexo_expose_folder_headers(<target> <folder>): users of <target> (and of whatever links it)
# include its headers as "<folder>/Name.h", and no other folder's: each library's include root
# holds a link to its own folder only, so a library that includes a folder it does not link fails
# to compile.
function(vexo_expose_folder_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# vexo_add_folder_library(<name> [SHARED] [DEPS ...]): one library from every .cpp/.c of the
# calling folder, so adding a source file needs no CMake edit. DEPS are the libraries whose
# headers the folder includes, and only those.
function(vexo_add_folder_library name)
  cmake_parse_arguments(A "SHARED" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(A_SHARED)
    vexo_add_library(${name} SHARED SOURCES ${srcs} DEPS ${A_DEPS})
  else()
    vexo_add_library(${name} SOURCES ${srcs} DEPS ${A_DEPS})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  vexo_expose_folder_headers(${name} ${folder})
endfunction()

# vexo_add_test_folder(<area> DEPS ... [TIMEOUT s]): each test_*.cpp of the calling folder becomes
# its own test executable test_<area>_<stem>; files in support/ are shared fixtures linked into each.
function(vexo_add_test_folder area)
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  set(deps ${A_DEPS})
  if(support)
    add_library(test_${area}_support STATIC ${support})
    target_include_directories(test_${area}_support PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
                               ${CMAKE_BINARY_DIR}/generated)
    target_compile_definitions(test_${area}_support PUBLIC
      VEXO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VEXO_BIN_DIR="${VEXO_BIN_DIR}")
    target_link_libraries(test_${area}_support PUBLIC ${A_DEPS} GTest::gtest GTest::gmock)
    list(APPEND deps test_${area}_support)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    vexo_add_test(test_${area}_${stem} SOURCES ${t} DEPS ${deps} TIMEOUT ${A_TIMEOUT} LABELS ${area})
  endforeach()
endfunction()

# vexo_add_bench_folder(<area> DEPS ...): each bench_*.cpp becomes bench_<area>_<stem>.
function(vexo_add_bench_folder area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench_*.cpp)
  foreach(b ${benches})
    get_filename_component(stem ${b} NAME_WE)
    string(REGEX REPLACE "^bench_" "" stem ${stem})
    vexo_add_benchmark(bench_${area}_${stem} SOURCES ${b} DEPS ${A_DEPS})
  endforeach()
endfunction()
