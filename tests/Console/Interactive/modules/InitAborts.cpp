/*
 * Aborts the process from a static initialiser, before any case can run.
 */
#include <cstdlib>
static int Fail() { std::abort(); }
[[maybe_unused]] static int failed = Fail();
