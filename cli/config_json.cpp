/*
 * Converts a configuration image to JSON and CSV, and JSON back into an image. The JSON export
 * states the same bits several ways: decoded element fields, masks, raw registers and a
 * fingerprint. On import an Importer takes the registers first as a base, then sends each decoded
 * field through assign(), which refuses a value that differs from the base or from another field
 * that set the same bits. Import from text first scans it for repeated keys and negative zeros,
 * which Qt's reader loses. The caller's image is written only after the whole document has been
 * accepted.
 */
#include "cli/config_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <array>
#include <bit>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include "cli/cli_common.h"
#include "model/element_fields.h"
#include "model/command_catalogue.h"
#include "model/fingerprint.h"
#include "model/summaries.h"

namespace {

const char* const formatName = "vintaro-config";
constexpr int formatVersion = 1;
// Indexed by element kind, so the order must match the ek constants. These are the array keys in
// the document, and they also begin the paths compared with JsonTextScan's.
const char* const kindArrayNames[elementKindCount] = {"inputs", "outputs", "timers", "counters"};

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string trimmedName(const char* name)
{
    std::string text(name);
    // The empty test comes first because back() must not be called on an empty string, as happens
    // when the name is all blanks.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string commandDisplay(CommandSlot slot)
{
    return trimmedName(commandText(slot).c_str());
}

// A 32-bit value lies in two registers, low word first: 0x0000 at reg and 0x3F80 at reg + 1 give
// 0x3F800000, which is 1.0f. readReal() and readMasks() split values in the same order.
uint32_t pairBits(const ConfigImage& image, int reg)
{
    return static_cast<uint32_t>(image.reg(reg)) | (static_cast<uint32_t>(image.reg(reg + 1)) << 16);
}

QJsonValue realValue(float value)
{
    const std::string text = exactRealText(value);
    // JSON has no number for NaN or infinity, so these go out as text. readReal() accepts the
    // spellings "NaN", "-NaN", "Infinity" and "-Infinity".
    if (!std::isfinite(value))
        return qs(text);
    // JSON readers (Qt's among them) take the number -0 for 0: the sign
    // survives only as text, as with "NaN" and "Infinity".
    if (value == 0 && std::signbit(value))
        return qs("-0");
    // The number is parsed from the text, not widened from the float, so the JSON shows the
    // decimal digits of exactRealText. Widening 0.1f directly would give 0.10000000149011612.
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

// "bits" is the exact form and "value" the readable one. A NaN's payload survives only in "bits";
// on import the two must agree.
QJsonObject realJson(uint32_t bits)
{
    QJsonObject object;
    object["bits"] = qs(hex8(bits));
    object["value"] = realValue(std::bit_cast<float>(bits));
    return object;
}

QJsonObject commandJson(CommandSlot slot)
{
    QJsonObject object;
    object["code"] = slot.code;
    object["N"] = slot.parameter;
    object["name"] = qs(trimmedName(entryAt(indexOfCode(slot.code)).listName));
    return object;
}

// The wording depends on the field name: any flag other than the two named here gets "unloading"
// or "loading". readFlag() compares its input with these same texts, so changing one changes what
// import accepts.
const char* flagText(const ElementFieldRef& field, bool on)
{
    if (field.name == "initialState")
        return on ? "active" : "passive";
    if (field.name == "dosingMode")
        return on ? "relative" : "absolute";
    return on ? "unloading" : "loading";
}

QJsonObject elementJson(const ConfigImage& image, const ElementNames& names, int kind, int i)
{
    QJsonObject object;
    // Numbers are 1-based in the document and 0-based in the code; readElement() subtracts the one
    // again.
    object["number"] = i + 1;
    const ElementName& name = names.at(kind, i);
    if (!name.name.empty())
        object["name"] = qs(name.name);
    if (!name.note.empty())
        object["note"] = qs(name.note);
    object["summary"] = qs(elementSummary(image, kind, i));
    QJsonArray commands;
    for (const ElementFieldRef& field : elementFields(kind, i)) {
        const QString key = qs(field.name);
        switch (field.type) {
        case FieldType::real:
            object[key] = realJson(pairBits(image, field.reg));
            break;
        case FieldType::flag:
            object[key] = flagText(field, image.reg(field.reg) & field.bit);
            break;
        case FieldType::counter:
            // The cast makes the register signed: 0xFFFF is exported as -1.
            object[key] = static_cast<int16_t>(image.reg(field.reg));
            break;
        case FieldType::command: {
            QJsonObject command = commandJson(CommandSlot::fromRegister(image.reg(field.reg)));
            // An input's commands go into one "commands" array, with "line" counted from 1 in the
            // order of elementFields(). Other kinds store a command under its field name.
            // readElement() mirrors both layouts.
            if (kind == ekInput) {
                command["line"] = static_cast<int>(commands.size()) + 1;
                commands.append(command);
            } else {
                object[key] = command;
            }
            break;
        }
        }
    }
    if (kind == ekInput)
        object["commands"] = commands;
    return object;
}

// ---- import ----

// Builds the image from the document, checking every decoded field against the registers and
// against the other fields that set the same bits.
class Importer {
public:
    // Holds the first failure only; fail() leaves an earlier message in place.
    std::string error;
    // Where the text had a negative zero ("/outputs/1/threshold1/value"): Qt's
    // reader gives 0 for every one of them.
    std::set<std::string> negativeZeros;

    bool run(const QJsonObject& root);
    // Complete only after run() has returned true; after a failure it holds whatever was assigned
    // up to that point.
    const std::array<uint16_t, imageRegisterCount>& result() const { return candidate_; }
    const ElementNames& elementNames() const { return elementNames_; }

private:
    // Returns false so that a caller can report and leave in one statement. The first message
    // wins, as it is the one closest to the cause.
    bool fail(const std::string& message)
    {
        if (error.empty())
            error = message;
        return false;
    }
    bool assign(int reg, uint16_t mask, uint16_t value, const std::string& what);
    bool readRegisters(const QJsonValue& value);
    bool readMasks(const QJsonValue& value);
    bool readKind(int kind, const QJsonValue& value);
    bool readElement(int kind, int position, const QJsonValue& value);
    bool readReal(const QJsonValue& value, int reg, const std::string& what, const std::string& path);
    bool readCommand(const QJsonValue& value, int reg, const std::string& what);
    bool readFlag(const QJsonValue& value, const ElementFieldRef& field, const std::string& what);
    bool readInt(const QJsonValue& value, long long low, long long high, const std::string& what,
                 long long& result);
    bool readHex(const QJsonValue& value, int maxDigits, const std::string& what, uint32_t& result);

    // Tells an absent "registers" from one that holds zeros; without it assign() would compare
    // every field with the zeros in base_.
    bool haveRegisters_ = false;
    // The words of "registers" as read, never changed by the decoded fields.
    std::array<uint16_t, imageRegisterCount> base_{};
    // The image being built. It starts at zero, or as a copy of base_, so bits that no field sets
    // keep that starting value.
    std::array<uint16_t, imageRegisterCount> candidate_{};
    // Bits set by decoded fields through assign(). Those that came only from "registers" are not
    // marked, so a clash always has a named field to blame.
    std::array<uint16_t, imageRegisterCount> assigned_{};
    // An entry means something only where the same bit is set in assigned_; elsewhere it is just
    // the initial 0.
    std::array<std::array<int, 16>, imageRegisterCount> owner_{};  // per bit: index into names_
    std::vector<std::string> names_;
    ElementNames elementNames_;
};

// All decoded fields reach the image through here. Only the bits in mask are touched, so two
// fields can share a register: a command's code uses 0x00FF and its N uses 0xFF00.
bool Importer::assign(int reg, uint16_t mask, uint16_t value, const std::string& what)
{
    value &= mask;
    // A bit clashes when it lies in this mask, was set before and now differs. With 0x0003 already
    // assigned, setting mask 0x0001 to 0 gives (3 ^ 0) & 1 & 3 = 1, so bit 0 clashes and its owner
    // is named. Setting the same value again is allowed.
    const uint16_t clash = static_cast<uint16_t>((candidate_[reg] ^ value) & mask & assigned_[reg]);
    if (clash)
        return fail(what + " contradicts " + names_[static_cast<std::size_t>(owner_[reg][std::countr_zero(clash)])]);
    // Tested after the clash, so that when both apply the message names the other field instead of
    // the raw register.
    if (haveRegisters_ && ((base_[reg] ^ value) & mask))
        return fail(what + " disagrees with \"registers\" (register " + std::to_string(reg) + " holds " +
                    hex4(base_[reg]) + ")");
    candidate_[reg] = static_cast<uint16_t>((candidate_[reg] & ~mask) | value);
    assigned_[reg] |= mask;
    // The name must be pushed before the loop, which stores its index as size() - 1. A bit set
    // twice with equal values is then owned by the later field.
    names_.push_back(what);
    for (int bit = 0; bit < 16; ++bit)
        if (mask & (1u << bit))
            owner_[reg][bit] = static_cast<int>(names_.size()) - 1;
    return true;
}

bool Importer::readInt(const QJsonValue& value, long long low, long long high, const std::string& what,
                       long long& result)
{
    // Anything that is not a number becomes NaN, and the negated range test below rejects NaN,
    // since each comparison with it is false. Only a whole number already in range reaches the
    // cast: 3.0 passes, 3.5 does not.
    const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || !(number >= static_cast<double>(low) && number <= static_cast<double>(high)) ||
        std::floor(number) != number)
        return fail(what + " must be a whole number from " + std::to_string(low) + " to " +
                    std::to_string(high));
    result = static_cast<long long>(number);
    return true;
}

// The whole text must be digits, without a prefix: for "0x10" parsing stops at the x and the text
// is refused. The digit limit also bounds the value: 4 digits fit one register, 8 fit a pair.
bool Importer::readHex(const QJsonValue& value, int maxDigits, const std::string& what, uint32_t& result)
{
    const std::string text = value.toString().toStdString();
    uint32_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, 16);
    if (!value.isString() || text.empty() || static_cast<int>(text.size()) > maxDigits ||
        ec != std::errc() || ptr != text.data() + text.size())
        return fail(what + " must be a text of 1 to " + std::to_string(maxDigits) + " hexadecimal digits");
    result = parsed;
    return true;
}

bool Importer::readRegisters(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != imageRegisterCount)
        return fail("\"registers\" must be an array of " + std::to_string(imageRegisterCount) + " values");
    // An entry may be hexadecimal text or a plain number, and the two read differently: "0010" is
    // 16, while 10 is ten.
    for (int r = 0; r < imageRegisterCount; ++r) {
        const std::string what = "registers[" + std::to_string(r) + "]";
        if (array[r].isString()) {
            uint32_t word = 0;
            if (!readHex(array[r], 4, what, word))
                return false;
            base_[r] = static_cast<uint16_t>(word);
        } else {
            long long word = 0;
            if (!readInt(array[r], 0, 0xFFFF, what, word))
                return false;
            base_[r] = static_cast<uint16_t>(word);
        }
    }
    haveRegisters_ = true;
    // This overwrites the whole candidate, so it has to run before any field is assigned; run()
    // sees to that.
    candidate_ = base_;
    return true;
}

