/*
 * Finds where two images differ, field by field, so that each difference can be named to the user.
 * compareImages walks the elements of each kind first and then the bits of the masks that belong
 * to no element; fieldList joins the field names of one such difference.
 */
#include "model/image_compare.h"

#include "model/element_fields.h"

std::string spareMaskBits()
{
    return std::to_string(rowCount(ekOutput)) + "-31";
}

std::vector<ElementDifference> compareImages(const ConfigImage& a, const ConfigImage& b)
{
    std::vector<ElementDifference> differences;
    if (a == b)
        return differences;
    for (int kind = 0; kind < elementKindCount; ++kind) {
        for (int i = 0; i < rowCount(kind); ++i) {
            ElementDifference difference{kind, i, {}};
            for (const ElementFieldRef& field : elementFields(kind, i))
                if (!sameField(a, b, field))
                    difference.fields.push_back(field.name);
            if (!difference.fields.empty())
                differences.push_back(std::move(difference));
        }
    }
    const std::vector<MaskRef>& masks = maskFields();
    for (std::size_t m = 0; m < masks.size(); ++m) {
        // XOR leaves the differing bits, and ~elementBits(ekOutput), 0xFFFF0000 for 16 outputs,
        // drops those that belong to an output: 0x00010001 against 0 counts here for bit 16 only.
        if ((a.mask(masks[m].field) ^ b.mask(masks[m].field)) & ~elementBits(ekOutput))
            differences.push_back({masksKind, static_cast<int>(m), {std::string(masks[m].name) + " bits " + spareMaskBits()}});
    }
    return differences;
}

std::string fieldList(const ElementDifference& difference)
{
    std::string text;
    for (const std::string& field : difference.fields)
        text += (text.empty() ? "" : ", ") + field;
    return text;
}
