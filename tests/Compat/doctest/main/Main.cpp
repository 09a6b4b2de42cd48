// The sample suite's own main under doctest; under Teluv the console runs the module.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>
