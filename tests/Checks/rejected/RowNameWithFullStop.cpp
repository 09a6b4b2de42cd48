// Must not compile: a row's name becomes part of its case's name.
#include <Teluv/UnitTesting.h>

TELUV_CASES(Parse, row, TELUV_ROW("1.2", 12)) {}
