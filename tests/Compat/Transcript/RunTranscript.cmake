# Runs the module of failing cases written for the three tools and compares the whole
# transcript with expected-output.txt: which checks fail, at which lines, with which
# messages, and which do not run. Times and stack addresses vary and are left out.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CONSOLE}" --module "${MODULE}" -c "test.run"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 1)
    message(FATAL_ERROR "the console's status is ${status}, not 1:\n${output}")
endif()
string(REGEX REPLACE "Elapsed Time: [0-9]+ clock ticks\\.\n" "" output "${output}")
string(REGEX REPLACE "0x[0-9a-f]+" "0x..." output "${output}")
string(REPLACE "${SOURCE_DIR}/" "" output "${output}")
file(READ "${EXPECTED}" expected)
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "the transcript differs:\n--- expected:\n${expected}\n--- actual:\n${output}")
endif()
