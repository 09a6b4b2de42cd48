# Shared by the package tests' scripts, which run as `cmake -P` with the outer build's
# settings passed in: GENERATOR, MAKE_PROGRAM, CXX_COMPILER, CXX_FLAGS, BUILD_TYPE, SANITIZE.

# Runs a command and stops the test with its output when its exit status is not 0.
function(teluv_package_run description)
    execute_process(COMMAND ${ARGN}
        RESULT_VARIABLE status
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${description} failed (${status}):\n${command}\n${output}")
    endif()
endfunction()

# Arguments that configure a project built inside a test the way the outer build is: the
# same generator, compiler and flags. The flags matter beyond taste: a sanitized library
# needs its runtime in every program that loads it.
function(teluv_package_configure_arguments out)
    set(arguments -G "${GENERATOR}"
        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
    if(MAKE_PROGRAM)
        list(APPEND arguments "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
    endif()
    if(BUILD_TYPE)
        list(APPEND arguments "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
    endif()
    set(${out} ${arguments} PARENT_SCOPE)
endfunction()

# --config for `cmake --build` and `cmake --install`, -C for ctest, when there is one.
function(teluv_package_config_arguments out option)
    if(BUILD_TYPE)
        set(${out} ${option} "${BUILD_TYPE}" PARENT_SCOPE)
    else()
        set(${out} "" PARENT_SCOPE)
    endif()
endfunction()

# Installed programs must find their libraries on their own.
set(TELUV_PACKAGE_CLEAN_ENVIRONMENT "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH)

function(teluv_package_expect_equal what actual expected)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${what}:\n--- expected:\n${expected}\n--- actual:\n${actual}\n---")
    endif()
endfunction()

function(teluv_package_expect_same_file what actual expected)
    file(REAL_PATH "${actual}" actual_real)
    file(REAL_PATH "${expected}" expected_real)
    teluv_package_expect_equal("${what}" "${actual_real}" "${expected_real}")
endfunction()
