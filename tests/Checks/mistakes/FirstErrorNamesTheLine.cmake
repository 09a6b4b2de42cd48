# Compiles SOURCE with MISTAKE defined and passes when the compile fails and its first error
# names SOURCE at the line that ends with "// MISTAKE".
#   -DCOMPILER=... -DSTANDARD=17|20 -DSOURCE=... -DMISTAKE=... -DINCLUDES=a;b -DWORK=dir
file(STRINGS "${SOURCE}" lines)
set(number 0)
set(expected_line "")
foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "// ${MISTAKE}$")
        set(expected_line ${number})
    endif()
endforeach()
if(expected_line STREQUAL "")
    message(FATAL_ERROR "no line of ${SOURCE} ends with // ${MISTAKE}")
endif()

set(flags)
foreach(folder IN LISTS INCLUDES)
    list(APPEND flags "-I${folder}")
endforeach()
file(MAKE_DIRECTORY "${WORK}")
execute_process(
    COMMAND "${COMPILER}" -std=c++${STANDARD} -fsyntax-only -fno-diagnostics-color
        "-DMISTAKE_${MISTAKE}" ${flags} "${SOURCE}"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status
    ERROR_VARIABLE errors
    OUTPUT_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "${MISTAKE} compiled under ${COMPILER} in C++${STANDARD}")
endif()

string(REPLACE "\n" ";" error_lines "${errors}")
set(first "")
foreach(line IN LISTS error_lines)
    if(line MATCHES ": (fatal )?error: ")
        set(first "${line}")
        break()
    endif()
endforeach()
string(FIND "${first}" "${SOURCE}:${expected_line}:" at)
if(NOT at EQUAL 0)
    message(FATAL_ERROR "${MISTAKE} under ${COMPILER} in C++${STANDARD}: the first error is\n  ${first}\n"
        "not at ${SOURCE}:${expected_line}. The whole output:\n${errors}")
endif()
message(STATUS "${first}")
