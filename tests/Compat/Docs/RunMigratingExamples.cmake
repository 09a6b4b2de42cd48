# Builds the worked examples of docs/migrating.md against the package installed in PREFIX:
# each "Before" suite with only its include changed to the compatibility header, and each
# "After" suite as it stands, and checks that `test.list` shows what the guide says under
# each, and that every case passes.
cmake_minimum_required(VERSION 3.25)
include("${PACKAGE_SUPPORT}")

file(READ "${GUIDE}" guide)
set(source "${WORK}/source")
set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${source}")

# The fenced blocks of the guide, in order: block_<n>_lang and block_<n>_text.
set(count 0)
set(rest "${guide}")
while(TRUE)
    string(FIND "${rest}" "\n```" open)
    if(open LESS 0)
        break()
    endif()
    math(EXPR open "${open} + 4")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "\n" line_end)
    string(SUBSTRING "${rest}" 0 ${line_end} lang)
    math(EXPR line_end "${line_end} + 1")
    string(SUBSTRING "${rest}" ${line_end} -1 rest)
    string(FIND "${rest}" "```" close)
    string(SUBSTRING "${rest}" 0 ${close} text)
    math(EXPR close "${close} + 3")
    string(SUBSTRING "${rest}" ${close} -1 rest)
    set(block_${count}_lang "${lang}")
    set(block_${count}_text "${text}")
    math(EXPR count "${count} + 1")
endwhile()

# A C++ block followed by a listing: the suite and what test.list shows of it.
set(examples)
math(EXPR last "${count} - 2")
foreach(index RANGE ${last})
    math(EXPR next "${index} + 1")
    if(block_${index}_lang STREQUAL "cpp" AND block_${next}_text MATCHES "^Installed tests:")
        set(code "${block_${index}_text}")
        if(code MATCHES "#include <Teluv/")
            set(name "after_${index}")
        else()
            set(name "before_${index}")
            string(REPLACE "#include <gtest/gtest.h>" "#include <Teluv/compat/gtest.h>"
                code "${code}")
            string(REPLACE "#include <catch2/catch_template_test_macros.hpp>\n" "" code "${code}")
            string(REPLACE "#include <catch2/catch_test_macros.hpp>"
                "#include <Teluv/compat/catch2.h>" code "${code}")
            string(REPLACE "#include <doctest/doctest.h>" "#include <Teluv/compat/doctest.h>"
                code "${code}")
        endif()
        file(WRITE "${source}/${name}.cpp" "${code}")
        set(listing_${name} "${block_${next}_text}")
        list(APPEND examples ${name})
    endif()
endforeach()
list(LENGTH examples found)
if(found LESS 6)
    message(FATAL_ERROR "the guide has ${found} examples with listings, not the six expected")
endif()

string(CONCAT project
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(MigratingExamples LANGUAGES CXX)\n"
    "find_package(TeluvUnitTesting CONFIG REQUIRED)\n"
    "foreach(name ${examples})\n"
    "    add_library(\${name} MODULE \${name}.cpp)\n"
    "    target_link_libraries(\${name} PRIVATE Teluv::UnitTesting)\n"
    "    target_compile_options(\${name} PRIVATE -Wall -Wextra -Wpedantic)\n"
    "endforeach()\n")
file(WRITE "${source}/CMakeLists.txt" "${project}")

teluv_package_configure_arguments(arguments)
teluv_package_run("configuring the examples"
    "${CMAKE_COMMAND}" -S "${source}" -B "${build}" ${arguments} "-DCMAKE_PREFIX_PATH=${PREFIX}")
teluv_package_config_arguments(build_config --config)
teluv_package_run("building the examples" "${CMAKE_COMMAND}" --build "${build}" ${build_config})

foreach(name IN LISTS examples)
    file(GLOB_RECURSE module "${build}/*${name}.so")
    execute_process(
        COMMAND ${TELUV_PACKAGE_CLEAN_ENVIRONMENT} "${PREFIX}/${BINDIR}/teluv-console"
            --module "${module}" -c "test.list" -c "test.run"
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "\n\n" end)
    string(SUBSTRING "${output}" 0 ${end} listing)
    teluv_package_expect_equal("test.list of ${name}" "${listing}\n" "${listing_${name}}")
    if(NOT status EQUAL 0 OR NOT output MATCHES " 0 test\\(s\\) failed\\.")
        message(FATAL_ERROR "${name} did not pass (status ${status}):\n${output}")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