bool Importer::readMasks(const QJsonValue& value)
{
    // Masks that are left out are not an error: their bits stay as "registers" or the element
    // fields give them. An unknown key is refused, so that a misspelt name is not silently
    // ignored.
    if (!value.isObject())
        return fail("\"masks\" must be an object");
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        const MaskRef* found = nullptr;
        for (const MaskRef& mask : maskFields())
            if (key == mask.name)
                found = &mask;
        if (!found)
            return fail("masks: unknown key \"" + key + "\"");
        const std::string what = "masks." + key;
        uint32_t bits = 0;
        if (it.value().isString()) {
            if (!readHex(it.value(), 8, what, bits))
                return false;
        } else {
            long long number = 0;
            if (!readInt(it.value(), 0, 0xFFFFFFFFLL, what, number))
                return false;
            bits = static_cast<uint32_t>(number);
        }
        // Low word first: "00010002" puts 0x0002 into reg and 0x0001 into reg + 1. Both words are
        // assigned in full, so an element field covering one of these bits must agree.
        if (!assign(found->reg, 0xFFFF, static_cast<uint16_t>(bits & 0xFFFF), what) ||
            !assign(found->reg + 1, 0xFFFF, static_cast<uint16_t>(bits >> 16), what))
            return false;
    }
    return true;
}

