#pragma once

namespace Teluv
{

class Test;

// Makes one top-level test (a case, or a suite with its subtree) with the ordinary new.
// It must return a new test that no suite holds yet.
using TestFactory = Test* (*)();

} // namespace Teluv
