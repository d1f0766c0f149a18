# Runs one part of a long test program: every PARTS-th of its test functions,
# starting at PART (1-based), so that the parts of one program run side by
# side. The functions are asked of the program itself, so a new one joins a
# part without being listed here.
#   cmake -DPROGRAM=... -DPART=k -DPARTS=n -P run_part.cmake
execute_process(COMMAND ${PROGRAM} -functions OUTPUT_VARIABLE listing RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -functions failed: ${listed}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
set(chosen)
set(index 0)
foreach(function IN LISTS functions)
    math(EXPR slot "${index} % ${PARTS} + 1")
    if(slot EQUAL PART)
        string(REPLACE "()" "" name "${function}")
        list(APPEND chosen ${name})
    endif()
    math(EXPR index "${index} + 1")
endforeach()
if(NOT chosen)
    message(FATAL_ERROR "part ${PART} of ${PARTS} of ${PROGRAM} has no test functions")
endif()
execute_process(COMMAND ${PROGRAM} ${chosen} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} (part ${PART} of ${PARTS}) failed: ${result}")
endif()
