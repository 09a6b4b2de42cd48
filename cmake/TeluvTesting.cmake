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
# teluv_discover_tests(<module target>
#                      [PATH <target path>]
#                      [TEST_PREFIX <prefix>]
#                      [CONSOLE <executable target or program>]
#                      [WORKING_DIRECTORY <directory>]
#                      [LABELS <label>...]
#                      [PROPERTIES <name> <value>...]
#                      [DISCOVERY_TIMEOUT <seconds>]
#                      [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# One CTest test per case of <module target> (of those PATH selects; all by default), named
# <prefix><path of the case below the root> ("Math.Add"), so that ctest -j, -R and
# --rerun-failed work case by case. Each test runs its case alone, selected exactly
# (--exact), and fails when the case fails or is no longer there. Its labels are "teluv",
# the case's suite path ("Math"; "root" for a case at the top), the case's tags
# (TELUV_TAGS: `ctest -L slow` runs the cases tagged slow) and LABELS; PROPERTIES are
# set on every test. A disabled case is a test with the DISABLED property, which CTest
# reports as "Not Run (Disabled)" rather than as a failure. The tests, and the listing,
# run in WORKING_DIRECTORY (a relative one is taken below the current binary directory,
# which is also the default), so that cases reading data files by relative names find
# them. The cases are found by listing the built module in the console:
# after each build of the module (POST_BUILD, the default) or when ctest starts and the
# module is newer than the last listing (PRE_TEST). Adding a case needs no CMake edit.
#
# This file is shipped with the package and also included by the source tree itself, so it
# must not depend on the directory it is read from. The function keeps the policies it is
# defined under, whatever the including project asks for.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

set(_TELUV_DISCOVER_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/TeluvDiscoverTests.cmake")

# The console a function's tests run: CONSOLE, else Teluv::teluv-console; a target becomes
# its file. `target_out` is the target, if it is one, for dependencies.
function(_teluv_console function_name out target_out)
    cmake_parse_arguments(PARSE_ARGV 3 ARG "" "CONSOLE" "")
    if(DEFINED ARG_CONSOLE)
        set(console "${ARG_CONSOLE}")
    elseif("CONSOLE" IN_LIST ARGN)
        message(FATAL_ERROR "${function_name}: CONSOLE needs a value")
    elseif(TARGET Teluv::teluv-console)
        set(console Teluv::teluv-console)
    else()
        message(FATAL_ERROR "${function_name}: there is no Teluv::teluv-console; "
            "find the TeluvUnitTesting package first, or name the program with CONSOLE")
    endif()
    set(${target_out} "" PARENT_SCOPE)
    if(TARGET "${console}")
        set(${target_out} "${console}" PARENT_SCOPE)
        set(console "$<TARGET_FILE:${console}>")
    endif()
    set(${out} "${console}" PARENT_SCOPE)
endfunction()

function(_teluv_check_module function_name module)
    if(NOT TARGET "${module}")
        message(FATAL_ERROR "${function_name}: '${module}' is not a target")
    endif()
    get_target_property(type "${module}" TYPE)
    if(NOT type MATCHES "^(MODULE|SHARED)_LIBRARY$")
        message(FATAL_ERROR
            "${function_name}: '${module}' is a ${type}, not a module or shared library")
    endif()
endfunction()

function(teluv_add_module_tests module)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "ALLOW_EMPTY" "NAME_PREFIX;CONSOLE" "PATHS")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "teluv_add_module_tests: unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    _teluv_check_module(teluv_add_module_tests "${module}")

    # Before CMake 3.31 an empty value leaves no trace in the parsed arguments.
    if(DEFINED ARG_NAME_PREFIX)
        set(prefix "${ARG_NAME_PREFIX}")
    elseif("NAME_PREFIX" IN_LIST ARGN)
        set(prefix "")
    else()
        set(prefix "${module}.")
    endif()

    _teluv_console(teluv_add_module_tests console console_target ${ARGN})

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

