// Whole files in and out, for tests that check what a file holds byte for byte,
// and a fresh folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

// The file's bytes; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the file's contents with `data`.
inline void writeFile(const std::filesystem::path& p, std::string_view data)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A new empty folder for the running test, TempDir/vintaro_<tag>_<test>_<process>;
// the test removes it.
inline std::filesystem::path freshTestFolder(const std::string& tag)
{
#ifdef _WIN32
    const int process = _getpid();
#else
    const int process = ::getpid();
#endif
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) /
                                      ("vintaro_" + tag + "_" + info->name() + "_" + std::to_string(process));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}
