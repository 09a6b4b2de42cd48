#pragma once

#include <Teluv/TestRegistry.h>

#include <vector>

namespace TeluvConsole::Registrations
{

// The console defines TestRegistry::RegisterTest itself and exports it, so that the loader
// binds the modules' calls to it before the library's (the executable comes first in the
// global scope): that is how the console learns which module registered which path. Every
// call is passed on, unchanged, to the library's own function.

using Register = void (*)(const Teluv::UTF16String&, Teluv::TestFactory);

// The library's RegisterTest; null while no library is loaded (calls are dropped then).
void SetLibraryFunction(Register function) noexcept;

// Paths registered from now on are also appended to `paths`, until Record(nullptr): set
// around loading one module.
void Record(std::vector<Teluv::UTF16String>* paths) noexcept;

// The mangled name the console exports (for the link options and the check at start).
extern const char* const kSymbol;

} // namespace TeluvConsole::Registrations
