// File names between Qt and the standard library: UTF-16 on Windows, the file
// system's bytes elsewhere; never through the ANSI code page.
#pragma once

#include <QString>
#include <filesystem>

std::filesystem::path filePathOf(const QString& name);
QString fileNameOf(const std::filesystem::path& path);
