// A plant: its lines (a port each, with its speed and exchange options) and the
// terminals on them, each with the configuration file it should hold. Kept as a
// JSON file (*.vkplant, UTF-8) that reads well in a diff; terminal files are
// relative to the plant file.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "link/settings_file.h"

struct PlantLine {
    QString name;
    QString port;  // COM3, a device path or tcp://HOST:PORT, as the tool takes it
    int baud = 9600;
    // Exchange options of the line; unset: the settings file's.
    std::optional<bool> fast;
    std::optional<int> timeout;
    std::optional<int> repetitions;
    std::optional<int> block;
};

struct PlantTerminal {
    QString line;    // a line's name
    int number = 1;  // 1..247
    QString name;
    QString file;    // as written in the plant file
};

struct Plant {
    QString name;
    std::vector<PlantLine> lines;
    std::vector<PlantTerminal> terminals;
    QString path;  // the plant file, absolute

    // The index of the line named `name`, -1 when none.
    int lineIndex(const QString& name) const;
    // A terminal's file as a path: relative to the plant file's folder.
    QString filePath(const PlantTerminal& terminal) const;
    // "Линия 1/3": a terminal's key, unique in a plant.
    static QString terminalKey(const PlantTerminal& terminal);
    // The terminal given as "LINE/N", or as N when one line has it; -1 when none or ambiguous.
    int findTerminal(const QString& text) const;
};

// Greatest terminal number a plant takes (the Modbus unit numbers).
constexpr int maxPlantTerminal = 247;

// The settings of a line: base with the line's port, speed and exchange options.
ComportSettings lineSettings(const ComportSettings& base, const PlantLine& line);

// Reads a plant from JSON text; false with error ("place: reason") when it is not
// a plant: bad JSON (with its line and column), a missing or wrong key, a terminal
// on a line the plant does not have, a number outside 1..247 or twice on a line,
// two lines on one port.
bool parsePlant(const QByteArray& text, Plant& plant, QString& error);
// Reads the plant file at path; the error names the file.
bool readPlant(const QString& path, Plant& plant, QString& error);
// The plant as indented JSON text, one key per line (UTF-8).
QByteArray plantText(const Plant& plant);
// Writes the plant to path, replacing the file only when the whole text is written.
bool writePlant(const QString& path, const Plant& plant, QString& error);