// Accepts a bare number, one of the special texts, or an object with "value", "bits" or both. The
// path is the value's place in the document, needed only to look up a negative zero.
bool Importer::readReal(const QJsonValue& value, int reg, const std::string& what, const std::string& path)
{
    QJsonValue number = value;
    QJsonValue bitsText(QJsonValue::Undefined);  // a bare number has no bits
    std::string valuePath = path;
    if (value.isObject()) {
        // In the object form the number lies one level deeper, and JsonTextScan recorded it under
        // that longer path.
        valuePath += "/value";
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key() != "value" && it.key() != "bits")
                return fail(what + ": unknown key \"" + it.key().toStdString() + "\"");
        number = object.value("value");
        bitsText = object.value("bits");
    }
    // The value as a float, when given.
    bool haveValue = false;
    float fromValue = 0;
    if (number.isDouble()) {
        const double d = number.toDouble();
        fromValue = static_cast<float>(d);
        // A double beyond the float range turns infinite when narrowed, 1e39 for example. It is
        // refused here; a wanted infinity has to be written as text.
        if (!std::isfinite(fromValue)) {
            char text[32];
            std::snprintf(text, sizeof text, "%.9g", d);
            return fail(what + ": " + text + " is outside the single-precision range");
        }
        // Restores the sign that Qt's reader dropped. The test on d keeps the lookup to values
        // that were read as zero.
        if (d == 0 && negativeZeros.count(valuePath))
            fromValue = -0.0f;
        haveValue = true;
    } else if (number.isString()) {
        const std::string text = number.toString().toStdString();
        if (text == "NaN")
            fromValue = std::bit_cast<float>(0x7FC00000u);
        else if (text == "-NaN")
            fromValue = std::bit_cast<float>(0xFFC00000u);
        else if (text == "Infinity")
            fromValue = std::numeric_limits<float>::infinity();
        else if (text == "-Infinity")
            fromValue = -std::numeric_limits<float>::infinity();
        else if (text == "-0")
            fromValue = -0.0f;
        else
            return fail(what + ": value must be a number, \"NaN\", \"-NaN\", \"Infinity\", \"-Infinity\" or \"-0\"");
        haveValue = true;
    } else if (!number.isUndefined()) {
        return fail(what + ": value must be a number, \"NaN\", \"-NaN\", \"Infinity\", \"-Infinity\" or \"-0\"");
    }

    uint32_t bits = 0;
    // When both are given, "bits" is what gets stored and "value" only has to agree with it. This
    // keeps a NaN's payload: "NaN" with bits 7FC00001 passes and stores 7FC00001, while "NaN"
    // alone stores 7FC00000.
    if (!bitsText.isUndefined()) {
        if (!readHex(bitsText, 8, what + ".bits", bits))
            return false;
        if (haveValue) {
            const float fromBits = std::bit_cast<float>(bits);
            // The sign counts for zeros and NaNs as well.
            const bool agree = std::signbit(fromValue) == std::signbit(fromBits) &&
                               (std::isnan(fromBits) ? std::isnan(fromValue) : fromBits == fromValue);
            if (!agree)
                return fail(what + ": value " + exactRealText(fromValue) + " does not match bits " + hex8(bits));
        }
    } else if (haveValue) {
        bits = std::bit_cast<uint32_t>(fromValue);
    } else {
        return fail(what + " needs \"value\" or \"bits\"");
    }
    return assign(reg, 0xFFFF, static_cast<uint16_t>(bits & 0xFFFF), what) &&
           assign(reg + 1, 0xFFFF, static_cast<uint16_t>(bits >> 16), what);
}

