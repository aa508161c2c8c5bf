# Fails when a test source does not call failOnUnexpectedWarnings() from init().
# QtTest drops failOnWarning() patterns after each test function, so init() is
# the one place that guards every function of a suite.
# Run as: cmake -DTESTS_DIR=<tests> -P checkwarningpolicy.cmake
file(GLOB_RECURSE sources RELATIVE "${TESTS_DIR}" "${TESTS_DIR}/tst_*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
    file(READ "${TESTS_DIR}/${source}" text)
    # An init() slot, in the class or out of it, whose body calls the guard.
    if(NOT text MATCHES "init\\(\\)[ \t\r\n]*{[^}]*failOnUnexpectedWarnings\\(\\);")
        list(APPEND offenders "${source}")
    endif()
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "No test sources under ${TESTS_DIR}")
endif()
if(offenders)
    list(JOIN offenders "\n  " shown)
    message(FATAL_ERROR "These tests do not call failOnUnexpectedWarnings() from init():\n  ${shown}")
endif()
message(STATUS "${count} test sources fail on unexpected warnings")
