// The scale factors between float samples and the driver's integer samples, computed once
// at each driver set-up (1.0 stands for 2^(n-2) of an n-bit integer sample).
#pragma once

struct ConversionFactors {
    float toInt16 = 0, toInt18 = 0, toInt20 = 0, toInt24 = 0, toInt32 = 0;
    float fromInt16 = 0, fromInt18 = 0, fromInt20 = 0, fromInt24 = 0, fromInt32 = 0;
};
