#include "model/element_clipboard.h"

#include <cassert>

namespace {

bool validElement(int kind, int i)
{
    const bool ok = i >= 0 && i < rowCount(kind);
    assert(ok && "element outside its kind");
    return ok;
}

uint16_t slotAt(const ConfigImage& image, ElementField field, int i)
{
    return image.reg(registerOfElement(field, i));
}

void setSlotAt(ConfigImage& image, ElementField field, int i, uint16_t value)
{
    image.setReg(registerOfElement(field, i), value);
}

}  // namespace

void ElementClipboard::copy(const ConfigImage& image, int kind, int i)
{
    if (!validElement(kind, i))
        return;
    switch (kind) {
    case ekInput:
        for (int line = 0; line < 6; ++line)
            input_.commands[line] = image.reg(registerOfElement(ElementField::inputCommands, i) + line);
        break;
    case ekOutput:
        output_.threshold1 = image.floatBits(ElementField::threshold1, i);
        output_.threshold2 = image.floatBits(ElementField::threshold2, i);
        output_.correction = image.floatBits(ElementField::correction, i);
        output_.initialState = image.maskBit(ElementField::initialStateMask, i);
        output_.dosingMode = image.maskBit(ElementField::dosingModeMask, i);
        output_.direction = image.maskBit(ElementField::directionMask, i);
        output_.command = slotAt(image, ElementField::outputCommand, i);
        break;
    case ekTimer:
        timer_.time = image.floatBits(ElementField::timerTime, i);
        timer_.command = slotAt(image, ElementField::timerCommand, i);
        break;
    case ekCounter:
        counter_.value = image.counterValue(i);
        counter_.command = slotAt(image, ElementField::counterCommand, i);
        break;
    }
}

void ElementClipboard::cut(ConfigImage& image, int kind, int i)
{
    if (!validElement(kind, i))
        return;
    copy(image, kind, i);
    // Writing an empty slot clears the element.
    ElementClipboard().paste(image, kind, i);
}

void ElementClipboard::paste(ConfigImage& image, int kind, int i) const
{
    if (!validElement(kind, i))
        return;
    switch (kind) {
    case ekInput:
        for (int line = 0; line < 6; ++line)
            image.setReg(registerOfElement(ElementField::inputCommands, i) + line, input_.commands[line]);
        break;
    case ekOutput:
        image.setFloatBits(ElementField::threshold1, i, output_.threshold1);
        image.setFloatBits(ElementField::threshold2, i, output_.threshold2);
        image.setFloatBits(ElementField::correction, i, output_.correction);
        image.setMaskBit(ElementField::initialStateMask, i, output_.initialState);
        image.setMaskBit(ElementField::dosingModeMask, i, output_.dosingMode);
        image.setMaskBit(ElementField::directionMask, i, output_.direction);
        setSlotAt(image, ElementField::outputCommand, i, output_.command);
        break;
    case ekTimer:
        image.setFloatBits(ElementField::timerTime, i, timer_.time);
        setSlotAt(image, ElementField::timerCommand, i, timer_.command);
        break;
    case ekCounter:
        image.setCounterValue(i, counter_.value);
        setSlotAt(image, ElementField::counterCommand, i, counter_.command);
        break;
    }
}