function(teluv_discover_tests module)
    cmake_parse_arguments(PARSE_ARGV 1 ARG ""
        "PATH;TEST_PREFIX;CONSOLE;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;DISCOVERY_MODE"
        "LABELS;PROPERTIES")
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR
            "teluv_discover_tests: unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    _teluv_check_module(teluv_discover_tests "${module}")
    _teluv_console(teluv_discover_tests console console_target ${ARGN})
    if(NOT ARG_DISCOVERY_TIMEOUT)
        set(ARG_DISCOVERY_TIMEOUT 60)
    endif()
    if(NOT ARG_DISCOVERY_MODE)
        set(ARG_DISCOVERY_MODE POST_BUILD)
    endif()
    if(NOT ARG_WORKING_DIRECTORY)
        set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
    elseif(NOT IS_ABSOLUTE "${ARG_WORKING_DIRECTORY}" AND
           NOT ARG_WORKING_DIRECTORY MATCHES "^\\$<")
        set(ARG_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${ARG_WORKING_DIRECTORY}")
    endif()
    if(NOT ARG_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
        message(FATAL_ERROR "teluv_discover_tests: DISCOVERY_MODE is POST_BUILD or PRE_TEST, "
            "not '${ARG_DISCOVERY_MODE}'")
    endif()
    list(LENGTH ARG_PROPERTIES property_count)
    math(EXPR odd "${property_count} % 2")
    if(odd)
        message(FATAL_ERROR "teluv_discover_tests: PROPERTIES takes names and values in pairs")
    endif()

    # Everything the listing step needs, in a file of its own: lists and generator
    # expressions pass through it unharmed, where a command line would split them.
    # A module may be discovered more than once (other paths, other prefixes).
    get_property(calls TARGET ${module} PROPERTY TELUV_DISCOVER_CALLS)
    if(NOT calls)
        set(calls 0)
    endif()
    math(EXPR calls "${calls} + 1")
    set_property(TARGET ${module} PROPERTY TELUV_DISCOVER_CALLS ${calls})
    set(stem "${CMAKE_CURRENT_BINARY_DIR}/${module}_teluv_${calls}")
    set(settings "${stem}_settings.cmake")
    set(tests_file "${stem}_tests.cmake")
    set(content "")
    foreach(variable IN ITEMS PATH TEST_PREFIX WORKING_DIRECTORY DISCOVERY_TIMEOUT LABELS
            PROPERTIES)
        string(APPEND content "set(${variable} [==[${ARG_${variable}}]==])\n")
    endforeach()
    string(APPEND content "set(CONSOLE [==[${console}]==])\n"
        "set(MODULE [==[$<TARGET_FILE:${module}>]==])\n"
        "set(TESTS_FILE [==[${tests_file}]==])\n")
    file(GENERATE OUTPUT "${settings}" CONTENT "${content}")

    set(discover "${CMAKE_COMMAND}" "-DSETTINGS=${settings}" -P "${_TELUV_DISCOVER_SCRIPT}")
    if(ARG_DISCOVERY_MODE STREQUAL "POST_BUILD")
        if(console_target)
            add_dependencies(${module} ${console_target})
        endif()
        add_custom_command(TARGET ${module} POST_BUILD
            COMMAND ${discover}
            BYPRODUCTS "${tests_file}"
            VERBATIM)
        file(WRITE "${stem}_include.cmake"
            "if(EXISTS [==[${tests_file}]==])\n"
            "    include([==[${tests_file}]==])\n"
            "else()\n"
            "    add_test([==[${module}_NOT_BUILT]==] [==[${module}_NOT_BUILT]==])\n"
            "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${stem}_include.cmake")
    else()
        list(JOIN discover "]==] [==[" discover_arguments)
        string(CONCAT include
            "if(NOT EXISTS [==[${tests_file}]==] OR\n"
            "   [==[$<TARGET_FILE:${module}>]==] IS_NEWER_THAN [==[${tests_file}]==])\n"
            "    execute_process(COMMAND [==[${discover_arguments}]==] RESULT_VARIABLE status)\n"
            "    if(NOT status EQUAL 0)\n"
            "        message(FATAL_ERROR \"listing the cases of ${module} failed\")\n"
            "    endif()\n"
            "endif()\n"
            "include([==[${tests_file}]==])\n")
        file(GENERATE OUTPUT "${stem}_include.cmake" CONTENT "${include}")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${stem}_include.cmake")
    endif()
endfunction()

cmake_policy(POP)
