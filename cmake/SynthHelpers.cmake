# find_package(NAME REQUIRED) with a message naming the Debian package that holds it, for the
# target's architecture in a cross build (scripts/setup installs both).
macro(synth_require_package name debian_package)
  find_package(${name})
  if(NOT ${name}_FOUND)
    if(CMAKE_CROSSCOMPILING AND SYNTH_DEBIAN_ARCH)
      message(FATAL_ERROR "${name} for the target not found: install ${debian_package}:${SYNTH_DEBIAN_ARCH} "
                          "(scripts/setup installs it with its host twin)")
    else()
      message(FATAL_ERROR "${name} not found: install ${debian_package} (scripts/setup)")
    endif()
  endif()
endmacro()

# A subsystem is one static library made of every source in its directory, so that
# adding a class is adding its header/source pair and nothing else.
function(synth_subsystem name)
  cmake_parse_arguments(S "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(_src)
    add_library(${name} STATIC ${_src})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${S_DEPS})
    synth_unity(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${S_DEPS})
  endif()
endfunction()

# One GoogleTest binary per test directory; every test case becomes a CTest test.
function(synth_test_dir name)
  cmake_parse_arguments(S "" "" "DEPS;ALONE" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  _synth_note_threads_suites(${name} ${_src})
  synth_tsan_sources(_src ${_src})
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE test_support ${S_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  synth_test_options(${name})
  synth_unity(${name} ${S_ALONE})
  synth_discover_tests(${name})
endfunction()

# Registers a GoogleTest binary's tests with CTest: one test per suite ("Suite.*",
# cmake/SynthSuiteTests.cmake), or natively with SYNTH_TEST_PER_CASE one test per case
# ("Suite.Case", what -R selects a single case by). Each process pays its start (the
# emulator's, the sanitizers': some 0.3 s of CPU) and pages in afresh the memory the cases
# before it in one process had already touched (a whole core zeroes its wave tables, some
# 15 MB each): the first hundred cases of the application's tests took eight times the CPU
# run one process a case.
function(synth_discover_tests name)
  cmake_parse_arguments(S "" "PREFIX" "" ${ARGN})
  # Hang detectors, as every bound a test has: a listing and a suite on an idle PC in Release
  # take seconds; the slow configurations raise the factor.
  math(EXPR _listing_bound "120 * ${SYNTH_TIME_FACTOR}")
  math(EXPR _suite_bound "600 * ${SYNTH_TIME_FACTOR}")
  if(SYNTH_TEST_PER_CASE AND NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT SYNTH_SANITIZE)
    gtest_discover_tests(${name} TEST_PREFIX "${S_PREFIX}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${_listing_bound}
                         PROPERTIES LABELS ${name} TIMEOUT ${_suite_bound})
    return()
  endif()
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(_bin [==[$<TARGET_FILE:${name}>]==])
set(_emulator [==[${CMAKE_CROSSCOMPILING_EMULATOR}]==])
set(_prefix [==[${S_PREFIX}]==])
set(_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(_cache [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(_listing_bound ${_listing_bound})
set(_suite_bound ${_suite_bound})
include([==[${CMAKE_SOURCE_DIR}/cmake/SynthSuiteTests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# Batches of a target's files compiled as one (SYNTH_UNITY_BUILD): the test binaries, the
# benchmarks' and the libraries. The files named after the target (relative to the current
# source directory) are compiled alone. A file keeps its file-local helpers in a namespace
# named after the file inside its anonymous one, so that no helper of one file is seen by the
# next file of its batch (tests/layout/test_unity.py checks the libraries): each file compiled
# alone parsed the test framework's, the pages' and the toolkit's headers again, some 3.5 s of
# CPU a test file and a second or two a library file under the sanitizers.
function(synth_unity name)
  get_target_property(_sources ${name} SOURCES)
  if(NOT _sources)
    # A test binary of the thread sanitizer's configuration may have no file of its own.
    set(_sources "")
  endif()
  # The files as written, for the layout check of the batches, whether or not they are batched.
  set_property(TARGET ${name} PROPERTY SYNTH_UNITY_SOURCES "${_sources}")
  # The libraries' files are what the layout check of the batches reads, in either configuration.
  get_target_property(_type ${name} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY")
    set_property(GLOBAL APPEND PROPERTY SYNTH_UNITY_LIBRARIES ${name})
  endif()
  if(NOT SYNTH_UNITY_BUILD)
    return()
  endif()
  # The batches name each file relative to the top of the tree, never by its absolute path
  # (as CMake's own unity build does): a batch's text and the compiler's command line are then
  # the same in every clone, and ccache finds what another clone compiled.
  set(_alone "")
  foreach(_file ${ARGN})
    list(APPEND _alone ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
  endforeach()
  get_target_property(_dir ${name} SOURCE_DIR)
  set(_kept "")
  set(_batch "")
  set(_count 0)
  set(_index 0)
  foreach(_source ${_sources})
    # Objects of other targets (generator expressions), C files, files named to be compiled
    # alone and files outside the tree keep their own compilation.
    if(_source MATCHES "^\\$<" OR NOT _source MATCHES "\\.(cpp|cc|cxx)$")
      list(APPEND _kept ${_source})
      continue()
    endif()
    set(_path ${_source})
    if(NOT IS_ABSOLUTE "${_source}")
      set(_path ${_dir}/${_source})
    endif()
    file(RELATIVE_PATH _relative ${CMAKE_SOURCE_DIR} ${_path})
    if(_path IN_LIST _alone OR _relative MATCHES "^\\.\\.")
      list(APPEND _kept ${_source})
      continue()
    endif()
    string(APPEND _batch "#include \"${_relative}\"\n")
    math(EXPR _count "${_count} + 1")
    if(_count EQUAL 8)
      _synth_unity_batch(${name} ${_index} "${_batch}" _kept)
      math(EXPR _index "${_index} + 1")
      set(_batch "")
      set(_count 0)
    endif()
  endforeach()
  if(_count GREATER 0)
    _synth_unity_batch(${name} ${_index} "${_batch}" _kept)
  endif()
  if(_sources)
    set_property(TARGET ${name} PROPERTY SOURCES ${_kept})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # A fixture class of a file-local namespace is "in a header" once the file is included.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Writes one batch (only when its text changed, so that a new configure compiles nothing
# again) and adds it to the list `kept`.
function(_synth_unity_batch name index text kept)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity/unity_${index}.cxx)
  file(CONFIGURE OUTPUT ${_file} CONTENT "/* generated by the build */\n${text}" @ONLY)
  set(${kept} ${${kept}} ${_file} PARENT_SCOPE)
endfunction()

# What every test binary is built with: the test framework's precompiled headers and -Og in
# place of the configuration's level: the code under test is in the libraries, built as the
# configuration says, and the test files' own code compiles in some 45 % less time than at -O2
# (which took 60 % less than -O3), for nothing a test measures.
function(synth_test_options name)
  synth_test_pch(${name})
  target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Og>)
  # GCC 12's bounds warnings misfire on std::string and std::vector copies once inlined into
  # test bodies (the sanitizer build checks the real bounds of every test).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
endfunction()

# The test framework's headers, precompiled once per test binary (a binary's own compile
# definitions differ from the next one's, so each has its own).
function(synth_test_pch name)
  if(SYNTH_TEST_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
    # Clang writes the headers' modification times into a precompiled header, and every
    # file of a fresh clone is new: the header, and each file compiled with it, would miss
    # the compiler cache on every clone.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${name} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endfunction()

set(_synth_threads_regex "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*[A-Za-z0-9_]*Threads[ \t]*,")
set(_synth_any_test_regex "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P)\\(")

# The ThreadSanitizer configuration runs only the "Threads" suites, so its test binaries are
# made of the files that hold one and the files that hold no test at all (helpers); the
# other configurations take every file. Sets `out` to the list to build.
function(synth_tsan_sources out)
  if(NOT SYNTH_TSAN)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(_kept)
  foreach(_file ${ARGN})
    file(STRINGS ${_file} _threads REGEX "${_synth_threads_regex}")
    file(STRINGS ${_file} _tests REGEX "${_synth_any_test_regex}")
    if(_threads OR NOT _tests)
      list(APPEND _kept ${_file})
    endif()
  endforeach()
  set(${out} ${_kept} PARENT_SCOPE)
endfunction()

# Suites whose name ends in "Threads" are the ones the ThreadSanitizer configuration runs
# (ctest -R 'Threads\.'). Target threads_tests builds only the test binaries that hold
# one, so that configuration builds only what it runs.
function(_synth_note_threads_suites name)
  if(NOT TARGET threads_tests)
    add_custom_target(threads_tests)
  endif()
  foreach(_file ${ARGN})
    file(STRINGS ${_file} _hits REGEX "${_synth_threads_regex}")
    if(_hits)
      add_dependencies(threads_tests ${name})
      break()
    endif()
  endforeach()
  if(SYNTH_TSAN)
    # A suite added to an existing file must reach the target without a fresh configure.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  endif()
endfunction()

# synth_build_paths(TARGET NAME VALUE [NAME VALUE ...]): paths of this clone and its build
# (source folders, programs a test starts) that TARGET's code reads at run time, each as a
# function `const char* build_paths::NAME()` in one generated file of the target. On the
# compile line as a -D value such a path differs in every clone, and ccache (whose base
# folder rewrites options, never macro values) would miss every file of the target instead
# of this one small file. VALUE may hold generator expressions ($<TARGET_FILE:...>).
function(synth_build_paths target)
  set(_text "// Generated by synth_build_paths (cmake/SynthHelpers.cmake).\nnamespace build_paths {\n")
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _name _value)
    string(APPEND _text "const char* ${_name}() { return R\"synthpath(${_value})synthpath\"; }\n")
  endwhile()
  string(APPEND _text "}  // namespace build_paths\n")
  get_target_property(_dir ${target} BINARY_DIR)
  set(_file ${_dir}/${target}_build_paths.cpp)
  file(GENERATE OUTPUT ${_file} CONTENT "${_text}")
  target_sources(${target} PRIVATE ${_file})
endfunction()
