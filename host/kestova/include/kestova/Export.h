#pragma once

// kestova is built with hidden visibility; everything a host or a module may call is
// marked with KESTOVA_API. On ELF the same attribute serves the library and its users.
#define KESTOVA_API __attribute__((visibility("default")))