// "code" and "N" are each optional; a part left out keeps the bits it has from "registers", or
// zero. "name" is accepted because the export writes it, but it is not compared with the code.
// "line" is handled by readElement().
bool Importer::readCommand(const QJsonValue& value, int reg, const std::string& what)
{
    if (!value.isObject())
        return fail(what + " must be an object with \"code\" and \"N\"");
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != "code" && it.key() != "N" && it.key() != "name" && it.key() != "line")
            return fail(what + ": unknown key \"" + it.key().toStdString() + "\"");
    if (object.contains("code")) {
        long long code = 0;
        if (!readInt(object.value("code"), 0, 255, what + ".code", code) ||
            !assign(reg, 0x00FF, static_cast<uint16_t>(code), what + ".code"))
            return false;
    }
    if (object.contains("N")) {
        long long n = 0;
        // N is stored less one in the high byte, so that 1 to 256 fit in eight bits: N = 1 stores
        // 0x0000 and N = 256 stores 0xFF00.
        if (!readInt(object.value("N"), 1, 256, what + ".N", n) ||
            !assign(reg, 0xFF00, static_cast<uint16_t>((n - 1) << 8), what + ".N"))
            return false;
    }
    return true;
}

// Takes the two texts the export writes, or a JSON boolean where true stands for the "on" text.
// Only the field's own bit is assigned, so other flags may share the register.
bool Importer::readFlag(const QJsonValue& value, const ElementFieldRef& field, const std::string& what)
{
    const std::string onText = flagText(field, true);
    const std::string offText = flagText(field, false);
    bool on = false;
    if (value.isBool())
        on = value.toBool();
    else if (value.isString() && value.toString().toStdString() == onText)
        on = true;
    else if (value.isString() && value.toString().toStdString() == offText)
        on = false;
    else
        return fail(what + " must be \"" + onText + "\" or \"" + offText + "\"");
    return assign(field.reg, field.bit, on ? field.bit : 0, what);
}

