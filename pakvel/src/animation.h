// STAND-IN until the animation engine lands: the agreed types only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct costume_data {};

struct anim_frame {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

struct animation {
    int record = 0;
    int chore = 0;
    int direction = 0;
    bool mirrored = false;
    std::vector<anim_frame> frames;
    int loop_start = -1;
};

struct animation_result {
    animation value;
    std::string error;
    bool ok() const { return error.empty(); }
};

inline std::vector<int> defined_records(const costume_data &) { return {}; }
inline animation_result play_record(const costume_data &, int) { return {{}, "not yet"}; }
