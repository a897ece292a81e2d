/*
 * Walks the command slots of an image and turns each one holding a known command into a record of
 * who holds it and which element its parameter selects. crossReferences builds the flat list;
 * referencesFrom and referencesTo only filter that list, so both directions come from a single
 * reading of the image. referenceTexts then turns one record into display text and needs just the
 * element names for it. Nothing is cached here: a list describes the image as it was when built
 * and has to be built again after an edit.
 */
#include "model/cross_reference.h"

#include "model/summaries.h"

int commandLinesOf(int kind)
{
    return kind == ekInput ? inputCommandLines : (kind >= 0 && kind < elementKindCount ? 1 : 0);
}

CommandSlot referenceSlot(const ConfigImage& image, int kind, int i, int line)
{
    switch (kind) {
    case ekInput: return image.inputCommand(i, line - 1);
    case ekOutput: return image.outputCommand(i);
    case ekTimer: return image.timerCommand(i);
    case ekCounter: return image.counterCommand(i);
    default: return {};
    }
}

std::vector<CommandReference> crossReferences(const ConfigImage& image)
{
    std::vector<CommandReference> all;
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i)
            for (int line = 1; line <= commandLinesOf(kind); ++line) {
                const CommandSlot slot = referenceSlot(image, kind, i, line);
                const int index = indexOfCode(slot.code);
                // indexOfCode answers 0 for a code it does not know, so this test has to stand
                // before entryAt(index).
                if (slot.code == 0 || index == 0)
                    continue;
                const CommandEntry& entry = entryAt(index);
                CommandReference reference;
                reference.fromKind = kind;
                reference.fromIndex = i;
                reference.line = line;
                reference.code = slot.code;
                reference.n = slot.parameter;
                reference.role = entry.selects;
                const int target = elementKindOf(entry.selects);
                // N counts from 1 and targetIndex from 0: N = 5 on a timer command gives
                // targetIndex 4. An N beyond the last row leaves both target fields at -1, yet the
                // reference is still listed with its role.
                if (target >= 0 && slot.parameter >= 1 && slot.parameter <= rowCount(target)) {
                    reference.targetKind = target;
                    reference.targetIndex = slot.parameter - 1;
                }
                all.push_back(reference);
            }
    return all;
}

std::vector<CommandReference> referencesFrom(const std::vector<CommandReference>& all, int kind, int i)
{
    std::vector<CommandReference> found;
    for (const CommandReference& reference : all)
        if (reference.fromKind == kind && reference.fromIndex == i)
            found.push_back(reference);
    return found;
}

std::vector<CommandReference> referencesTo(const std::vector<CommandReference>& all, int kind, int i)
{
    std::vector<CommandReference> found;
    // A reference that selects no element carries -1 in both target fields, so it matches no real
    // element.
    for (const CommandReference& reference : all)
        if (reference.targetKind == kind && reference.targetIndex == i)
            found.push_back(reference);
    return found;
}

std::string parameterMeaning(const CommandReference& reference)
{
    const std::string n = std::to_string(reference.n);
    switch (reference.role) {
    case ParameterRole::none: return "";
    case ParameterRole::input:
    case ParameterRole::output:
    case ParameterRole::timer:
    case ParameterRole::counter:
        // For a reference built by crossReferences, referenceTexts comes here only when N lies
        // outside the rows of its kind; the text then shows the bare number.
        return std::string(elementKindWord(elementKindOf(reference.role))) + " " + n;
    case ParameterRole::networkAddress: return "сетевой адрес " + n;
    case ParameterRole::component: return "компонент " + n;
    case ParameterRole::errorNumber: return "номер ошибки " + n;
    case ParameterRole::cellShift: return "сдвиг на " + n;
    case ParameterRole::recipe: return "рецепт " + n;
    case ParameterRole::filterDepth: return "глубина фильтрации " + n;
    }
    return "";
}

ReferenceTexts referenceTexts(const CommandReference& reference, const ElementNames& names)
{
    ReferenceTexts texts;
    texts.from = elementLabel(names, reference.fromKind, reference.fromIndex);
    if (reference.fromKind == ekInput)
        texts.from += ", строка " + std::to_string(reference.line);
    CommandSlot slot;
    // The slot is put together again from the record, so the text needs no image.
    slot.code = static_cast<uint8_t>(reference.code);
    slot.parameter = reference.n;
    texts.command = commandText(slot);
    while (!texts.command.empty() && texts.command.back() == ' ')
        texts.command.pop_back();
    texts.target = reference.targetKind >= 0 ? elementLabel(names, reference.targetKind, reference.targetIndex)
                                             : parameterMeaning(reference);
    // parameterMeaning gives "" for a command without parameter; the dash keeps the target from
    // being blank.
    if (texts.target.empty())
        texts.target = "—";
    return texts;
}
