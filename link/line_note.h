// What a line may still carry after a run: the requests sent on it shortly before
// the run ended, kept per device in a small file of the temporary folder, so that
// the next run on that line (in this process or another) does not take a late or
// repeated reply to one of them for the answer to its own request.
#pragma once

#include <QString>
#include <vector>

struct NotedRequest {
    qint64 sentAtMs = 0;  // milliseconds since the epoch
    int address = 0;      // the terminal asked
    int function = 0;
    int start = 0;        // holding register
    int count = 0;
    bool operator==(const NotedRequest&) const = default;
};

// The requests noted for `device` (empty when none or unreadable).
std::vector<NotedRequest> readLineNote(const QString& device);
// Replaces the note of `device`; an empty list removes it. Failures are ignored:
// the note only saves waiting.
void writeLineNote(const QString& device, const std::vector<NotedRequest>& requests);
// Where the note of `device` lives.
QString lineNotePath(const QString& device);
