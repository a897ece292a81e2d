/*
 * Checks that the clipboard moves one element of an image at a time and leaves everything else
 * alone. Most tests fill an image, run copy or cut and then paste, and compare either summaries,
 * raw registers or whole images. The clipboard holds a separate slot for each kind of element, and
 * a slot that was never filled pastes a cleared element. Outputs need special care because their
 * flags are single bits in masks shared by all outputs, so the helpers compare those masks bit by
 * bit. The overloads that take names carry the element's name and note along with its registers.
 */
#include "model/element_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/summaries.h"

namespace {

// An image where every register differs, so a write to the wrong place shows.
ConfigImage busyImage()
{
    ConfigImage img;
    // The largest value is 0x1000 + 325 * 7 = 0x18E3, so nothing wraps at 16 bits, and no register
    // is zero, which makes clearing visible too.
    for (int r = 0; r < imageRegisterCount; ++r)
        img.setReg(r, static_cast<uint16_t>(0x1000 + r * 7));
    return img;
}

// Registers that belong to element i of kind (for outputs, the mask registers too).
std::vector<int> registersOf(int kind, int i)
{
    std::vector<int> own;
    auto add = [&](ElementField field, int registers) {
        // Fields are contiguous, so the first register and a length are enough; an input's six
        // command lines follow one another.
        for (int k = 0; k < registers; ++k)
            own.push_back(registerOfElement(field, i) + k);
    };
    switch (kind) {
    case ekInput: add(ElementField::inputCommands, inputCommandLines); break;
    case ekOutput:
        for (ElementField f : {ElementField::threshold1, ElementField::threshold2, ElementField::correction,
                               ElementField::initialStateMask, ElementField::dosingModeMask,
                               ElementField::directionMask})
            add(f, 2);  // a float, or the whole 32-bit mask
        add(ElementField::outputCommand, 1);
        break;
    case ekTimer: add(ElementField::timerTime, 2); add(ElementField::timerCommand, 1); break;
    default: add(ElementField::counterValue, 1); add(ElementField::counterCommand, 1);
    }
    return own;
}

// Every register outside the element is as in before; mask bits of other outputs too.
void expectOnlyElementChanged(const ConfigImage& before, const ConfigImage& after, int kind, int i)
{
    const std::vector<int> own = registersOf(kind, i);
    // For an output the mask registers count as its own and are skipped here, since one bit in
    // them may rightly change. The loop further down covers their remaining bits.
    for (int r = 0; r < imageRegisterCount; ++r) {
        if (std::find(own.begin(), own.end(), r) == own.end()) {
            EXPECT_EQ(after.reg(r), before.reg(r)) << "register " << r;
        }
    }
    if (kind == ekOutput) {
        // Dropping bit i from both sides leaves the flags of the other outputs and the bits above
        // output 16, which must be equal.
        for (ElementField m : {ElementField::initialStateMask, ElementField::dosingModeMask,
                               ElementField::directionMask})
            EXPECT_EQ(after.mask(m) & ~(1u << i), before.mask(m) & ~(1u << i));
    }
}

}  // namespace

TEST(ElementClipboard, PasteBeforeAnyCopyWritesAClearedElement)
{
    const ElementClipboard clip;
    for (int kind = 0; kind < elementKindCount; ++kind) {
        ConfigImage img = busyImage();
        // Sets the target's flag beforehand, so the paste has to clear it and cannot pass by
        // finding it already off.
        img.setMask(ElementField::initialStateMask, 0xFFFFFFFFu);
        const ConfigImage before = img;
        // The last element of the kind, where an error in stride or bounds would reach into the
        // next field.
        const int i = rowCount(kind) - 1;
        clip.paste(img, kind, i);
        ConfigImage cleared;
        // Element 0 of a fresh image serves as the reference for any index, because the summary
        // describes settings and not the element's number.
        EXPECT_EQ(elementSummary(img, kind, i), elementSummary(cleared, kind, 0)) << kind;
        for (int r : registersOf(kind, i)) {
            // Registers 96 to 101 are the three masks. They still hold other outputs' bits after
            // the paste, so they cannot be expected to be zero.
            if (r < 96 || r > 101) {
                EXPECT_EQ(img.reg(r), 0) << "kind " << kind << " register " << r;
            }
        }
        expectOnlyElementChanged(before, img, kind, i);
    }
}

