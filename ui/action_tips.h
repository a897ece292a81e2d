// The tooltips and status-bar tips of the commands the tool has beyond the
// original set, in Russian like the menus: one table, set by object name.
#pragma once

#include <vector>

class QObject;

struct ActionTip {
    const char* action;     // the QAction's object name
    const char* toolTip;    // short, on tool buttons
    const char* statusTip;  // long, in the status bar
};

const std::vector<ActionTip>& actionTips();

// Sets the tips of every action of the table found under `root` (itself included).
void applyActionTips(QObject* root);
