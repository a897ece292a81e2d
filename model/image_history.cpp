/*
 * Keeps a queue of steps with a cursor, next_: steps before it can be undone, those from it on can
 * be redone. Each step stores both complete states, so undo and redo simply assign one of them.
 */
#include "model/image_history.h"

void ImageHistory::record(const ConfigImage& before, const ConfigImage& after)
{
    // Such a step holds empty names on both sides; changes that involve names need the other
    // overload.
    record(before, after, {}, {});
}

void ImageHistory::record(const ConfigImage& before, const ConfigImage& after, const ElementNames& namesBefore,
                          const ElementNames& namesAfter)
{
    if (before == after && namesBefore == namesAfter)
        return;
    // With 5 steps and next_ at 3, steps 3 and 4 go before the new one is added.
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(next_), steps_.end());
    steps_.push_back({before, after, namesBefore, namesAfter});
    while (steps_.size() > limit_ && !steps_.empty())
        steps_.pop_front();
    next_ = steps_.size();
}

bool ImageHistory::undo(ConfigImage& image)
{
    ElementNames names;
    return undo(image, names);
}

bool ImageHistory::redo(ConfigImage& image)
{
    ElementNames names;
    return redo(image, names);
}

bool ImageHistory::undo(ConfigImage& image, ElementNames& names)
{
    if (!canUndo())
        return false;
    // Undo moves the cursor first and redo afterwards, so an undo followed by a redo uses the same
    // step.
    const Step& step = steps_[--next_];
    image = step.before;
    names = step.namesBefore;
    return true;
}

bool ImageHistory::redo(ConfigImage& image, ElementNames& names)
{
    if (!canRedo())
        return false;
    const Step& step = steps_[next_++];
    image = step.after;
    names = step.namesAfter;
    return true;
}

void ImageHistory::clear()
{
    steps_.clear();
    next_ = 0;
}