TEST(ElementClipboard, CutClearsAndPasteGivesTheElementBack)
{
    for (int kind = 0; kind < elementKindCount; ++kind) {
        for (int i : {0, rowCount(kind) - 1}) {
            ConfigImage img = busyImage();
            // In 0xAAAAAAAA the odd bits are set, so output 0 has its flag off and output 15 has
            // it on; cut and paste must restore both states.
            img.setMask(ElementField::dosingModeMask, 0xAAAAAAAAu);
            const ConfigImage before = img;
            ElementClipboard clip;
            clip.cut(img, kind, i);
            EXPECT_EQ(elementSummary(img, kind, i), elementSummary(ConfigImage{}, kind, 0))
                << "kind " << kind << " i " << i;
            expectOnlyElementChanged(before, img, kind, i);
            clip.paste(img, kind, i);
            // Comparing whole images proves the round trip is exact, including mask bits that the
            // summaries might not show.
            EXPECT_EQ(img, before) << "kind " << kind << " i " << i;
        }
    }
}

TEST(ElementClipboard, OutputMaskBitsMoveToTheTargetOnly)
{
    ConfigImage img;
    img.setThreshold1(2, 100.0f);
    img.setThreshold2(2, 12.5f);
    img.setCorrection(2, -0.5f);
    // 0x80000004 is bit 2 plus bit 31. Pasting onto index 6 adds 0x40 and gives 0x80000044: the
    // source keeps its flag and bit 31 stays.
    for (ElementField m : {ElementField::initialStateMask, ElementField::dosingModeMask,
                           ElementField::directionMask})
        img.setMask(m, 0x80000004u);  // output 3 and bit 31
    img.setOutputCommand(2, {91, 1});

    ElementClipboard clip;
    clip.copy(img, ekOutput, 2);
    clip.paste(img, ekOutput, 6);
    for (ElementField m : {ElementField::initialStateMask, ElementField::dosingModeMask,
                           ElementField::directionMask})
        EXPECT_EQ(img.mask(m), 0x80000044u);
    EXPECT_EQ(outputSummary(img, 6), outputSummary(img, 2));

    // A held flag that is off clears the target's bit and nothing else.
    ConfigImage other;
    for (ElementField m : {ElementField::initialStateMask, ElementField::dosingModeMask,
                           ElementField::directionMask})
        other.setMask(m, 0xFFFFFFFFu);
    ElementClipboard empty;
    // Index 15 is bit 0x8000, so clearing it alone turns 0xFFFFFFFF into 0xFFFF7FFF.
    empty.paste(other, ekOutput, 15);
    for (ElementField m : {ElementField::initialStateMask, ElementField::dosingModeMask,
                           ElementField::directionMask})
        EXPECT_EQ(other.mask(m), 0xFFFF7FFFu);
}

TEST(ElementClipboard, SlotsAreKeptPerKind)
{
    ConfigImage img;
    img.setThreshold1(0, 5.0f);
    img.setOutputCommand(0, {11, 1});
    // Gives timer 0 settings so that pasting the empty slot has something to wipe.
    img.setTimerTime(0, 2.0f);
    img.setTimerCommand(0, {22, 2});
    ElementClipboard clip;
    clip.copy(img, ekOutput, 0);

    // Outputs were copied; the timer slot is still empty.
    clip.paste(img, ekTimer, 0);
    EXPECT_EQ(timerSummary(img, 0), "Время=0; ---; ");

    // Timer 0 was just cleared, so the source for the next copy is set up afresh in timer 1.
    img.setTimerTime(1, 2.0f);
    img.setTimerCommand(1, {22, 2});
    img.setCounterValue(1, -7);
    img.setCounterCommand(1, {36, 8});
    img.setInputCommand(1, 5, {71, 24});
    clip.copy(img, ekTimer, 1);
    clip.copy(img, ekCounter, 1);
    clip.copy(img, ekInput, 1);

    // The same slot pastes onto any number of elements; the output slot is unchanged.
    for (int i : {3, 4, 15})
        clip.paste(img, ekTimer, i);
    for (int i : {0, 7})
        clip.paste(img, ekCounter, i);
    clip.paste(img, ekInput, 23);
    // Three copies of other kinds came after the output was copied; its slot must still hold 5.0
    // and {11, 1}.
    clip.paste(img, ekOutput, 9);
    for (int i : {3, 4, 15})
        EXPECT_EQ(timerSummary(img, i), "Время=2; Стоп Таймера (22) 2; ");
    for (int i : {0, 7})
        EXPECT_EQ(counterSummary(img, i), "Счетчик=-7; Уменьшить Счетчик (36) 8; ");
    EXPECT_EQ(inputSummary(img, 23), "---; ---; ---; ---; ---; Если Вход (71) 24; ");
    EXPECT_EQ(img.threshold1(9), 5.0f);
    EXPECT_EQ(img.outputCommand(9), (CommandSlot{11, 1}));
}

