# Writes the CTest tests of one GoogleTest program: one test per test suite, which runs all its
# cases in one process, and one test for each case named in SEPARATE (the long ones, so that
# none of them holds up its suite's other cases). Starting the program once per suite instead
# of once per case saves the suite hundreds of process starts.
#
# Read by the include file keld_test() writes, when ctest reads the tests: the cases are listed
# again whenever the program, this file or the include file is newer than the list written
# before.
#
# keld_gtest_groups(PROGRAM <file> WORKING_DIRECTORY <dir> OUTPUT <file> CASE_TIMEOUT <seconds>
#                   [SEPARATE <Suite.Case>...] [PROPERTIES <name> <value>...])
# A test may take CASE_TIMEOUT seconds for each case it runs.

# ctest reads this file with CMake's oldest policies; the function keeps the ones set here.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
function(keld_gtest_groups)
  cmake_parse_arguments(G "" "PROGRAM;WORKING_DIRECTORY;OUTPUT;CASE_TIMEOUT" "SEPARATE;PROPERTIES" ${ARGN})
  execute_process(COMMAND "${G_PROGRAM}" --gtest_list_tests
                  WORKING_DIRECTORY "${G_WORKING_DIRECTORY}"
                  TIMEOUT 30
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${G_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
  endif()

  # The listing: a suite's name ending in '.', then its cases indented by two spaces; either may
  # be followed by a comment ("# GetParam() = ...").
  set(suites "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*$" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(line MATCHES "^  ([^ ]+)$" AND suite)
      list(APPEND cases_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(properties "")
  foreach(word IN LISTS G_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  set(text "")
  foreach(suite IN LISTS suites)
    set(grouped "")
    set(apart "")
    foreach(case IN LISTS cases_${suite})
      if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
        continue()
      endif()
      if("${suite}.${case}" IN_LIST G_SEPARATE)
        list(APPEND apart "${suite}.${case}")
      else()
        list(APPEND grouped "${suite}.${case}")
      endif()
    endforeach()
    set(entries "")
    list(LENGTH grouped count)
    if(count EQUAL 1)
      # One case: the test is named after it and runs only it.
      list(APPEND entries "${grouped}|${grouped}|1")
    elseif(count GREATER 1)
      set(filter "${suite}.*")
      if(apart)
        string(REPLACE ";" ":" excluded "${apart}")
        string(APPEND filter "-${excluded}")
      endif()
      list(APPEND entries "${suite}|${filter}|${count}")
    endif()
    foreach(name IN LISTS apart)
      list(APPEND entries "${name}|${name}|1")
    endforeach()
    foreach(entry IN LISTS entries)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 name)
      list(GET entry 1 filter)
      list(GET entry 2 cases)
      math(EXPR timeout "${G_CASE_TIMEOUT} * ${cases}")
      string(APPEND text "add_test([=[${name}]=] [==[${G_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n")
      # A test of one case that skips itself shows as skipped; a suite's test passes when its
      # cases pass or skip (its output says which skipped).
      set(skip "")
      if(name STREQUAL filter)
        set(skip " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
      endif()
      string(APPEND text "set_tests_properties([=[${name}]=] PROPERTIES "
                         "WORKING_DIRECTORY [==[${G_WORKING_DIRECTORY}]==] TIMEOUT ${timeout}${skip}${properties})\n")
    endforeach()
  endforeach()
  file(WRITE "${G_OUTPUT}" "${text}")
endfunction()
cmake_policy(POP)
