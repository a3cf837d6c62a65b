// The cases RTPROBE.EXE (runtime_probe.cpp) runs through the DOS run time in
// DOSBox and runtime_test.cpp works out again on the host.
#ifndef TESTS_DOS_RUNTIME_CASES_H
#define TESTS_DOS_RUNTIME_CASES_H

#include <stdint.h>

struct DivisionCase {
    uint64_t dividend, divisor;  // read as int64_t too, for the signed helpers
};

static const DivisionCase division_cases[] = {
    {0, 1},
    {100, 7},
    {0xFFFFFFFFFFFFFFFFull, 1},
    {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
    {0xFFFFFFFFFFFFFFFFull, 0x8000000000000000ull},   // divisor with its top bit set
    {0x8000000000000001ull, 0x8000000000000002ull},
    {0x123456789ABCDEF0ull, 0x100000000ull},
    {0x123456789ABCDEF0ull, 0xFEDCBA987ull},
    {5000000000ull, 4294967299ull},
    {(uint64_t)-7, 2},                                  // signed: -7 / 2
    {7, (uint64_t)-2},                                  // signed: 7 / -2
    {(uint64_t)-7000000000000ll, (uint64_t)-3},
};

// What the probe lines after the strings' say when all behave.
static const char later_expected[] =
    "heap reuse 1\r\n"
    "heap apart 1\r\n"
    "heap merge 1\r\n"
    "heap refuse 1\r\n"
    "heap whole 1\r\n"
    "heap keeps 1\r\n"
    "critical error fails 1\r\n"
    "replace 1\r\n"
    "replace from nothing keeps 1\r\n"
    "replace keeps a directory 1\r\n";

#endif
