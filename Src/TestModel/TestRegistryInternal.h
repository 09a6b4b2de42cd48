#pragma once

namespace Teluv::TestRegistry::Internal
{

// The driver's tree, and every installed test with it, is gone: the next installation
// makes each test anew.
void ForgetInstalledTests() noexcept;

} // namespace Teluv::TestRegistry::Internal
