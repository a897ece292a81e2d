// Undo and redo of image changes: bit-for-bit round trips, the limit, and what a
// new change after an undo drops.
#include "model/image_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An image that differs from a fresh one in a single register, as long as value is not zero.
ConfigImage withRegister(int reg, uint16_t value)
{
    ConfigImage image;
    image.setReg(reg, value);
    return image;
}

TEST(ImageHistory, RoundTripsAndLimits)
{
    struct Case {
        const char* name;
        // The number of steps the history holds; beyond it the oldest step is dropped when a new
        // one is recorded.
        std::size_t limit;
        int changes;
        int undoable;  // steps that can be undone afterwards
    };
    const Case cases[] = {
        {"fewer changes than the limit", 200, 150, 150},
        {"exactly the limit", 100, 100, 100},
        {"past the limit: the oldest go", 100, 130, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageHistory history(c.limit);
        // states[0] is the fresh image and states[k] the image after k changes, so there is one
        // more state than there are changes.
        std::vector<ConfigImage> states{ConfigImage()};
        ConfigImage image;
        for (int i = 0; i < c.changes; ++i) {
            const ConfigImage before = image;
            // Bit 15 keeps the first change from being a no-op: writing plain 0 into register 0
            // would change nothing, and such a change is not recorded.
            image.setReg(i % imageRegisterCount, static_cast<uint16_t>(0x8000 | i));
            history.record(before, image);
            states.push_back(image);
        }
        EXPECT_EQ(history.size(), static_cast<std::size_t>(c.undoable));
        for (int i = 0; i < c.undoable; ++i) {
            ASSERT_TRUE(history.undo(image));
            // The last entry is the current state, so the first undo must reach the one before it.
            // With 130 changes and a limit of 100, the hundredth undo gives states[131 - 2 - 99] =
            // states[30], the oldest one still reachable.
            ASSERT_EQ(image, states[states.size() - 2 - static_cast<std::size_t>(i)]) << "undo " << i;
        }
        EXPECT_FALSE(history.canUndo());
        // With nothing left, undo reports false and so does redo further down; the comparison with
        // the last state is made after the redo loop.
        EXPECT_FALSE(history.undo(image));
        for (int i = 0; i < c.undoable; ++i)
            ASSERT_TRUE(history.redo(image));
        EXPECT_EQ(image, states.back());
        EXPECT_FALSE(history.canRedo());
        EXPECT_FALSE(history.redo(image));
    }
}

TEST(ImageHistory, NoOpChangesAreNotKeptAndANewChangeDropsTheRedoSteps)
{
    ImageHistory history;
    const ConfigImage a = withRegister(3, 1), b = withRegister(3, 2), c = withRegister(4, 7);
    history.record(a, a);
    EXPECT_FALSE(history.canUndo());
    history.record(a, b);
    history.record(b, c);
    ConfigImage image = c;
    ASSERT_TRUE(history.undo(image));
    EXPECT_EQ(image, b);
    history.record(b, a);  // a different change after the undo
    EXPECT_FALSE(history.canRedo());
    // The step from a to b, recorded before the undo, survives; only the undone step to c was
    // dropped.
    ASSERT_TRUE(history.undo(image));
    EXPECT_EQ(image, b);
    ASSERT_TRUE(history.undo(image));
    EXPECT_EQ(image, a);
    // Both steps have been undone and wait for redo at this point, so clear() has something to
    // drop.
    history.clear();
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

TEST(ImageHistory, NameChangesAreStepsOfTheirOwn)
{
    // A step is kept when the image or the names differ, and undo restores both as one pair.
    ImageHistory history;
    const ConfigImage a = withRegister(3, 1), b = withRegister(3, 2);
    ElementNames unnamed;
    ElementNames named;
    named.setName(ekTimer, 4, "Выдержка");
    history.record(a, b, unnamed, unnamed);  // an edit
    history.record(b, b, unnamed, named);    // a name
    history.record(b, b, named, named);      // nothing: not kept
    ConfigImage image = b;
    ElementNames names = named;
    ASSERT_TRUE(history.undo(image, names));
    // The latest step changed only the name, so this undo must leave the registers alone.
    EXPECT_EQ(image, b);
    EXPECT_EQ(names, unnamed);
    ASSERT_TRUE(history.undo(image, names));
    EXPECT_EQ(image, a);
    // Two undos emptied the history, which confirms that the third record was not kept.
    EXPECT_FALSE(history.canUndo());
    ASSERT_TRUE(history.redo(image, names));
    ASSERT_TRUE(history.redo(image, names));
    EXPECT_EQ(names, named);
    EXPECT_EQ(image, b);
}

}  // namespace
