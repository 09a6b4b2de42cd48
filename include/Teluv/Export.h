#pragma once

// TeluvUnitTesting is built with hidden visibility. TELUV_API marks what client modules
// reach: exported operations, and the classes whose type information and virtual tables
// a module needs to derive from them or to catch them. TELUV_INTERNAL keeps a member of
// such a class inside the library.
#define TELUV_API __attribute__((visibility("default")))
#define TELUV_INTERNAL __attribute__((visibility("hidden")))
