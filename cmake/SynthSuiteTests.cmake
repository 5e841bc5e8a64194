# Run by CTest before it runs anything (a test directory's TEST_INCLUDE_FILES): registers one
# CTest test per GoogleTest suite of a test binary, named "<prefix><suite>.*" and running that
# suite's cases in one process. A failing case is named by the output ctest shows on failure;
# a skipped one and its reason by the log. Each process pays its start (under the emulator
# the binary's translation too) and pages in its tables afresh, which one process per case
# paid for every case.
#
# Every such test carries the binary's name as its label (ctest -L / -LE select by binary:
# the board's configuration runs only some of them).
#
# Set by the including file: _bin, _emulator (a list), _prefix, _dir (working directory),
# _cache (the generated list, made anew when the binary or this file is newer), _listing_bound
# and _suite_bound (the seconds a listing and a suite may take before they count as hung).
# A build folder configured before the bounds were passed has none until it is configured again.
if(NOT _listing_bound)
  set(_listing_bound 120)
endif()
if(NOT _suite_bound)
  set(_suite_bound 600)
endif()
get_filename_component(_name "${_bin}" NAME)
if(NOT EXISTS "${_bin}")
  add_test("${_prefix}${_name}_NOT_BUILT" "${_bin}")
  set_tests_properties("${_prefix}${_name}_NOT_BUILT" PROPERTIES LABELS "${_name}")
  return()
endif()
if(NOT EXISTS "${_cache}" OR "${_bin}" IS_NEWER_THAN "${_cache}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${_cache}")
  execute_process(COMMAND ${_emulator} "${_bin}" --gtest_list_tests WORKING_DIRECTORY "${_dir}"
                  OUTPUT_VARIABLE _listing ERROR_VARIABLE _listing RESULT_VARIABLE _status TIMEOUT ${_listing_bound})
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${_bin} --gtest_list_tests failed (${_status}):\n${_listing}")
  endif()
  set(_script "")
  string(REPLACE "\n" ";" _lines "${_listing}")
  foreach(_line IN LISTS _lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
    # case lines are indented.
    if(_line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
      set(_suite "${CMAKE_MATCH_1}")
      string(APPEND _script
        "add_test([==[${_prefix}${_suite}.*]==] ${_emulator} [==[${_bin}]==] [==[--gtest_filter=${_suite}.*]==])\n"
        "set_tests_properties([==[${_prefix}${_suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${_dir}]==] LABELS [==[${_name}]==] TIMEOUT \${_suite_bound})\n")
    endif()
  endforeach()
  file(WRITE "${_cache}" "${_script}")
endif()
include("${_cache}")