bool Importer::readElement(int kind, int position, const QJsonValue& value)
{
    const std::string arrayName = kindArrayNames[kind];
    if (!value.isObject())
        return fail(arrayName + "[" + std::to_string(position) + "] must be an object");
    const QJsonObject object = value.toObject();
    // Without "number" an entry stands for the element at its place in the array; with it, the
    // place does not matter, and {"number": 5} may come first.
    long long number = position + 1;
    if (object.contains("number") &&
        !readInt(object.value("number"), 1, rowCount(kind), arrayName + "[" + std::to_string(position) + "].number",
                 number))
        return false;
    // Catches entries that are numbered by position and run past the last element; a given
    // "number" has already been checked. The check must come before elementFields() is asked for
    // the index.
    if (number > rowCount(kind))
        return fail(arrayName + " has more than " + std::to_string(rowCount(kind)) + " entries");
    const int i = static_cast<int>(number) - 1;
    const std::string element = std::string(kindName(kind)) + " " + std::to_string(number);
    const std::vector<ElementFieldRef> fields = elementFields(kind, i);

    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        // The summary is derived text, so an edit to it has no effect on the image.
        if (key == "number" || key == "summary")
            continue;
        if (key == "name" || key == "note") {
            if (!it.value().isString())
                return fail(element + ": \"" + key + "\" must be a string");
            // The entry is read, changed and set back, so that "name" and "note", which arrive as
            // separate keys, do not erase each other.
            ElementName entry = elementNames_.at(kind, i);
            (key == "name" ? entry.name : entry.note) = it.value().toString().toStdString();
            elementNames_.set(kind, i, std::move(entry));
            continue;
        }
        if (kind == ekInput && key == "commands") {
            const QJsonArray lines = it.value().toArray();
            if (!it.value().isArray() || lines.size() > inputCommandLines)
                return fail(element + ": \"commands\" must be an array of at most " +
                            std::to_string(inputCommandLines) + " command lines");
            for (int k = 0; k < lines.size(); ++k) {
                // A command line is numbered by position unless it gives "line", so a single line
                // can be set without listing those before it.
                long long line = k + 1;
                // An entry that is not an object turns into an empty one here and has no "line";
                // readCommand() then reports it.
                const QJsonValue lineValue = lines[k].toObject().value("line");
                if (!lineValue.isUndefined() &&
                    !readInt(lineValue, 1, inputCommandLines, element + " commands[" + std::to_string(k) + "].line", line))
                    return false;
                // Relies on elementFields() listing an input's command fields in line order, at
                // least inputCommandLines of them. The export counts its lines in the same order.
                const ElementFieldRef& field = fields[static_cast<std::size_t>(line - 1)];
                if (!readCommand(lines[k], field.reg, element + " line " + std::to_string(line)))
                    return false;
            }
            continue;
        }
        const ElementFieldRef* field = nullptr;
        // An input's fields can be reached only through "commands", so giving one by its field
        // name ends as an unknown key.
        for (const ElementFieldRef& candidate : fields)
            if (candidate.name == key && kind != ekInput)
                field = &candidate;
        if (!field)
            return fail(element + ": unknown key \"" + key + "\"");
        const std::string what = element + " " + key;
        bool ok = true;
        switch (field->type) {
        case FieldType::real:
            // The path uses the position in the array, not the element's number, because
            // JsonTextScan counts array entries from 0 and knows nothing of "number".
            ok = readReal(it.value(), field->reg, what, "/" + arrayName + "/" + std::to_string(position) + "/" + key);
            break;
        case FieldType::flag:
            ok = readFlag(it.value(), *field, what);
            break;
        case FieldType::counter: {
            long long counter = 0;
            // The signed value is stored as its 16-bit pattern, so -1 becomes 0xFFFF, the reverse
            // of the cast in elementJson().
            ok = readInt(it.value(), -32768, 32767, what, counter) &&
                 assign(field->reg, 0xFFFF, static_cast<uint16_t>(static_cast<int16_t>(counter)), what);
            break;
        }
        case FieldType::command:
            ok = readCommand(it.value(), field->reg, what);
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool Importer::readKind(int kind, const QJsonValue& value)
{
    const std::string arrayName = kindArrayNames[kind];
    if (!value.isArray())
        return fail("\"" + arrayName + "\" must be an array");
    const QJsonArray array = value.toArray();
    // The array may be shorter than the number of elements; those not mentioned keep their bits
    // from "registers", or zero.
    for (int k = 0; k < array.size(); ++k)
        if (!readElement(kind, k, array[k]))
            return false;
    return true;
}

// Meant for one run per Importer, since assigned bits and names accumulate. "format" and "version"
// are checked only when present, but at least one key that carries configuration is required;
// otherwise an unrelated object would pass as an image of zeros.
bool Importer::run(const QJsonObject& root)
{
    const char* const configurationKeys[] = {"registers", "masks", "inputs", "outputs", "timers", "counters"};
    if (std::none_of(std::begin(configurationKeys), std::end(configurationKeys),
                     [&root](const char* key) { return root.contains(QLatin1String(key)); }))
        return fail("the document holds no configuration: neither \"registers\" nor elements nor masks");
    if (root.contains("format") && root.value("format").toString() != formatName)
        return fail(std::string("\"format\" must be \"") + formatName + "\"");
    if (root.contains("version") && root.value("version").toDouble() != formatVersion)
        return fail("unsupported \"version\" (this tool reads version " + std::to_string(formatVersion) + ")");
    // Read ahead of the loop because QJsonObject iterates in key order, where "counters", "inputs"
    // and "masks" come before "registers". Reading it in turn would overwrite the fields assigned
    // by then.
    if (root.contains("registers") && !readRegisters(root.value("registers")))
        return false;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = it.key();
        if (key == "format" || key == "version" || key == "registers" || key == "fingerprint")
            continue;  // the fingerprint follows from the registers
        if (key == "masks") {
            if (!readMasks(it.value()))
                return false;
            continue;
        }
        int kind = -1;
        for (int k = 0; k < elementKindCount; ++k)
            if (key == kindArrayNames[k])
                kind = k;
        if (kind < 0)
            return fail("unknown key \"" + key.toStdString() + "\"");
        if (!readKind(kind, it.value()))
            return false;
    }
    return true;
}

// What QJsonDocument drops from the text: a key given twice in one object (it
// keeps one of them) and the sign of a zero ("-0.0" becomes 0). The text is
// valid JSON (Qt has read it). Paths are "/outputs/1/threshold1/value".
class JsonTextScan {
public:
    std::string duplicateKey;  // the path of the first repeated key, empty when none
    std::set<std::string> negativeZeros;

    void run(std::string_view text)
    {
        std::size_t at = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '{' || c == '[') {
                // expectKey starts true for an array as well, but is looked at only together with
                // object.
                frames_.push_back(Frame{c == '{', true, 0, {}, {}});
                ++at;
            } else if (c == '}' || c == ']') {
                if (!frames_.empty())
                    frames_.pop_back();
                ++at;
            } else if (c == ',') {
                if (!frames_.empty()) {
                    // A comma moves an array on to its next index, and in an object announces a
                    // key. Commas inside strings never get here, because strings are skipped
                    // whole.
                    ++frames_.back().index;
                    frames_.back().expectKey = frames_.back().object;
                }
                ++at;
            } else if (c == '"') {
                const std::size_t end = stringEnd(text, at);
                // A string is a key only straight after '{' or a comma in an object; takeKey()
                // clears the flag, so the string after the colon is passed over as a value.
                if (!frames_.empty() && frames_.back().object && frames_.back().expectKey)
                    takeKey(text.substr(at, end - at));
                at = end;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::size_t end = at;
                while (end < text.size() && std::strchr("+-.0123456789eE", text[end]))
                    ++end;
                // Copied because strtod needs a terminated string, which a string_view does not
                // promise. Every spelling of a negative zero counts, such as -0, -0.0 and -0e5.
                const std::string number(text.substr(at, end - at));
                if (c == '-' && std::strtod(number.c_str(), nullptr) == 0)
                    negativeZeros.insert(path());
                at = end;
            } else {
                ++at;  // blanks, ':', the letters of true, false and null
            }
        }
    }

