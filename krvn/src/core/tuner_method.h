// The tuner's method: the controls it varies with their candidate values, and its target.
#pragma once

#include <string>
#include <vector>

namespace krvn {

struct ControlDef;

struct TunerAxis {
    const ControlDef *control = nullptr;  // an integer or double optimizer control
    std::vector<double> values;           // candidate values (integers stored exactly)
};

struct TunerMethod {
    bool loaded = false;  // read by KRVNtunerreadmethod; else the built-in list is used
    std::vector<TunerAxis> axes;
    int target = -1;  // TunerTarget; -1: the tunertarget control decides
};

}  // namespace krvn
