/*
 * Throws from a static initialiser, where no handler in this code can catch it.
 */
#include <stdexcept>
static int Fail() { throw std::runtime_error("no database"); }
[[maybe_unused]] static int failed = Fail();
