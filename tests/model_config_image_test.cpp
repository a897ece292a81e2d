/*
 * Pins the register layout and value encodings of the configuration image. The first tests compare
 * single registers, sizes and counts with literal numbers, and a sweep then writes each field
 * through the typed setters to show that the fields tile the image without gaps or overlaps. Later
 * tests set a value through one view, raw register or typed accessor, and read it through the
 * other, so both directions are held to one encoding. Each test builds its own image, so order
 * does not matter. The last test depends on the build: with NDEBUG a bad index must leave the
 * image unchanged, otherwise it must stop on an assert.
 */
#include "model/config_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/element_fields.h"

TEST(ConfigImage, RegisterMapCorners)
{
    struct Case { ElementField field; int i; int reg; };
    // First and last elements fix both the base and the stride of a field. Floats take two
    // registers, so threshold1 of element 15 starts at 0 + 15 * 2 = 30, while an input owns six
    // consecutive slots, so input 23 starts at 182 + 23 * 6 = 320.
    const Case cases[] = {
        {ElementField::threshold1, 0, 0},      {ElementField::threshold1, 15, 30},
        {ElementField::threshold2, 15, 62},    {ElementField::correction, 15, 94},
        {ElementField::initialStateMask, 0, 96}, {ElementField::dosingModeMask, 0, 98},
        {ElementField::directionMask, 0, 100}, {ElementField::timerTime, 15, 132},
        {ElementField::counterValue, 7, 141},  {ElementField::outputCommand, 15, 157},
        {ElementField::timerCommand, 15, 173}, {ElementField::counterCommand, 7, 181},
        {ElementField::inputCommands, 0, 182}, {ElementField::inputCommands, 23, 320},
    };
    for (const Case& c : cases)
        EXPECT_EQ(registerOfElement(c.field, c.i), c.reg) << "field " << int(c.field) << " i " << c.i;
    EXPECT_EQ(terminalAddress(325), 329);
}

// The terminal's documented numbers: the layout's description must state exactly these.
TEST(ConfigImage, LayoutIsTheTerminals)
{
    EXPECT_EQ(imageRegisterCount, 326);
    EXPECT_EQ(imageRegisterOffset, 4);
    // 326 image registers after an offset of 4 give 330, so the last image register, 325, sits at
    // terminal address 329.
    EXPECT_EQ(holdingRegisterCount, 330);
    EXPECT_EQ(commandRegister, 2);
    EXPECT_EQ(exchangeBlockSize, 8);
    EXPECT_EQ(exchangeBlockCount, 41);
    EXPECT_EQ(inputCommandLines, 6);
    EXPECT_EQ(elementTotal, 64);
    const int counts[elementKindCount] = {24, 16, 16, 8};
    for (int kind = 0; kind < elementKindCount; ++kind)
        EXPECT_EQ(rowCount(kind), counts[kind]) << "kind " << kind;
    EXPECT_EQ(rowCount(elementKindCount), 0);
    // One bit for each of the 16 outputs, although the masks themselves are 32 bits wide.
    EXPECT_EQ(elementBits(ekOutput), 0xFFFFu);
}

// Writing every field of every element, and every mask whole, through the image's typed
// access touches each image register exactly once, inside the field's range in the layout.
TEST(ConfigImage, FieldsCoverEveryRegisterOnce)
{
    std::vector<int> writes(imageRegisterCount, 0);
    // Starts from a fresh image, so a nonzero register can only come from this one store. That is
    // why callers store all ones: a zero word would pass for an untouched register.
    auto write = [&](auto&& store, int first, int last, const std::string& what) {
        ConfigImage img;
        store(img);
        for (int r = 0; r < imageRegisterCount; ++r) {
            if (img.reg(r) == 0)
                continue;
            ++writes[r];
            EXPECT_TRUE(r >= first && r < last) << what << " wrote register " << r;
        }
    };
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i)
            for (const ElementFieldRef& field : elementFields(kind, i)) {
                if (field.type == FieldType::flag)
                    continue;  // a bit of a mask, written whole below
                const int width = field.type == FieldType::real ? 2 : 1;
                write([&](ConfigImage& img) { setFieldValue(img, field, 0xFFFFFFFFu); }, field.reg,
                      field.reg + width, "kind " + std::to_string(kind) + " element " + std::to_string(i) + " " +
                                             field.name);
            }
    for (const MaskRef& mask : maskFields())
        write([&](ConfigImage& img) { img.setMask(mask.field, 0xFFFFFFFFu); }, mask.reg,
              mask.reg + terminalLayout.fields[static_cast<int>(mask.field)].shared, mask.name);
    // A count of 0 would be a gap in the layout, and 2 would be two fields sharing a register.
    for (int r = 0; r < imageRegisterCount; ++r)
        EXPECT_EQ(writes[r], 1) << "register " << r;
}

