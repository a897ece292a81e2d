// Configuration images the tests write, read and compare: a random one from a
// seed, and one changed in every element kind.
#pragma once

#include <cstdint>
#include <random>

#include "model/config_image.h"

inline ConfigImage randomImage(unsigned seed)
{
    std::mt19937 rng(seed);
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(rng()));
    return image;
}

// `image` with one change in every element kind and in the masks' free bits.
inline ConfigImage changedInEveryKind(ConfigImage image)
{
    image.setInputCommand(4, 2, CommandSlot{21, 3});
    image.setThreshold1(9, 77.25f);
    image.setTimerTime(15, 3.5f);
    image.setCounterValue(2, static_cast<int16_t>(image.counterValue(2) + 1));
    image.setMask(ElementField::initialStateMask, image.mask(ElementField::initialStateMask) ^ 0x80000000u);
    return image;
}
