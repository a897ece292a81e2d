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

// notConfiguration: the file holds what no configuration file has (a byte other
// than hexadecimal digits and white space, or more than configFieldLimit fields);
// nothing of it is taken.
enum class LoadResult { read, missing, unreadable, notConfiguration };

// More fields than this (two whole configurations) make a file that is not one.
constexpr int configFieldLimit = 2 * imageRegisterCount;

// A path from UTF-8 text and back, whatever the system's narrow encoding (on
// Windows a std::string path would be read in the ANSI code page).
std::filesystem::path pathFromUtf8(std::string_view text);
std::string pathToUtf8(const std::filesystem::path& path);

struct LoadOutcome {
    LoadResult result = LoadResult::unreadable;
    int values = 0;          // how many registers the file set
    std::error_code error;   // the reason when not read
    // notConfiguration: the offset of the first foreign byte, or -1 when the
    // file holds too many fields.
    long long foreignAt = -1;
    int foreignByte = 0;
    int fields = 0;          // fields seen, past the 326th too
};

// Why a file is not a configuration, in English: "byte 0x89 at offset 0 is not
// a hexadecimal digit or white space", "more than 652 fields".
std::string notConfigurationReason(const LoadOutcome& outcome);

// Reads the file (a regular file, pipe or device) and stores its values into
// image from register 0 upwards. When the file is missing, cannot be read or is
// not a configuration, image is left unchanged. waitMs bounds how long a pipe may stay silent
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
// The same for a configuration file's whole text: refused (image unchanged,
// notConfiguration) when it is not one, else read.
LoadOutcome readConfigText(std::string_view data, ConfigImage& image);