private:
    struct Frame {
        bool object;
        bool expectKey;
        int index;
        std::string key;
        std::set<std::string> keys;
    };

    // Takes the index of the opening quote and returns the index just past the closing one. The
    // character after a backslash is skipped, so an escaped quote does not end the string.
    static std::size_t stringEnd(std::string_view text, std::size_t at)
    {
        for (std::size_t k = at + 1; k < text.size(); ++k) {
            if (text[k] == '\\')
                ++k;
            else if (text[k] == '"')
                return k + 1;
        }
        return text.size();
    }

    void takeKey(std::string_view quoted)
    {
        // The key as Qt reads it, escapes and all.
        const QByteArray array = "[" + QByteArray(quoted.data(), static_cast<qsizetype>(quoted.size())) + "]";
        const std::string key = QJsonDocument::fromJson(array).array().at(0).toString().toStdString();
        Frame& frame = frames_.back();
        frame.expectKey = false;
        // Must be set before path() is called, which reads the key of each open frame.
        frame.key = key;
        if (!frame.keys.insert(key).second && duplicateKey.empty())
            duplicateKey = path();
    }

    // Joins the current key or index of every open frame. In
    // {"outputs":[{},{"threshold1":{"value":-0.0}}]} the number is found at
    // /outputs/1/threshold1/value, the form readElement() and readReal() build.
    std::string path() const
    {
        std::string text;
        for (const Frame& frame : frames_)
            text += "/" + (frame.object ? frame.key : std::to_string(frame.index));
        return text;
    }

    std::vector<Frame> frames_;
};

