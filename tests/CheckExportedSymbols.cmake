# Compares the dynamic symbols a shared library defines with a list of expected names.
# Usage: cmake -DLIBRARY=<lib.so> -DEXPECTED=<file> -P CheckExportedSymbols.cmake
find_program(NM nm REQUIRED)
execute_process(
    COMMAND ${NM} --dynamic --defined-only --demangle ${LIBRARY}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${output}")
set(actual)
foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the names the linker adds for the version node carry no code.
    if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
        set(name "${CMAKE_MATCH_1}")
        if(NOT name MATCHES "^(_init|_fini|_edata|_end|__bss_start)$")
            list(APPEND actual "${name}")
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)

file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(REMOVE_DUPLICATES expected)
list(SORT expected)

set(unexpected ${actual})
list(REMOVE_ITEM unexpected ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
if(unexpected OR missing)
    list(JOIN unexpected "\n  " unexpected_text)
    list(JOIN missing "\n  " missing_text)
    message(FATAL_ERROR "Exported symbols differ from ${EXPECTED}\n"
        "Exported but not expected:\n  ${unexpected_text}\n"
        "Expected but not exported:\n  ${missing_text}")
endif()
list(LENGTH actual count)
message(STATUS "${LIBRARY}: its ${count} exported names are as expected")
