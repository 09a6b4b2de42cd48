// The sample suite's own main under Catch2; under Teluv the console runs the module.
#define CATCH_CONFIG_MAIN
#include <catch2/catch.hpp>
