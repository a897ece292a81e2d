// Undo and redo of changes to the configuration image: each step keeps the image
// before and after it, so that undo and redo restore it bit for bit.
#pragma once

#include "model/config_image.h"
#include "model/element_names.h"

#include <cstddef>
#include <deque>

class ImageHistory {
public:
    explicit ImageHistory(std::size_t limit = 200) : limit_(limit) {}

    // One change from `before` to `after`; a change that changes nothing is not
    // kept. Drops what could be redone, and the oldest step beyond the limit.
    void record(const ConfigImage& before, const ConfigImage& after);
    // A change of the image, the names or both.
    void record(const ConfigImage& before, const ConfigImage& after, const ElementNames& namesBefore,
                const ElementNames& namesAfter);

    bool canUndo() const { return next_ > 0; }
    bool canRedo() const { return next_ < steps_.size(); }
    // Put the image back as it was before (undo) or after (redo) the step; false
    // when there is none.
    bool undo(ConfigImage& image);
    bool redo(ConfigImage& image);
    bool undo(ConfigImage& image, ElementNames& names);
    bool redo(ConfigImage& image, ElementNames& names);

    void clear();
    std::size_t size() const { return steps_.size(); }
    std::size_t limit() const { return limit_; }

private:
    struct Step {
        ConfigImage before;
        ConfigImage after;
        ElementNames namesBefore;
        ElementNames namesAfter;
    };
    std::deque<Step> steps_;
    std::size_t next_ = 0;  // steps before it are done
    std::size_t limit_;
};
