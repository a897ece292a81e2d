// Configuration files (*.vkf): 326 fields "XXXX " of uppercase hexadecimal text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "model/config_image.h"

constexpr int configFileSize = imageRegisterCount * 5;  // 1630 bytes

enum class LoadResult { read, missing, unreadable };

// A path from UTF-8 text and back, whatever the system's narrow encoding (on
// Windows a std::string path would be read in the ANSI code page).
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

// Reads the file and stores its values into image from register 0 upwards.
// When the file is missing or cannot be read, image is left unchanged.
LoadResult loadConfigFile(const std::filesystem::path& path, ConfigImage& image);

// The outcome of a save: true when written, else the reason (an errno value in
// std::generic_category, a system error on Windows, or invalid_argument for an
// empty path).
struct SaveResult {
    std::error_code error;
    operator bool() const { return !error; }
};

// Writes the whole image. The data go to a new temporary file of a unique name
// in the same folder, flushed to disk, that replaces path only when completely
// written; on failure any existing file at path stays as it was.
SaveResult saveConfigFile(const std::filesystem::path& path, const ConfigImage& image);

// The file's text for image: exactly configFileSize bytes.
std::string formatConfigText(const ConfigImage& image);

// Stores the values found in data into image from register 0 upwards (at most
// 326; registers past the last value keep theirs). Returns how many were set.
int parseConfigText(std::string_view data, ConfigImage& image);
