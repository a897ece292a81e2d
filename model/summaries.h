// One-line texts of the elements, as the main window's list shows them.
#pragma once

#include <string>

#include "model/config_image.h"

// List name of the slot's command, plus N when the command takes a parameter.
// A code the catalogue does not know shows as "---".
std::string commandText(CommandSlot slot);

// General format with 7 significant digits, "." as decimal separator always,
// "INF" / "NAN", exponent form outside -3 <= E <= 7.
std::string formatReal(float x);

// Summaries of element i; an index outside the kind's rowCount asserts in debug
// builds and gives an empty text otherwise.
std::string inputSummary(const ConfigImage& image, int i);
std::string outputSummary(const ConfigImage& image, int i);
std::string timerSummary(const ConfigImage& image, int i);
std::string counterSummary(const ConfigImage& image, int i);

// Summary of element i of an ElementKind; empty for any other kind value.
std::string elementSummary(const ConfigImage& image, int kind, int i);
