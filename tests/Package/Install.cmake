# Fixture of the package tests: installs the build tree BUILD into a fresh PREFIX.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/PackageSupport.cmake")

file(REMOVE_RECURSE "${PREFIX}")
teluv_package_config_arguments(config --config)
teluv_package_run("installing into ${PREFIX}"
    "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}" ${config})
