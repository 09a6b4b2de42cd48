# find_package accepts the installed package for a request of the same major version that
# is not newer than the package, and for no other. (While the major version is 0, no
# request can tell this from "any newer version".)
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/PackageSupport.cmake")

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" _ "${VERSION}")
set(major "${CMAKE_MATCH_1}")
set(minor "${CMAKE_MATCH_2}")
math(EXPR next_major "${major} + 1")
math(EXPR next_minor "${minor} + 1")

teluv_package_configure_arguments(arguments)
file(REMOVE_RECURSE "${WORK}")
foreach(case "${VERSION}:TRUE" "${major}.0:TRUE" "${major}:TRUE"
        "${major}.${next_minor}:FALSE" "${next_major}:FALSE")
    string(REPLACE ":" ";" case "${case}")
    list(GET case 0 requested)
    list(GET case 1 expected)
    set(build "${WORK}/${requested}")
    teluv_package_run("configuring the probe for ${requested}"
        "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/find-probe" -B "${build}"
        ${arguments}
        "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DREQUESTED_VERSION=${requested}")
    file(STRINGS "${build}/probe.txt" found REGEX "^found=")
    teluv_package_expect_equal("package ${VERSION} for a request of ${requested}"
        "${found}" "found=${expected}")
endforeach()

file(REMOVE_RECURSE "${WORK}")
