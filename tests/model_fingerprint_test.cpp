/*
 * Tests two ways to tell configurations apart: a 32-bit fingerprint of the whole image and a
 * comparison that lists the differing elements with their fields. Both start from a sample file
 * that is parsed here directly, so a fault in the program's own file code cannot affect the
 * expected values. The comparison cases also tie the two together: the list is empty exactly when
 * the fingerprints agree.
 */
#include "model/fingerprint.h"
#include "model/image_compare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The fixture file's 326 fields, read without the file layer.
ConfigImage sampleImage()
{
    std::ifstream file(TEST_DATA_DIR "/config_sample.vkf");
    ConfigImage image;
    std::string token;
    // The fields are hexadecimal words separated by white space. The register limit is tested
    // before reading, so text after field 326 is left alone; a short or absent file leaves the
    // remaining registers at their defaults.
    for (int r = 0; r < imageRegisterCount && file >> token; ++r)
        image.setReg(r, static_cast<uint16_t>(std::stoul(token, nullptr, 16)));
    return image;
}

}  // namespace

// Known values, computed once with another CRC-32 implementation (zlib's).
TEST(Fingerprint, KnownValues)
{
    const std::string check = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(fingerprintText(ConfigImage()), "C34F1651");
    const ConfigImage sample = sampleImage();
    // Catches a fixture that could not be opened, which would otherwise look like a wrong
    // fingerprint.
    ASSERT_NE(sample, ConfigImage());
    EXPECT_EQ(fingerprintText(sample), "08B9251A");
}

TEST(Fingerprint, EveryRegisterAndByteOrderCounts)
{
    const uint32_t zero = configFingerprint(ConfigImage());
    // Both ends of the image and one register in the middle, so a loop that starts late or stops
    // early is noticed.
    for (int r : {0, 1, 163, 324, 325}) {
        SCOPED_TRACE(r);
        ConfigImage high;
        high.setReg(r, 0x0100);
        ConfigImage low;
        low.setReg(r, 0x0001);
        EXPECT_NE(configFingerprint(high), zero);
        // The same byte value one place apart: a plain sum of bytes would not tell these two
        // images apart.
        EXPECT_NE(configFingerprint(high), configFingerprint(low));
    }
    // Two registers swapped are another configuration.
    ConfigImage a;
    a.setReg(10, 1);
    ConfigImage b;
    b.setReg(11, 1);
    EXPECT_NE(configFingerprint(a), configFingerprint(b));
}

TEST(ImageCompare, NamesTheDifferingElementsOfEachKind)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(ConfigImage&);
        std::vector<ElementDifference> expected;
    };
    const Case cases[] = {
        {"identical", [](ConfigImage&) {}, {}},
        {"input line 6", [](ConfigImage& i) { i.setInputCommand(23, 5, CommandSlot{21, 2}); },
         {{ekInput, 23, {"line6"}}}},
        {"output threshold and command",
         [](ConfigImage& i) {
             i.setThreshold2(3, 1.5f);
             i.setOutputCommand(3, CommandSlot{11, 1});
         },
         {{ekOutput, 3, {"threshold2", "command"}}}},
        {"output flag", [](ConfigImage& i) { i.setMaskBit(ElementField::directionMask, 15, true); },
         {{ekOutput, 15, {"direction"}}}},
        {"timer", [](ConfigImage& i) { i.setTimerTime(0, 2.0f); }, {{ekTimer, 0, {"time"}}}},
        {"counter", [](ConfigImage& i) { i.setCounterValue(7, static_cast<int16_t>(i.counterValue(7) + 1)); },
         {{ekCounter, 7, {"value"}}}},
        {"free mask bits", [](ConfigImage& i) { i.setMask(ElementField::dosingModeMask, 0x00010000); },
         {{masksKind, 1, {"dosingModeMask bits 16-31"}}}},
        {"two kinds in tab order",
         [](ConfigImage& i) {
             // The counter is changed first, yet the input must come first in the result: the
             // order follows the kinds, not the edits.
             i.setCounterCommand(0, CommandSlot{31, 1});
             i.setInputCommand(0, 0, CommandSlot{1, 1});
         },
         {{ekInput, 0, {"line1"}}, {ekCounter, 0, {"command"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigImage base = sampleImage();
        ConfigImage changed = base;
        c.change(changed);
        EXPECT_EQ(compareImages(base, changed), c.expected);
        // The result names places and not old or new values, so swapping the two images must not
        // alter it.
        EXPECT_EQ(compareImages(changed, base), c.expected);
        EXPECT_EQ(compareImages(base, changed).empty(), configFingerprint(base) == configFingerprint(changed));
    }
}
