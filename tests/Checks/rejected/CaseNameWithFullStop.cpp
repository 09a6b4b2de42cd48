// Must not compile: a full stop would split the case's name in a target path.
#include <Teluv/UnitTesting.h>

TELUV_CASE("Parse version 1.2") {}
