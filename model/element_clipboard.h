// Copy, Cut and Paste of one whole element, inside the tool only.
#pragma once

#include <array>
#include <cstdint>

#include "model/config_image.h"

class ElementClipboard {
public:
    // kind is an ElementKind; i must be below rowCount(kind). A bad kind or
    // index asserts in debug builds and does nothing otherwise.
    void copy(const ConfigImage& image, int kind, int i);
    void cut(ConfigImage& image, int kind, int i);          // copy, then clear the element
    void paste(ConfigImage& image, int kind, int i) const;  // write the kind's slot into the element

private:
    struct InputSlot {
        std::array<uint16_t, 6> commands{};
    };
    struct OutputSlot {
        uint32_t threshold1 = 0, threshold2 = 0, correction = 0;  // bit patterns
        bool initialState = false, dosingMode = false, direction = false;
        uint16_t command = 0;
    };
    struct TimerSlot {
        uint32_t time = 0;
        uint16_t command = 0;
    };
    struct CounterSlot {
        int16_t value = 0;
        uint16_t command = 0;
    };

    InputSlot input_;
    OutputSlot output_;
    TimerSlot timer_;
    CounterSlot counter_;
};
