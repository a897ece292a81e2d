// The program check: what is certainly wrong (errors) or suspicious (notices) in a configuration,
// each finding with its element, command line and a sentence for the user.
#pragma once

#include <string>
#include <vector>

#include "model/config_image.h"
#include "model/element_names.h"

enum class FindingSeverity { error, notice };

enum class FindingRule {
    unknownCode,         // error: a stored code the catalogue does not know
    parameterRange,      // error: N above the command's largest
    nonFinite,           // error: a real value that is NaN or infinite
    denormal,            // notice: a subnormal real value
    unconfiguredTarget,  // notice: a command refers to an element with all fields zero
    maskHighBits,        // notice: bits above output 16 set in a mask
};

constexpr int findingMasksKind = -1;  // a finding about a mask as a whole

struct Finding {
    FindingSeverity severity = FindingSeverity::error;
    FindingRule rule = FindingRule::unknownCode;
    int kind = 0;           // ElementKind, or findingMasksKind
    int index = 0;          // the element, 0-based (for a mask: its entry in maskFields())
    int line = 0;           // the command line 1..6 (1 for the other kinds); 0 for a value
    std::string field;      // the field by its element-table name ("threshold1", "initialStateMask")
    std::string message;    // Russian
    bool operator==(const Finding&) const = default;
};

// "unknown-code", "parameter-range", "non-finite", "denormal", "unconfigured-target",
// "mask-high-bits".
const char* findingRuleName(FindingRule rule);
const char* findingSeverityName(FindingSeverity severity);  // "error", "notice"

// All findings in tab order (by element, then by field), then the masks. Names, when given,
// appear in the sentences.
std::vector<Finding> checkProgram(const ConfigImage& image, const ElementNames& names = {});

bool hasErrors(const std::vector<Finding>& findings);

// All fields of the element are zero and it holds no command.
bool isUnconfigured(const ConfigImage& image, int kind, int i);

// "Ошибка — таймер 5, строка 1: …" as the window and the passport list a finding.
std::string findingText(const Finding& finding, const ElementNames& names = {});