// Quotes only where a comma, quote or line break would upset the row, doubling inner quotes: a"b
// becomes "a""b", while plain text is returned unchanged.
std::string csvQuoted(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

QJsonObject configToJson(const ConfigImage& image, const ElementNames& names)
{
    QJsonObject root;
    root["format"] = formatName;
    root["version"] = formatVersion;
    for (int kind = 0; kind < elementKindCount; ++kind) {
        QJsonArray elements;
        for (int i = 0; i < rowCount(kind); ++i)
            elements.append(elementJson(image, names, kind, i));
        root[kindArrayNames[kind]] = elements;
    }
    QJsonObject masks;
    for (const MaskRef& mask : maskFields())
        masks[mask.name] = qs(hex8(image.mask(mask.field)));
    root["masks"] = masks;
    // The raw words carry every bit of the image, including any that no element field or mask
    // covers. After editing a decoded field by hand, "registers" must be changed to match or
    // removed, or import reports a disagreement.
    QJsonArray registers;
    for (int r = 0; r < imageRegisterCount; ++r)
        registers.append(qs(hex4(image.reg(r))));
    root["registers"] = registers;
    root["fingerprint"] = qs(fingerprintText(image));
    return root;
}

std::string configToJsonText(const ConfigImage& image, const ElementNames& names)
{
    return QJsonDocument(configToJson(image, names)).toJson(QJsonDocument::Indented).toStdString();
}

namespace {

// Image and names are touched only after run() has succeeded, so a refused document leaves both as
// they were. On success the names are replaced as a whole, not merged; names may be null when the
// caller does not want them.
bool importJson(Importer& importer, const QJsonObject& root, ConfigImage& image, std::string& error,
                ElementNames* names)
{
    if (!importer.run(root)) {
        error = importer.error;
        return false;
    }
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, importer.result()[r]);
    if (names)
        *names = importer.elementNames();
    return true;
}

}  // namespace