TEST(ElementClipboard, FloatsTravelAsBitPatterns)
{
    // A NaN with a payload, minus infinity, minus zero, the smallest denormal and a NaN with its
    // quiet bit clear. Comparing floats would miss a change here, as NaN is unequal to itself and
    // -0 equals 0, so the checks read raw bits.
    const uint32_t patterns[] = {0x7FC00001u, 0xFF800000u, 0x80000000u, 0x00000001u, 0x7FBFFFFFu};
    for (uint32_t bits : patterns) {
        ConfigImage img;
        img.setFloatBits(ElementField::threshold1, 0, bits);
        img.setFloatBits(ElementField::threshold2, 0, ~bits);
        // Flipping this bit toggles the quiet bit of a NaN, so 0x7FC00001 also travels as
        // 0x7F800001.
        img.setFloatBits(ElementField::correction, 0, bits ^ 0x00400000u);
        img.setFloatBits(ElementField::timerTime, 0, bits);
        ElementClipboard clip;
        clip.copy(img, ekOutput, 0);
        clip.copy(img, ekTimer, 0);
        clip.paste(img, ekOutput, 1);
        clip.paste(img, ekTimer, 1);
        EXPECT_EQ(img.floatBits(ElementField::threshold1, 1), bits);
        EXPECT_EQ(img.floatBits(ElementField::threshold2, 1), ~bits);
        EXPECT_EQ(img.floatBits(ElementField::correction, 1), bits ^ 0x00400000u);
        EXPECT_EQ(img.floatBits(ElementField::timerTime, 1), bits);
    }
}

TEST(ElementClipboard, CommandSlotsKeepUnknownCodesAndParameters)
{
    ConfigImage img;
    // Written as a raw register because the point is the stored word: the low byte 0x14 is code 20
    // and the high byte 0xFE stands for parameter 255. Copying must not normalise a slot it cannot
    // interpret.
    img.setReg(registerOfElement(ElementField::counterCommand, 0), 0xFE14);  // code 20, byte 254
    ElementClipboard clip;
    clip.copy(img, ekCounter, 0);
    clip.paste(img, ekCounter, 5);
    EXPECT_EQ(img.reg(registerOfElement(ElementField::counterCommand, 5)), 0xFE14);
}

#ifndef NDEBUG
TEST(ElementClipboard, NamesTravelWithTheElement)
{
    ConfigImage image;
    ElementNames names;
    image.setTimerTime(2, 1.5f);
    names.set(ekTimer, 2, {"Выдержка", "примечание"});
    // The target already has a name, so the paste must replace it rather than only fill an empty
    // one.
    names.setName(ekTimer, 9, "старое");
    ElementClipboard clipboard;
    clipboard.cut(image, names, ekTimer, 2);
    // Cut has to clear the name together with the registers, or the emptied timer would keep the
    // label of the moved one.
    EXPECT_TRUE(names.at(ekTimer, 2).empty());
    EXPECT_EQ(image.timerTime(2), 0.0f);
    clipboard.paste(image, names, ekTimer, 9);
    EXPECT_EQ(names.at(ekTimer, 9), (ElementName{"Выдержка", "примечание"}));
    EXPECT_EQ(image.timerTime(9), 1.5f);
    // Another kind's slot was never copied: it pastes an element without a name.
    names.setName(ekCounter, 0, "x");
    clipboard.paste(image, names, ekCounter, 0);
    EXPECT_EQ(names.name(ekCounter, 0), "");
}

TEST(ElementClipboardDeathTest, BadElementAsserts)
{
    ConfigImage img;
    ElementClipboard clip;
    // Counter 8 and input 24 are one past their last row, and kind 4 is one past the last kind.
    EXPECT_DEATH(clip.copy(img, ekCounter, 8), "outside");
    EXPECT_DEATH(clip.paste(img, 4, 0), "outside");
    EXPECT_DEATH(clip.cut(img, ekInput, 24), "outside");
}
#endif
