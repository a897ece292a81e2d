// Configuration files (*.vkf): 326 fields "XXXX " of uppercase hexadecimal text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "files/file_save.h"
#include "model/config_image.h"

constexpr int configFileSize = imageRegisterCount * 5;  // 1630 bytes

// Reading stops after this many bytes: a file may carry surplus after its
// values, but no input is read (or held) without bound.
constexpr std::size_t configReadLimit = std::size_t(16) << 20;

enum class LoadResult { read, missing, unreadable };

// A path from UTF-8 text and back, whatever the system's narrow encoding (on
// Windows a std::string path would be read in the ANSI code page).
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

struct LoadOutcome {
    LoadResult result = LoadResult::unreadable;
    int values = 0;          // how many registers the file set
    std::error_code error;   // the reason when not read
};

// Reads the file (a regular file, pipe or device) and stores its values into
// image from register 0 upwards. When the file is missing or cannot be read,
// image is left unchanged. waitMs bounds how long a pipe may stay silent
// (negative: no bound).
LoadOutcome readConfigFile(const std::filesystem::path& path, ConfigImage& image, int waitMs = -1);
LoadResult loadConfigFile(const std::filesystem::path& path, ConfigImage& image, int waitMs = -1);

// Writes the whole image with saveFileContents: a failed save leaves the old
// file as it was; links, devices, protections and owners are respected.
SaveResult saveConfigFile(const std::filesystem::path& path, const ConfigImage& image);

// The file's text for image: exactly configFileSize bytes.
std::string formatConfigText(const ConfigImage& image);

// Stores the values found in data into image from register 0 upwards (at most
// 326; registers past the last value keep theirs). Returns how many were set.
int parseConfigText(std::string_view data, ConfigImage& image);