// There is no source text here, so repeated keys cannot be detected and negativeZeros stays empty.
// The text "-0" or "bits" still carries the sign of a zero.
bool configFromJson(const QJsonObject& root, ConfigImage& image, std::string& error, ElementNames* names)
{
    Importer importer;
    return importJson(importer, root, image, error, names);
}

bool configFromJsonText(const std::string& text, ConfigImage& image, std::string& error, ElementNames* names)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = "not valid JSON at offset " + std::to_string(parseError.offset) + ": " +
                parseError.errorString().toStdString();
        return false;
    }
    if (!document.isObject()) {
        error = "the JSON document must be an object";
        return false;
    }
    // Comes after the parse because the scan relies on valid JSON. Qt would keep one of two equal
    // keys without a word, so a repeated key is refused before anything is imported.
    JsonTextScan scan;
    scan.run(text);
    if (!scan.duplicateKey.empty()) {
        error = "the key \"" + scan.duplicateKey + "\" is given more than once";
        return false;
    }
    Importer importer;
    // Has to be handed over before the import starts, since readReal() looks the paths up as it
    // goes.
    importer.negativeZeros = std::move(scan.negativeZeros);
    return importJson(importer, document.object(), image, error, names);
}

// Writes one row per element field, with the readable value beside the raw register text. Names
// and notes get rows only when they are not empty, and their raw column stays blank.
std::string configToCsv(const ConfigImage& image, const ElementNames& names)
{
    std::ostringstream csv;
    csv << "kind,number,field,value,raw\n";
    for (int kind = 0; kind < elementKindCount; ++kind) {
        for (int i = 0; i < rowCount(kind); ++i) {
            for (const ElementFieldRef& field : elementFields(kind, i)) {
                std::string value;
                switch (field.type) {
                case FieldType::real:
                    value = exactRealText(std::bit_cast<float>(pairBits(image, field.reg)));
                    break;
                case FieldType::flag:
                    value = flagText(field, image.reg(field.reg) & field.bit);
                    break;
                case FieldType::counter:
                    value = std::to_string(static_cast<int16_t>(image.reg(field.reg)));
                    break;
                case FieldType::command:
                    value = commandDisplay(CommandSlot::fromRegister(image.reg(field.reg)));
                    break;
                }
                csv << kindName(kind) << ',' << i + 1 << ',' << field.name << ',' << csvQuoted(value) << ','
                    << rawFieldText(image, field) << "\n";
            }
            const ElementName& name = names.at(kind, i);
            if (!name.name.empty())
                csv << kindName(kind) << ',' << i + 1 << ",name," << csvQuoted(name.name) << ",\n";
            if (!name.note.empty())
                csv << kindName(kind) << ',' << i + 1 << ",note," << csvQuoted(name.note) << ",\n";
        }
    }
    // Masks belong to no single element, so the number column is empty, and value and raw show the
    // same hexadecimal text.
    for (const MaskRef& mask : maskFields())
        csv << "masks,," << mask.name << ',' << hex8(image.mask(mask.field)) << ',' << hex8(image.mask(mask.field))
            << "\n";
    return csv.str();
}
