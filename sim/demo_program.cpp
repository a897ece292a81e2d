#include "sim/demo_program.h"

#include "model/command_catalogue.h"

void fillDemoProgram(ConfigImage& image)
{
    image.clearImage();

    // Input 1 starts dosing on output 1 and its watchdog timer; input 2 resets everything.
    image.setInputCommand(0, 0, {11, 1});
    image.setInputCommand(0, 1, {21, 1});
    image.setInputCommand(1, 0, {resetAllCode, 1});
    // Input 3 runs output 2 only while input 4 is closed.
    image.setInputCommand(2, 0, {71, 4});
    image.setInputCommand(2, 1, {11, 2});

    // Output 1 loads component A, then starts timer 2.
    image.setThreshold1(0, 100.0f);
    image.setThreshold2(0, 98.5f);
    image.setCorrection(0, -0.5f);
    image.setOutputCommand(0, {21, 2});
    // Output 2 unloads relative to the current weight and counts the batch.
    image.setThreshold1(1, 50.0f);
    image.setThreshold2(1, 49.2f);
    image.setCorrection(1, 0.2f);
    image.setMaskBit(ElementField::dosingModeMask, 1, true);
    image.setMaskBit(ElementField::directionMask, 1, true);
    image.setOutputCommand(1, {36, 1});

    image.setTimerTime(0, 30.0f);
    image.setTimerCommand(0, {55, 3});
    image.setTimerTime(1, 2.5f);
    image.setTimerCommand(1, {11, 2});

    image.setCounterValue(0, 25);
    image.setCounterCommand(0, {resetAllCode, 1});
}
