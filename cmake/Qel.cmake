# Shared build rules: warnings, sanitizers, and the per-folder library/test/bench helpers.

set(QEL_WARNINGS -Wall -Wextra -Wnon-virtual-dtor -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QEL_WARNINGS -Wshadow=local)
endif()
if(QEL_WERROR)
  list(APPEND QEL_WARNINGS -Werror)
endif()

# The pool's free lists swap a {head, generation} pair with an inline 16-byte CAS (cmpxchg16b).
add_compile_options(-mcx16)

# Under AddressSanitizer every pooled block is its own system allocation
# (QEL_POOL_PASSTHROUGH), so leaks and overflows of pooled objects are visible.
if(QEL_FUZZ OR QEL_SANITIZE STREQUAL "address")
  add_compile_definitions(QEL_POOL_PASSTHROUGH=1)
endif()
# Sanitizer reports need only file and line; full debug information is for stepping in a debugger
# and costs a third of these trees' compile time.
set(QEL_SANITIZE_DEBUG_INFO "-g" CACHE STRING "Debug information flag of sanitizer and fuzz trees")
if(QEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QEL_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer ${QEL_SANITIZE_DEBUG_INFO})
  add_link_options(-fsanitize=address,undefined)
elseif(QEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread ${QEL_SANITIZE_DEBUG_INFO} -O1)
  add_link_options(-fsanitize=thread)
elseif(QEL_SANITIZE STREQUAL "address")
  # -O1: the code under test runs its signal paths three to four times faster than unoptimised,
  # and reports keep their lines.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined ${QEL_SANITIZE_DEBUG_INFO} -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

# Error location lines name the source file by its path in the tree ("Sources/Core/CMemoryReader";
# the error record drops the extension): __FILE__ without the tree's own folder. A macro
# rather than a per-file definition, so that files can be compiled together (unity builds).
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

# Sources spend most of their compile time parsing the same headers: a few files are compiled
# as one translation unit, so file-local names (anonymous namespaces, statics, macros) must not
# clash within a library or test program.
function(qel_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${QEL_UNITY} UNITY_BUILD_BATCH_SIZE ${QEL_UNITY_BATCH})
  if(QEL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A type from an anonymous namespace is fine in a source file, but GCC judges every file
    # after the first of a unity source as an included header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# One static library per source folder. Sources are globbed so that adding a class means
# adding its file pair, nothing else.
function(qel_add_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "" "DIRS;DEPS;OPTIONS" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND srcs ${dir_srcs})
  endforeach()
  if(NOT srcs)
    # A layer whose folders are still empty: headers only, until its first source lands.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/Sources")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  if(NOT ARG_NO_UNITY)
    qel_unity(${name})
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
  target_compile_options(${name} PRIVATE ${QEL_WARNINGS} ${ARG_OPTIONS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest program per test folder, every test registered with CTest.
function(qel_add_tests name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;LABELS" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    # A stress-only tree (the thread sanitizer's) compiles just the concurrency tests, which
    # live in files named *Stress*.
    if(QEL_STRESS_ONLY)
      file(GLOB dir_srcs CONFIGURE_DEPENDS "${dir}/*Stress*.cpp")
    else()
      file(GLOB dir_srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
    endif()
    list(APPEND srcs ${dir_srcs})
  endforeach()
  # Sanitizer trees leave out the FFT suite: pure arithmetic, covered by the main tree, and
  # slow to build and run without optimisation.
  if(NOT srcs OR (QEL_SANITIZE AND "fft" IN_LIST ARG_LABELS))
    return()
  endif()
  add_executable(${name} ${srcs} "${PROJECT_SOURCE_DIR}/Tests/Support/OwnSettingsFolder.cpp")
  set_source_files_properties("${PROJECT_SOURCE_DIR}/Tests/Support/OwnSettingsFolder.cpp" TARGET_DIRECTORY ${name}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${name} PRIVATE QEL_TEST_SETTINGS_DIR="${CMAKE_BINARY_DIR}/Testing/Settings")
  # Test files spend most of their compile time parsing the same headers: compiled a few
  # to a translation unit, so their file-local names must not clash within a program.
  qel_unity(${name})
  target_compile_options(${name} PRIVATE ${QEL_WARNINGS} ${QEL_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  if(QEL_TEST_SHARDS GREATER 0)
    # A process per test costs more than most tests (a second under AddressSanitizer): the
    # CI trees run each program as a few GoogleTest shards instead.
    set(filter)
    if(QEL_TEST_FILTER)
      set(filter "--gtest_filter=${QEL_TEST_FILTER}")
    endif()
    math(EXPR last "${QEL_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.shard${i} COMMAND ${name} --gtest_brief=1 ${filter})
      set_tests_properties(${name}.shard${i} PROPERTIES LABELS "${ARG_LABELS}"
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${QEL_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# One benchmark program per source file.
function(qel_add_benchmarks)
  # NO_LOG: programs without the core runtime (the FFT's) have no log to show.
  cmake_parse_arguments(ARG "NO_LOG" "" "DIR;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(base "${src}" NAME_WE)
    set(target "bench_${base}")
    add_executable(${target} "${src}")
    if(NOT ARG_NO_LOG)
      # The framework's log on standard error.
      target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/Bench/Support/BenchConsole.cpp")
    endif()
    target_compile_options(${target} PRIVATE ${QEL_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY QEL_BENCHMARKS ${target})
  endforeach()
endfunction()

# One libFuzzer program per source file (fuzz_<name>), built only in a QEL_FUZZ tree.
function(qel_add_fuzzers)
  cmake_parse_arguments(ARG "" "" "DIR;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(base "${src}" NAME_WE)
    add_executable(fuzz_${base} "${src}")
    target_link_libraries(fuzz_${base} PRIVATE ${ARG_DEPS})
    target_link_options(fuzz_${base} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
