/*
 * Builds one HTML string from top to bottom: title block, origin, a table for each element kind,
 * masks, references and findings. Nothing is stored between calls; the texts come from the image,
 * the names and the caller's info, with the summaries, references and findings worked out anew
 * each time. Table text goes through cell and other variable text through htmlEscaped directly, so
 * a name holding "<" cannot break the markup. Each tableStart must be closed by its caller.
 */
#include "model/passport.h"

#include "model/command_catalogue.h"
#include "model/cross_reference.h"
#include "model/element_fields.h"
#include "model/fingerprint.h"
#include "model/hex_text.h"
#include "model/program_check.h"
#include "model/summaries.h"

namespace {

// Indexed by ElementKind, so the order must stay that of its values 0 to 3.
const char* const tabTitles[elementKindCount] = {"Входы", "Выходы", "Таймеры", "Счетчики"};

std::string cell(const std::string& text, const char* tag = "td")
{
    // The text is escaped here, so callers pass it raw; escaping it beforehand would print the
    // entities themselves. The tag is written as it is.
    return std::string("<") + tag + ">" + htmlEscaped(text) + "</" + tag + ">";
}

// A table with a black one-pixel grid: Qt's rich text knows border-collapse only as attributes.
// The heading row is the table's head, repeated on every page the table goes on to.
std::string tableStart(std::initializer_list<const char*> headings)
{
    std::string html = "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n<thead><tr>";
    for (const char* heading : headings)
        html += cell(heading, "th");
    return html + "</tr></thead>\n";
}

}  // namespace

std::string htmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // One pass over the source, so the & of an entity just written is not escaped again. Comparing
    // single bytes is enough for UTF-8, since the bytes of a multi-byte character never equal an
    // ASCII one. A line break becomes a break tag, which keeps a note of several lines readable in
    // its cell.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

std::string passportHtml(const ConfigImage& image, const ElementNames& names, const PassportInfo& info)
{
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Паспорт программы " + htmlEscaped(info.fileName) + "</title>\n"
        "<style>\n"
        "@page { size: A4; margin: 15mm; @bottom-center { content: \"Страница \" counter(page); } }\n"
        "body { font-family: sans-serif; font-size: 9pt; color: black; background: white; }\n"
        "table { border-collapse: collapse; margin-bottom: 8pt; }\n"
        "th, td { border: 1px solid black; padding: 2pt 4pt; text-align: left; vertical-align: top; }\n"
        "th { font-weight: bold; }\n"
        "h1 { font-size: 14pt; } h2 { font-size: 11pt; margin-top: 10pt; }\n"
        "</style>\n</head>\n<body>\n";
    html += "<h1>Паспорт программы терминала КМ-740/11Р</h1>\n";
    html += tableStart({"Файл", "Отпечаток", "Дата"});
    // A document without a file gets a placeholder here, while the page title above simply ends
    // after its fixed words.
    html += "<tr>" + cell(info.fileName.empty() ? "(без имени)" : info.fileName) + cell(fingerprintText(image)) +
            cell(info.date) + "</tr>\n</table>\n";
    // Where the document comes from, as it is now.
    if (info.terminal) {
        // A non-empty changedFrom is the only sign that the document was edited after reading. It
        // adds a fourth heading here and the fourth cell below; the two must go together or the
        // row no longer fits its head.
        const bool changed = !info.terminal->changedFrom.empty();
        if (changed)
            html += tableStart({"Прочитано из терминала, затем изменено", "Порт", "Скорость", "Отпечаток прочитанного"});
        else
            html += tableStart({"Прочитано из терминала", "Порт", "Скорость"});
        html += "<tr>" + cell("№ " + std::to_string(info.terminal->address)) + cell(info.terminal->port) +
                cell(std::to_string(info.terminal->baud));
        if (changed)
            html += cell(info.terminal->changedFrom);
        html += "</tr>\n</table>\n";
    } else if (!info.openedFrom.empty()) {
        // Reached only without a terminal: when both origins are set, the terminal wins and the
        // file is not mentioned.
        html += "<p>Открыто из файла " + htmlEscaped(info.openedFrom) + "</p>\n";
    }

    for (int kind = 0; kind < elementKindCount; ++kind) {
        html += "<h2>" + std::string(tabTitles[kind]) + "</h2>\n";
        html += tableStart({"Номер", "Название", "Значение", "Примечание"});
        // Every element gets a row, configured or not, numbered from 1 while the index counts from
        // 0: index 4 prints as 5.
        for (int i = 0; i < rowCount(kind); ++i) {
            const ElementName& name = names.at(kind, i);
            html += "<tr>" + cell(std::to_string(i + 1)) + cell(name.name) + cell(elementSummary(image, kind, i)) +
                    cell(name.note) + "</tr>\n";
        }
        html += "</table>\n";
    }

    html += "<h2>Маски выходов</h2>\n" + tableStart({"Маска", "Значение", "Бит выхода равен 1"});
    // The whole 32-bit mask is printed as 8 digits, so bits above the last output show as well:
    // bits 0 and 16 give 0x00010001.
    for (const MaskRef& mask : maskFields())
        html += "<tr>" + cell(mask.title) + cell("0x" + hex8(image.mask(mask.field))) + cell(mask.setMeaning) +
                "</tr>\n";
    html += "</table>\n";

    html += "<h2>Ссылки</h2>\n";
    const std::vector<CommandReference> references = crossReferences(image);
    if (references.empty()) {
        html += "<p>Команд нет.</p>\n";
    } else {
        html += tableStart({"Откуда", "Команда", "Куда"});
        for (const CommandReference& reference : references) {
            const ReferenceTexts texts = referenceTexts(reference, names);
            html += "<tr>" + cell(texts.from) + cell(texts.command) + cell(texts.target) + "</tr>\n";
        }
        html += "</table>\n";
    }

    html += "<h2>Проверка программы</h2>\n";
    // The check runs on the same image and names as the tables above, so its findings match what
    // is printed there.
    const std::vector<Finding> findings = checkProgram(image, names);
    if (findings.empty()) {
        html += "<p>Ошибок и замечаний нет.</p>\n";
    } else {
        html += "<ul>\n";
        for (const Finding& finding : findings)
            html += "<li>" + htmlEscaped(findingText(finding, names)) + "</li>\n";
        html += "</ul>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}
