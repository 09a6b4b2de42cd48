# Installs BUILD, the build of superproject/ (the project through add_subdirectory(), with
# install rules asked for and a layout unlike the default one: SUBPROJECT_BINDIR and
# SUBPROJECT_LIBDIR), and checks that the installed console runs without help from the
# environment and that both packages describe the installed layout.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/PackageSupport.cmake")

set(prefix "${WORK}/prefix")
set(bindir "${SUBPROJECT_BINDIR}")
set(libdir "${SUBPROJECT_LIBDIR}")
file(REMOVE_RECURSE "${WORK}")

teluv_package_configure_arguments(arguments)
teluv_package_config_arguments(config --config)
teluv_package_run("installing the superproject"
    "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}" ${config})

foreach(library TeluvUnitTesting kestova TeluvFoundation)
    set(file "${prefix}/${libdir}/lib${library}.so.${VERSION}")
    if(NOT EXISTS "${file}" OR IS_SYMLINK "${file}")
        message(FATAL_ERROR "${file} is not installed")
    endif()
    string(REGEX MATCH "^[0-9]+" major "${VERSION}")
    foreach(link "lib${library}.so" "lib${library}.so.${major}")
        if(NOT IS_SYMLINK "${prefix}/${libdir}/${link}")
            message(FATAL_ERROR "${prefix}/${libdir}/${link} is not a symbolic link")
        endif()
        teluv_package_expect_same_file("${link}" "${prefix}/${libdir}/${link}" "${file}")
    endforeach()
endforeach()
foreach(header Teluv/UnitTesting.h kestova/kestova.h kestova/utility/StringConversion.h
        TeluvFoundation/TeluvFoundation.h)
    if(NOT EXISTS "${prefix}/include/${header}")
        message(FATAL_ERROR "${prefix}/include/${header} is not installed")
    endif()
endforeach()

# The console loads the library from the library directory, and the library's own
# dependencies, with nothing in LD_LIBRARY_PATH; it stops with status 2 when it cannot.
teluv_package_run("the installed console"
    ${TELUV_PACKAGE_CLEAN_ENVIRONMENT} "${prefix}/${bindir}/teluv-console" -c help)

# CMake on Debian does not search lib64, so the probe is told where the package lies.
teluv_package_run("configuring the find probe"
    "${CMAKE_COMMAND}" -S "${CMAKE_CURRENT_LIST_DIR}/find-probe" -B "${WORK}/probe"
    ${arguments} "-DTeluvUnitTesting_DIR=${prefix}/${libdir}/cmake/TeluvUnitTesting")
file(STRINGS "${WORK}/probe/probe.txt" probe)
foreach(expected
        "found=TRUE"
        "UnitTesting=${prefix}/${libdir}/libTeluvUnitTesting.so.${VERSION}"
        "kestova=${prefix}/${libdir}/libkestova.so.${VERSION}"
        "Foundation=${prefix}/${libdir}/libTeluvFoundation.so.${VERSION}"
        "teluv-console=${prefix}/${bindir}/teluv-console"
        "dependencies=Teluv::kestova,Teluv::Foundation"
        "function=yes")
    if(NOT expected IN_LIST probe)
        message(FATAL_ERROR "the CMake package does not give '${expected}':\n${probe}")
    endif()
endforeach()

if(PKG_CONFIG)
    set(ENV{PKG_CONFIG_PATH} "${prefix}/${libdir}/pkgconfig")
    execute_process(COMMAND "${PKG_CONFIG}" --variable=libdir TeluvUnitTesting
        OUTPUT_VARIABLE pc_libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
    teluv_package_expect_equal("the pkg-config libdir" "${pc_libdir}" "${prefix}/${libdir}")
endif()

file(REMOVE_RECURSE "${WORK}")
