# Install rules: the three shared libraries, their public headers and teluv-console, a
# CMake package (find_package(TeluvUnitTesting)) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TELUV_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/TeluvUnitTesting" CACHE STRING
    "Where the CMake package files are installed, relative to the prefix")
set(TELUV_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where TeluvUnitTesting.pc is installed, relative to the prefix")

# Only the shared library is installed and exported; its object library stays in the
# build tree, as nothing links it from outside.
install(TARGETS kestova TeluvFoundation TeluvUnitTesting teluv-console
    EXPORT TeluvUnitTestingTargets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        COMPONENT Runtime
        NAMELINK_COMPONENT Development
    RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
        COMPONENT Runtime)

install(DIRECTORY
        "${PROJECT_SOURCE_DIR}/include/Teluv"
        "${PROJECT_SOURCE_DIR}/host/kestova/include/kestova"
        "${PROJECT_SOURCE_DIR}/host/TeluvFoundation/include/TeluvFoundation"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
    COMPONENT Development
    FILES_MATCHING PATTERN "*.h")

set(teluv_package_dir "${PROJECT_BINARY_DIR}/package")
install(EXPORT TeluvUnitTestingTargets
    NAMESPACE Teluv::
    DESTINATION "${TELUV_INSTALL_CMAKEDIR}"
    COMPONENT Development)
configure_package_config_file(
    "${PROJECT_SOURCE_DIR}/cmake/TeluvUnitTestingConfig.cmake.in"
    "${teluv_package_dir}/TeluvUnitTestingConfig.cmake"
    INSTALL_DESTINATION "${TELUV_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${teluv_package_dir}/TeluvUnitTestingConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)
install(FILES
        "${teluv_package_dir}/TeluvUnitTestingConfig.cmake"
        "${teluv_package_dir}/TeluvUnitTestingConfigVersion.cmake"
        "${PROJECT_SOURCE_DIR}/cmake/TeluvTesting.cmake"
        "${PROJECT_SOURCE_DIR}/cmake/TeluvDiscoverTests.cmake"
    DESTINATION "${TELUV_INSTALL_CMAKEDIR}"
    COMPONENT Development)

# pkg-config has no notion of a relocated prefix, and `cmake --install --prefix` chooses
# the prefix only when it runs: the file gets its prefix then. Directories given as
# absolute paths are written as they are.
foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
        set(TELUV_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
        set(TELUV_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
endforeach()
set(TELUV_PC_PREFIX "@TELUV_PC_PREFIX@")
configure_file("${PROJECT_SOURCE_DIR}/cmake/TeluvUnitTesting.pc.in"
    "${teluv_package_dir}/TeluvUnitTesting.pc.in" @ONLY)
install(CODE "
    get_filename_component(TELUV_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
    configure_file(\"${teluv_package_dir}/TeluvUnitTesting.pc.in\"
        \"${teluv_package_dir}/TeluvUnitTesting.pc\" @ONLY)"
    COMPONENT Development)
install(FILES "${teluv_package_dir}/TeluvUnitTesting.pc"
    DESTINATION "${TELUV_INSTALL_PKGCONFIGDIR}"
    COMPONENT Development)
