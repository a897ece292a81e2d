// A plant of three lines of simulated terminals (ramvel_sim on pseudo-terminals),
// for the tests of the plant's runner, command line and window:
//   line "Линия 1": terminal 1 holds its file, terminal 2 differs from its file (2 elements;
//                   the simulated terminals of one line share one program: terminal 1's);
//   line "Линия 2": terminal 3 holds its file, terminal 4 is silent (no terminal answers 4),
//                   terminal 9 answers but is not in the plant;
//   line "Линия 3": terminal 5 holds its file; a slow line (9600 baud, replies paced as on
//                   the wire, each 40 ms late), still reading when the others are done.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "files/config_file.h"
#include "model/config_image.h"
#include "tests/support/qt_files.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_images.h"

class PlantSims {
public:
    QTemporaryDir dir;
    SimProcess line1, line2, line3;
    QString plantPath;
    ConfigImage files[6];     // by terminal number, what each file holds
    ConfigImage terminal2;    // what terminal 2 holds instead

    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    std::string file(const QString& name) const { return path(name).toStdString(); }

    // Starts the simulators and writes the plant with its files; false with why.
    bool start(std::string& why)
    {
        for (int n = 1; n <= 5; ++n)
            files[n] = randomImage(static_cast<unsigned>(n));
        terminal2 = files[1];
        files[2] = files[1];
        files[2].setReg(0, static_cast<uint16_t>(files[2].reg(0) ^ 1));          // output 1
        files[2].setReg(102, static_cast<uint16_t>(files[2].reg(102) ^ 0x100));  // timer 1
        for (int n = 1; n <= 5; ++n)
            if (!saveConfigFile(file(QStringLiteral("vesy%1.vkf").arg(n)), files[n]))
                return (why = "cannot write the files", false);
        if (!line1.start({"--load", file(QStringLiteral("vesy1.vkf")), "--save", file(QStringLiteral("saved2.vkf")),
                          "--address", "1", "--and", "--address", "2"}) ||
            !line2.start({"--load", file(QStringLiteral("vesy3.vkf")), "--address", "3", "--and", "--address", "9"}) ||
            !line3.start({"--address", "5", "--load", file(QStringLiteral("vesy5.vkf")), "--pace", "--baud", "9600",
                          "--turnaround", "40"})) {
            why = line1.error() + line2.error() + line3.error();
            return false;
        }
        const QString text = QStringLiteral(R"({
  "plant": "Цех 2",
  "lines": [
    {"name": "Линия 1", "port": "%1", "baud": 115200, "fast": true},
    {"name": "Линия 2", "port": "%2", "baud": 115200, "fast": true, "timeout": 30, "repetitions": 0},
    {"name": "Линия 3", "port": "%3", "baud": 9600, "fast": true}
  ],
  "terminals": [
    {"line": "Линия 1", "number": 1, "name": "Весы 1", "file": "vesy1.vkf"},
    {"line": "Линия 1", "number": 2, "name": "Весы 2", "file": "vesy2.vkf"},
    {"line": "Линия 2", "number": 3, "name": "Весы 3", "file": "vesy3.vkf"},
    {"line": "Линия 2", "number": 4, "name": "Весы 4", "file": "vesy4.vkf"},
    {"line": "Линия 3", "number": 5, "name": "Весы 5", "file": "vesy5.vkf"}
  ]
})")
                                 .arg(QString::fromStdString(line1.linkPath()), QString::fromStdString(line2.linkPath()),
                                      QString::fromStdString(line3.linkPath()));
        plantPath = path(QStringLiteral("Цех 2.vkplant"));
        if (!writeAll(plantPath, text.toUtf8()))
            return (why = "cannot write the plant", false);
        return true;
    }
};
