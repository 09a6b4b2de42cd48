# teluv_add_module_tests(<module target>
#                        [PATHS <target path>...]
#                        [NAME_PREFIX <prefix>]
#                        [CONSOLE <executable target or program>]
#                        [ALLOW_EMPTY])
#
# Adds CTest tests that load the client test module <module target> into teluv-console and
# run its tests there: without PATHS one test, `test.run` over the whole module, named
# <prefix>root; with PATHS one test per target path, named <prefix><path>. <prefix> is
# "<module target>." unless NAME_PREFIX says otherwise. A test fails when the console's exit
# status is not 0 (a failed case, an error, a module that cannot be loaded) and, unless
# ALLOW_EMPTY is given, when its path selects no case at all, which is what a mistyped path
# does. The console is CONSOLE when given, otherwise Teluv::teluv-console: the installed
# program for a project that found the package, the one built beside the library for a
# project that added it with add_subdirectory(). Every test carries the label "teluv".
#
# This file is shipped with the package and also included by the source tree itself, so it
# must not depend on the directory it is read from. The function keeps the policies it is
# defined under, whatever the including project asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

function(teluv_add_module_tests module)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "ALLOW_EMPTY" "NAME_PREFIX;CONSOLE" "PATHS")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "teluv_add_module_tests: unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET "${module}")
        message(FATAL_ERROR "teluv_add_module_tests: '${module}' is not a target")
    endif()
    get_target_property(type "${module}" TYPE)
    if(NOT type MATCHES "^(MODULE|SHARED)_LIBRARY$")
        message(FATAL_ERROR
            "teluv_add_module_tests: '${module}' is a ${type}, not a module or shared library")
    endif()

    # Before CMake 3.31 an empty value leaves no trace in the parsed arguments.
    if(DEFINED ARG_NAME_PREFIX)
        set(prefix "${ARG_NAME_PREFIX}")
    elseif("NAME_PREFIX" IN_LIST ARGN)
        set(prefix "")
    else()
        set(prefix "${module}.")
    endif()

    if(DEFINED ARG_CONSOLE)
        set(console "${ARG_CONSOLE}")
    elseif("CONSOLE" IN_LIST ARGN)
        message(FATAL_ERROR "teluv_add_module_tests: CONSOLE needs a value")
    elseif(TARGET Teluv::teluv-console)
        set(console Teluv::teluv-console)
    else()
        message(FATAL_ERROR "teluv_add_module_tests: there is no Teluv::teluv-console; "
            "find the TeluvUnitTesting package first, or name the program with CONSOLE")
    endif()
    if(TARGET "${console}")
        set(console "$<TARGET_FILE:${console}>")
    endif()

    set(names)
    if(NOT ARG_PATHS)
        set(name "${prefix}root")
        add_test(NAME "${name}"
            COMMAND "${console}" --module "$<TARGET_FILE:${module}>" -c "test.run")
        list(APPEND names "${name}")
    endif()
    foreach(path IN LISTS ARG_PATHS)
        set(name "${prefix}${path}")
        add_test(NAME "${name}"
            COMMAND "${console}" --module "$<TARGET_FILE:${module}>" -c "test.run ${path}")
        list(APPEND names "${name}")
    endforeach()

    set_tests_properties(${names} PROPERTIES LABELS teluv)
    if(NOT ARG_ALLOW_EMPTY)
        # The console's run summary; "10 test(s)" does not match.
        set_tests_properties(${names} PROPERTIES
            FAIL_REGULAR_EXPRESSION "[^0-9]0 test\\(s\\) were run\\.")
    endif()
endfunction()

cmake_policy(POP)
