# The layer check itself: a small tree with one planted include per case,
# checked by cmake/check_layers.cmake, must pass or fail as the case says.
#   cmake -DCHECK=<cmake/check_layers.cmake> -DWORK_DIR=<scratch folder> -P tests/check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# Each case: the file planted, the include it holds, and PASS or FAIL.  The
# parts of support/ (system, console, records, sorting) go by their own
# rules; another sub-folder by support's.
set(cases
  "support/a.cpp|../driver/run.hpp|FAIL"
  "support/a.cpp|driver/run.hpp|FAIL"
  "support/a.cpp|../support/b.hpp|PASS"
  "support/a.cpp|b.hpp|PASS"
  "support/part/a.cpp|../../driver/run.hpp|FAIL"
  "support/part/a.cpp|../b.hpp|PASS"
  "support/part/a.cpp|testing/x.hpp|FAIL"
  "pedigree/a.cpp|../support/b.hpp|PASS"
  "pedigree/a.cpp|../coefficients/c.hpp|FAIL"
  "pedigree/a.cpp|../../outside.hpp|FAIL"
  "coefficients/a.hpp|../pedigree/p.hpp|FAIL"
  "coefficients/deep/a.hpp|pedigree/p.hpp|FAIL"
  "coefficients/a.hpp|support/part/b.hpp|PASS"
  "support/system/a.cpp|../console/c.hpp|FAIL"
  "support/system/a.cpp|support/records/r.hpp|FAIL"
  "support/console/a.cpp|../system/s.hpp|PASS"
  "support/records/a.cpp|support/console/c.hpp|PASS"
  "support/sorting/a.cpp|../records/r.hpp|FAIL"
  "support/sorting/a.cpp|support/system/s.hpp|PASS"
  "coefficients/a.cpp|support/records/r.hpp|FAIL"
  "coefficients/a.cpp|../support/records/reporter.hpp|PASS"
  "pedigree/a.cpp|support/records/r.hpp|PASS"
  "driver/a.cpp|../coefficients/c.hpp|PASS"
  "driver/a.cpp|  pedigree/p.hpp|PASS")

set(failures "")
set(number 0)
foreach(entry ${cases})
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 planted)
  list(GET parts 1 named)
  list(GET parts 2 expected)
  set(tree ${WORK_DIR}/case${number})
  file(REMOVE_RECURSE ${tree})
  # The headers that the includes name, where they exist in the real tree.
  foreach(header support/b.hpp support/part/b.hpp support/system/s.hpp support/console/c.hpp support/records/r.hpp
                 support/records/reporter.hpp driver/run.hpp pedigree/p.hpp coefficients/c.hpp testing/x.hpp)
    file(WRITE ${tree}/${header} "#pragma once\n")
  endforeach()
  string(STRIP "${named}" stripped)
  if(named STREQUAL stripped)
    set(line "#include \"${named}\"")
  else()
    set(line "#  include \"${stripped}\"")  # another spelling of the directive
  endif()
  file(WRITE ${tree}/${planted} "#pragma once\n#include <vector>\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status EQUAL 0)
    set(got PASS)
  else()
    set(got FAIL)
    if(NOT output MATCHES "${planted}")
      string(APPEND failures "\n  ${planted} with ${line}: the report does not name the file:\n${output}")
    endif()
  endif()
  if(NOT got STREQUAL expected)
    string(APPEND failures "\n  ${planted} with ${line}: ${got}, expected ${expected}\n${output}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "The layer check judged wrongly:${failures}")
endif()
message(STATUS "The layer check judged all ${number} planted includes rightly")