TEST(ConfigImage, FloatsAndMasksAreLowWordFirst)
{
    ConfigImage img;
    // 12.5f is 0x41480000, so the low word 0x0000 goes to register 0 and the high word 0x4148 to
    // register 1.
    img.setThreshold1(0, 12.5f);
    EXPECT_EQ(img.reg(0), 0x0000);
    EXPECT_EQ(img.reg(1), 0x4148);
    img.setTimerTime(15, 1.5f);
    EXPECT_EQ(img.reg(132), 0x0000);
    EXPECT_EQ(img.reg(133), 0x3FC0);
    EXPECT_EQ(img.timerTime(15), 1.5f);

    // The two registers join into 0x80000001; setting bit 15 and clearing bit 0 then gives
    // 0x80008000.
    img.setReg(96, 0x0001);
    img.setReg(97, 0x8000);
    EXPECT_TRUE(img.maskBit(ElementField::initialStateMask, 0));
    EXPECT_FALSE(img.maskBit(ElementField::initialStateMask, 15));
    img.setMaskBit(ElementField::initialStateMask, 15, true);
    img.setMaskBit(ElementField::initialStateMask, 0, false);
    EXPECT_EQ(img.mask(ElementField::initialStateMask), 0x80008000u);  // bit 31 untouched
}

TEST(ConfigImage, CounterAndCommandSlotEncodings)
{
    ConfigImage img;
    // Counter values are signed 16-bit, so 0x8000 reads as -32768 and not as 32768.
    img.setReg(134, 0x8000);
    EXPECT_EQ(img.counterValue(0), -32768);
    img.setCounterValue(7, -1);
    EXPECT_EQ(img.reg(141), 0xFFFF);

    // A slot keeps the code in the low byte and the parameter minus one in the high byte: {93, 5}
    // becomes 0x5D and 0x04. The shift by one lets 256 fit, as 0xFF below.
    img.setTimerCommand(0, {93, 5});
    EXPECT_EQ(img.reg(158), 0x045D);
    img.setInputCommand(23, 5, {21, 3});
    EXPECT_EQ(img.reg(325), 0x0215);
    EXPECT_EQ(img.inputCommand(23, 5), (CommandSlot{21, 3}));
    img.setOutputCommand(0, {91, 256});
    EXPECT_EQ(img.reg(142), 0xFF5B);
}

TEST(ConfigImage, BlocksCoverTheImage)
{
    int total = 0;
    for (int k = 0; k < exchangeBlockCount; ++k)
        total += blockRegisterCount(k);
    EXPECT_EQ(total, imageRegisterCount);
    // 40 full blocks of 8 cover 320 registers, which leaves 6 for the last one; an index past it
    // counts as 0.
    EXPECT_EQ(blockRegisterCount(40), 6);
    EXPECT_EQ(blockRegisterCount(41), 0);
}

#ifdef NDEBUG
TEST(ConfigImage, BadElementIndexNeverWritesOutsideItsField)
{
    ConfigImage img;
    const ConfigImage before = img;
    // Each index is one past its end, where plain address arithmetic would hit a neighbour:
    // threshold1 16 would land on register 32, the start of threshold2, and counter 8 on register
    // 142, the first output command.
    img.setThreshold1(16, 1.0f);
    img.setCounterValue(8, 5);
    img.setInputCommand(24, 0, {1, 1});
    img.setInputCommand(0, 6, {1, 1});
    // Bit 16 lies inside the 32-bit mask but belongs to no output, so it must be refused as well.
    img.setMaskBit(ElementField::directionMask, 16, true);
    EXPECT_EQ(img, before);
}
#else
TEST(ConfigImageDeathTest, BadElementIndexAsserts)
{
    ConfigImage img;
    EXPECT_DEATH(img.setThreshold1(16, 1.0f), "element index");
    EXPECT_DEATH(img.setInputCommand(24, 0, {1, 1}), "element index");
    EXPECT_DEATH(img.setInputCommand(0, 6, {1, 1}), "command line");
}
#endif
