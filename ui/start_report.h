// For the start benchmark: once a window is on screen, print how long the process
// took to get there and its memory, and end the program. Linux figures (/proc).
#pragma once

class QWidget;

// The steady clock in microseconds: what a starter puts in VINTARO_START_REPORT as the
// launch time, and what the report counts from.
long long steadyMicroseconds();

// Resident memory of this process in KiB; 0 where the system does not say.
long residentKiB();

// When `window` is first exposed: prints "shown MS rss KIB" (MS since the process
// started, or since the launch time in VINTARO_START_REPORT) on standard output and
// quits the application.
void reportWhenShown(QWidget* window);
