// One program at a time per user and settings file: a second start hands the files
// it was given to the running program over a local socket and ends there.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

// The local socket's name for the program using `settingsPath`, per user.
QString instanceServerName(const QString& settingsPath);

// Hands `files` (made absolute) to the program listening at `name`; true when it
// took them. False at once when none listens.
bool handToRunningInstance(const QString& name, const QStringList& files, int timeoutMs = 3000);

// The running program's side: takes what later starts hand over.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    // Listens at `name`, unless another running program listens there already
    // (false); a socket left by a program that ended is removed first.
    bool listen(const QString& name);

signals:
    // A later start's files (absolute paths; empty: it was started without one).
    void filesHanded(const QStringList& files);

private:
    QLocalServer server_;
};
