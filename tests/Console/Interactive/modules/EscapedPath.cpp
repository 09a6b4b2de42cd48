// Registers a path holding a control character; two modules of it take the same path.
#include <Teluv/UnitTesting.h>
static Teluv::Test* Make() { return new Teluv::TestSuite("Esc"); }
[[maybe_unused]] static const bool registered =
    (Teluv::TestRegistry::RegisterTest(u"Esc\x1b[2J", Make), true);
