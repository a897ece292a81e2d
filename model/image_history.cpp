#include "model/image_history.h"

void ImageHistory::record(const ConfigImage& before, const ConfigImage& after)
{
    if (before == after)
        return;
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(next_), steps_.end());
    steps_.push_back({before, after});
    while (steps_.size() > limit_ && !steps_.empty())
        steps_.pop_front();
    next_ = steps_.size();
}

bool ImageHistory::undo(ConfigImage& image)
{
    if (!canUndo())
        return false;
    image = steps_[--next_].before;
    return true;
}

bool ImageHistory::redo(ConfigImage& image)
{
    if (!canRedo())
        return false;
    image = steps_[next_++].after;
    return true;
}

void ImageHistory::clear()
{
    steps_.clear();
    next_ = 0;
}
