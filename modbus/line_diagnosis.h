// What the bytes of a failed transfer tell about the line: given what arrived
// after each try of one request, the likely cause and its evidence as one
// Russian line for the box, the log and ramvel_cli. Pure C++.
#pragma once

#include "modbus/line_echo.h"
#include "modbus/modbus.h"

#include <cstdint>
#include <string>
#include <vector>

enum class LineCause {
    nothing,        // not a byte in any try
    echoOnly,       // our own request came back, nothing else
    noFrame,        // bytes that form no frame at this speed
    lostHead,       // a reply missing its first bytes
    otherMaster,    // request frames of another master
    otherTerminal,  // a whole reply from another terminal number
    exception,      // the terminal refused the request
    damaged,        // the reply's beginning is right, its length or CRC not
    foreign,        // a whole reply of this terminal to another request
    echoKept,       // the adapter echoes, and the setting says it never does
    echoMissing,    // the reply came without the echo the setting expects
};

struct LineEvidence {
    std::vector<uint8_t> request;             // the request frame of the tries
    ExpectedReply expected;                   // what it asks for
    std::vector<std::vector<uint8_t>> tries;  // bytes heard after each try, in arrival order
    int baud = 9600;
    EchoMode echo = EchoMode::automatic;
};

struct LineDiagnosis {
    LineCause cause = LineCause::nothing;
    int exceptionCode = 0;  // exception
    int terminal = 0;       // otherTerminal: the number that answered; otherMaster: the one asked
    int count = 0;          // noFrame: bytes heard in all; lostHead: bytes missing; otherwise tries
    std::string text;       // "Причина: …"
};

LineDiagnosis diagnoseLine(const LineEvidence& evidence);

// The cause of one try's bytes (the echo already left out by `echo`).
LineDiagnosis diagnoseTry(const std::vector<uint8_t>& request, const ExpectedReply& expected,
                          const std::vector<uint8_t>& heard, EchoMode echo);
