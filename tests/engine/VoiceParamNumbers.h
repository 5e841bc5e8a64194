#pragma once
// Every parameter number a voice takes, for the tests that drive them all at extreme values.
#include <cstdint>

namespace engine_test {

inline constexpr int32_t kVoiceParamNumbers[] = {
    0,    1,    2,    3,    7,    16,   17,   18,   19,   512,  513,  515,  516,  517,  518,  519,  520,  522,
    524,  525,  526,  528,  529,  531,  532,  533,  534,  535,  536,  537,  539,  540,  544,  545,  548,  549,
    550,  551,  552,  553,  554,  556,  576,  577,  578,  579,  768,  769,  770,  771,  772,  773,  774,  776,
    1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1280, 1281, 1282, 1283, 1284, 1285, 1286, 1536,
    1537, 1538, 1539, 1792, 1793, 1794, 2048, 2049, 2050, 2051, 2052, 2053, 2054, 2055};

// Values far outside every page's range, and a few inside it.
inline constexpr float kExtremeValues[] = {3.4e38f, -3.4e38f, 1e6f, -1e6f, 1e3f, -1e3f, 255.0f, -100.0f, 0.0f, 1.0f};

}  // namespace engine_test
