#include "files/config_file.h"

#include "model/hex_text.h"

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Scans the file's text in pieces. A token is a maximal run of "0"-"9", "A"-"F";
// every other byte separates. Each token is the value of the next register: its
// first two digits the high byte, the third and fourth the low byte, further
// digits passed over. A token of one to three digits fills only the bytes whose
// digit pair is complete (the high byte for two or three digits, nothing for
// one); the byte or bytes it leaves unfilled keep the value of the previous
// token, or 0 for the first token of the file. So "12AB 3 " gives 0x12AB twice
// and "12AB 34 " gives 0x12AB then 0x34AB: the result depends on the file alone.
class ConfigTextParser {
public:
    explicit ConfigTextParser(ConfigImage& image) : image_(image) {}

    // False once 326 values are stored: the rest of the file is not looked at.
    bool feed(std::string_view data)
    {
        for (char c : data) {
            if (full())
                return false;
            if (isHexDigit(c)) {
                if (digits_ < 4)
                    token_[digits_] = c;
                ++digits_;
            } else {
                endToken();
            }
        }
        return !full();
    }

    int finish()
    {
        endToken();
        return count_;
    }

private:
    bool full() const { return count_ >= imageRegisterCount; }

    void endToken()
    {
        if (digits_ == 0 || full()) {
            digits_ = 0;
            return;
        }
        uint16_t value = previous_;
        if (digits_ >= 2)
            value = static_cast<uint16_t>((value & 0x00FF) |
                                          ((hexValue(token_[0]) << 12) | (hexValue(token_[1]) << 8)));
        if (digits_ >= 4)
            value = static_cast<uint16_t>((value & 0xFF00) |
                                          (hexValue(token_[2]) << 4) | hexValue(token_[3]));
        image_.setReg(count_++, value);
        previous_ = value;
        digits_ = 0;
    }

    ConfigImage& image_;
    char token_[4] = {};
    int digits_ = 0;
    int count_ = 0;
    uint16_t previous_ = 0;
};

// Judges whether a text can be a configuration file: only hexadecimal digits
// (either case) and white space, at most configFieldLimit blank-separated fields.
// A short file or odd tokens pass; the reader's own rules give their values.
class ConfigTextCheck {
public:
    // False once the text is refused: nothing after that needs reading.
    bool feed(std::string_view data)
    {
        for (char c : data) {
            if (isBlank(c)) {
                inField_ = false;
            } else if (isHexDigit(c) || (c >= 'a' && c <= 'f')) {
                if (!inField_ && ++fields_ > configFieldLimit)
                    return false;
                inField_ = true;
            } else {
                foreignAt_ = offset_;
                foreign_ = static_cast<unsigned char>(c);
                return false;
            }
            ++offset_;
        }
        return true;
    }

    bool accepted() const { return foreignAt_ < 0 && fields_ <= configFieldLimit; }
    long long foreignAt() const { return foreignAt_; }
    int foreignByte() const { return foreign_; }
    int fields() const { return fields_; }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

    long long offset_ = 0;
    long long foreignAt_ = -1;
    unsigned char foreign_ = 0;
    int fields_ = 0;
    bool inField_ = false;
};

// The values of a text while it is judged: the parser stops at 326 values, the
// check goes on to the end.
class ConfigTextReader {
public:
    explicit ConfigTextReader(ConfigImage& image) : parser_(image) {}

    bool feed(std::string_view data)
    {
        if (parsing_)
            parsing_ = parser_.feed(data);
        return check_.feed(data);
    }

    LoadOutcome finish()
    {
        LoadOutcome outcome;
        outcome.values = parser_.finish();
        outcome.fields = check_.fields();
        outcome.foreignAt = check_.foreignAt();
        outcome.foreignByte = check_.foreignByte();
        outcome.result = check_.accepted() ? LoadResult::read : LoadResult::notConfiguration;
        return outcome;
    }

private:
    ConfigTextParser parser_;
    ConfigTextCheck check_;
    bool parsing_ = true;
};

}  // namespace

std::string notConfigurationReason(const LoadOutcome& outcome)
{
    if (outcome.foreignAt >= 0) {
        std::string byte = "0x";
        appendHex(byte, static_cast<uint16_t>(outcome.foreignByte), 2);
        return "byte " + byte + " at offset " + std::to_string(outcome.foreignAt) +
               " is not a hexadecimal digit or white space";
    }
    return "more than " + std::to_string(configFieldLimit) + " fields";
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string formatConfigText(const ConfigImage& image)
{
    std::string text;
    text.reserve(configFileSize);
    for (uint16_t v : image.registers()) {
        appendHex(text, v, 4);
        text += ' ';
    }
    return text;
}

int parseConfigText(std::string_view data, ConfigImage& image)
{
    ConfigTextParser parser(image);
    parser.feed(data);
    return parser.finish();
}

LoadOutcome readConfigText(std::string_view data, ConfigImage& image)
{
    ConfigImage loaded = image;
    ConfigTextReader reader(loaded);
    reader.feed(data);
    LoadOutcome outcome = reader.finish();
    if (outcome.result == LoadResult::read)
        image = loaded;
    return outcome;
}

LoadOutcome readConfigFile(const std::filesystem::path& path, ConfigImage& image, int waitMs)
{
    // Parse into a copy: a read that fails half-way, or a file that is not a
    // configuration, changes nothing.
    ConfigImage loaded = image;
    ConfigTextReader reader(loaded);
    const ReadOutcome read = readFileChunks(
        path, [&reader](std::string_view piece) { return reader.feed(piece); }, configReadLimit, waitMs);
    if (read.error) {
        LoadOutcome outcome;
        outcome.error = read.error;
        outcome.result = isMissingFileError(read.error) ? LoadResult::missing : LoadResult::unreadable;
        return outcome;
    }
    LoadOutcome outcome = reader.finish();
    if (outcome.result == LoadResult::read)
        image = loaded;
    return outcome;
}

LoadResult loadConfigFile(const std::filesystem::path& path, ConfigImage& image, int waitMs)
{
    return readConfigFile(path, image, waitMs).result;
}

SaveResult saveConfigFile(const std::filesystem::path& path, const ConfigImage& image)
{
    return saveFileContents(path, formatConfigText(image));
}
