// A configuration as JSON and CSV, for reviews, version control and scripts.
//
// JSON document (keys of each object are written in alphabetical order):
//   "format": "vintaro-config", "version": 1
//   "registers": the 326 image registers as four uppercase hexadecimal digits, as in the file
//   "fingerprint": the configuration's CRC-32 as 8 uppercase hexadecimal digits (not read on import)
//   "masks": {"initialStateMask", "dosingModeMask", "directionMask"}: 8 hexadecimal digits each,
//            all 32 bits (bits 16-31 belong to no output and are kept)
//   "inputs":   [{"number", "name", "note", "summary", "commands": [{"line", "code", "N", "name"} x 6]}]
//   "outputs":  [{"number", "summary", "threshold1", "threshold2", "correction",
//                 "initialState": "active"|"passive", "dosingMode": "relative"|"absolute",
//                 "direction": "unloading"|"loading", "command": {"code", "N", "name"}}]
//   "timers":   [{"number", "summary", "time", "command"}]
//   "counters": [{"number", "summary", "value", "command"}]
// An element's "name" and "note" (the names file's) are there only when not empty.
// A real value is {"value", "bits"}: "bits" the IEEE single-precision pattern as 8 hexadecimal
// digits (high half first), "value" the shortest decimal that gives the same float, or
// "NaN", "-NaN", "Infinity", "-Infinity", "-0" for values JSON numbers cannot hold (JSON
// readers take the number -0 for 0).
//
// Import: "registers", when present, is the authority and gives every bit of the image. Every
// decoded field present is then checked against it, and a field that disagrees is an error that
// names it, so an edit made on one side only never gets lost silently. Without "registers" the
// image is built from the decoded fields on an all-zero image (fields left out stay zero);
// "bits" wins over "value" when both are given and they must agree. "summary" and a command's
// "name" are derived texts and are not read, nor is "fingerprint"; an element's "name" and
// "note" are read into the names.
#pragma once

#include <QJsonObject>
#include <string>

#include "model/config_image.h"
#include "model/element_names.h"

QJsonObject configToJson(const ConfigImage& image, const ElementNames& names = {});
std::string configToJsonText(const ConfigImage& image, const ElementNames& names = {});

// False with a message naming the offending entry when the document does not describe one
// consistent configuration; image is only changed on success.
// names, when given, receives the elements' names and notes.
bool configFromJson(const QJsonObject& root, ConfigImage& image, std::string& error, ElementNames* names = nullptr);
bool configFromJsonText(const std::string& text, ConfigImage& image, std::string& error,
                        ElementNames* names = nullptr);

// One row per field: kind,number,field,value,raw (raw: the register contents in hexadecimal);
// an element's name and note as rows "name" and "note" with an empty raw.
std::string configToCsv(const ConfigImage& image, const ElementNames& names = {});
