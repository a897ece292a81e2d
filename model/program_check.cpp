/*
 * Examines a configuration without changing it and collects findings in a fixed order.
 * checkProgram visits each element by kind, calling checkReals for its stored floats and then
 * checkCommands for its command slots, and looks at the masks last. Both helpers append to one
 * shared list. A Finding starts as an error, so only the notices set a severity. The message is
 * composed when the problem is found, while findingText adds the severity and the place when it is
 * shown; both take names, and the same ones should be given to each.
 */
#include "model/program_check.h"

#include <cmath>
#include <cstring>

#include "model/command_catalogue.h"
#include "model/cross_reference.h"
#include "model/element_fields.h"
#include "model/hex_text.h"
#include "model/summaries.h"

namespace {

// The words the summaries use for the real fields and the masks.
std::string fieldWord(const std::string& field)
{
    if (field == "threshold1")
        return "Порог1";
    if (field == "threshold2")
        return "Порог2";
    if (field == "correction")
        return "Корр.";
    if (field == "time")
        return "Время";
    if (field == "initialStateMask")
        return "Нач.сост.";
    if (field == "dosingModeMask")
        return "Режим";
    if (field == "directionMask")
        return "Напр.";
    // A field without a word of its own keeps its table name, so a new real field still yields a
    // readable message.
    return field;
}

// Commands that act on the physical line of an input or output (its level, or a condition on it):
// they make sense for an element whose program is empty.
bool actsOnPhysicalLine(int code)
{
    // checkCommands leaves these codes out of its unconfigured-target notice.
    return code == 16 || code == 17 || code == 18 || (code >= 71 && code <= 74);
}

std::string quoted(const std::string& text)
{
    return "«" + text + "»";
}

std::string trimmedName(int index)
{
    // Trailing blanks of the catalogue's list name would otherwise stand before the closing quote
    // mark in a message.
    std::string name = entryAt(index).listName;
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

void checkCommands(const ConfigImage& image, const ElementNames& names, int kind, int i,
                   std::vector<Finding>& findings)
{
    // Command lines count from 1, as in Finding::line, where 0 means that the finding concerns a
    // value.
    for (int line = 1; line <= commandLinesOf(kind); ++line) {
        const CommandSlot slot = referenceSlot(image, kind, i, line);
        // An empty slot is no finding, and it has to leave before the index test below, which
        // takes index 0 as a code the catalogue does not know.
        if (slot.code == 0)
            continue;
        const int index = indexOfCode(slot.code);
        Finding finding;
        finding.kind = kind;
        finding.index = i;
        finding.line = line;
        // Only an input has several command lines, so its field name carries the number, "line3"
        // for the third; the other kinds have the single field "command".
        finding.field = kind == ekInput ? "line" + std::to_string(line) : "command";
        if (index == 0) {
            finding.rule = FindingRule::unknownCode;
            finding.message = "Код команды " + std::to_string(slot.code) +
                              " неизвестен: строка показывается как «---», и правка элемента заменит её на «---».";
            findings.push_back(finding);
            continue;
        }
        const CommandEntry& entry = entryAt(index);
        // A parameter out of range ends the checks of this slot, because the step below uses it as
        // an element number. The largest value also picks the sentence: with a maximum of 16, N=20
        // is reported as too large, while with a maximum of 1 or less the command is said to have
        // no parameter.
        if (slot.parameter > entry.maxParameter) {
            finding.rule = FindingRule::parameterRange;
            finding.message = entry.maxParameter > 1
                                  ? "Параметр N=" + std::to_string(slot.parameter) + " команды " +
                                        quoted(trimmedName(index)) + " больше допустимого " +
                                        std::to_string(entry.maxParameter) + "."
                                  : "Команда " + quoted(trimmedName(index)) +
                                        " не имеет параметра, а хранит N=" + std::to_string(slot.parameter) + ".";
            findings.push_back(finding);
            continue;
        }
        const int target = elementKindOf(entry.selects);
        // N counts elements from 1 and the index from 0, so N=5 looks at element 4. N=0 gives -1,
        // which isUnconfigured answers with false, so no notice arises. The target kind is
        // negative when the command selects no element, and that test must come first.
        if (target >= 0 && !actsOnPhysicalLine(slot.code) && isUnconfigured(image, target, slot.parameter - 1)) {
            finding.severity = FindingSeverity::notice;
            finding.rule = FindingRule::unconfiguredTarget;
            finding.message = "Команда " + quoted(commandText(slot)) + " ссылается на " +
                              elementLabel(names, target, slot.parameter - 1) + ", который не настроен.";
            findings.push_back(finding);
        }
    }
}

void checkReals(const ConfigImage& image, int kind, int i, std::vector<Finding>& findings)
{
    for (const ElementFieldRef& field : elementFields(kind, i)) {
        if (field.type != FieldType::real)
            continue;
        const uint32_t bits = fieldValue(image, field);
        float value = 0;
        // Copies the bit pattern unchanged into a float; a plain conversion would turn 0x3FC00000
        // into about 1.07 billion instead of 1.5.
        std::memcpy(&value, &bits, sizeof value);
        Finding finding;
        finding.kind = kind;
        finding.index = i;
        finding.field = field.name;
        // The raw pattern goes into the message beside the formatted value, since different NaN
        // patterns can look alike as text.
        if (!std::isfinite(value)) {
            finding.rule = FindingRule::nonFinite;
            finding.message = "Значение " + quoted(fieldWord(field.name)) + " не является числом (" +
                              formatReal(value) + ", 0x" + hex8(bits) + ").";
        } else if (std::fpclassify(value) == FP_SUBNORMAL) {
            // Only a notice: a subnormal such as 0x00000001 is still a valid number, though so
            // close to zero that it is hardly a setting. Zero itself is not subnormal and passes.
            finding.severity = FindingSeverity::notice;
            finding.rule = FindingRule::denormal;
            finding.message = "Значение " + quoted(fieldWord(field.name)) + " денормализовано (" +
                              formatReal(value) + ", 0x" + hex8(bits) + "): вероятно, испорчено.";
        } else {
            continue;
        }
        findings.push_back(finding);
    }
}

}  // namespace

const char* findingRuleName(FindingRule rule)
{
    switch (rule) {
    case FindingRule::unknownCode: return "unknown-code";
    case FindingRule::parameterRange: return "parameter-range";
    case FindingRule::nonFinite: return "non-finite";
    case FindingRule::denormal: return "denormal";
    case FindingRule::unconfiguredTarget: return "unconfigured-target";
    case FindingRule::maskHighBits: return "mask-high-bits";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new rule lacks its name.
    return "";
}

const char* findingSeverityName(FindingSeverity severity)
{
    return severity == FindingSeverity::error ? "error" : "notice";
}

bool isUnconfigured(const ConfigImage& image, int kind, int i)
{
    // An element outside the program counts as not unconfigured, so a reference to it raises no
    // notice.
    if (i < 0 || i >= rowCount(kind))
        return false;
    for (const ElementFieldRef& field : elementFields(kind, i))
        if (fieldValue(image, field) != 0)
            return false;
    return true;
}

std::vector<Finding> checkProgram(const ConfigImage& image, const ElementNames& names)
{
    std::vector<Finding> findings;
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i) {
            // Values come before commands within one element, and this order is the one the user
            // sees.
            checkReals(image, kind, i, findings);
            checkCommands(image, names, kind, i, findings);
        }
    const std::vector<MaskRef>& masks = maskFields();
    for (std::size_t m = 0; m < masks.size(); ++m) {
        // Keeps only the bits above the last output: with 16 outputs, 0x00030001 leaves
        // 0x00030000, and the message shows that remainder, not the whole mask.
        const uint32_t high = image.mask(masks[m].field) & ~elementBits(ekOutput);
        if (high == 0)
            continue;
        Finding finding;
        finding.severity = FindingSeverity::notice;
        finding.rule = FindingRule::maskHighBits;
        finding.kind = findingMasksKind;
        // The position in maskFields(), not an element number; findingText therefore tests the
        // kind before it asks for an element's label.
        finding.index = static_cast<int>(m);
        finding.field = masks[m].name;
        finding.message = "В маске " + quoted(fieldWord(masks[m].name)) +
                          " установлены биты выше выхода " + std::to_string(rowCount(ekOutput)) + " (0x" + hex8(high) + "): таких выходов нет.";
        findings.push_back(finding);
    }
    return findings;
}

bool hasErrors(const std::vector<Finding>& findings)
{
    for (const Finding& finding : findings)
        if (finding.severity == FindingSeverity::error)
            return true;
    return false;
}

std::string findingText(const Finding& finding, const ElementNames& names)
{
    std::string text = finding.severity == FindingSeverity::error ? "Ошибка — " : "Замечание — ";
    if (finding.kind == findingMasksKind) {
        text += "маски";
    } else {
        text += elementLabel(names, finding.kind, finding.index);
        if (finding.line > 0 && finding.kind == ekInput)
            text += ", строка " + std::to_string(finding.line);
    }
    return text + ": " + finding.message;
}
