// The About box and the help command.
#pragma once

#include <QDialog>
#include <QString>

#include "ui/version_info.h"

class QFrame;
class QLabel;
class QPushButton;

// The maker's web site that the About box's link opens.
extern const char* const makerWebAddress;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // Fills the labels from the program's own version information.
    explicit TAboutBox(QWidget* parent = nullptr);
    // Fills them through the given lookup instead (nullptr: no version information).
    TAboutBox(const VersionLookup& lookup, QWidget* parent);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* LinkLabel1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* OKButton = nullptr;

public slots:
    void LinkLabel1LinkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void fillFromVersionInfo(const VersionLookup& lookup);
};

// The help command: opens "readme.txt" with the desktop's viewer, from the current
// folder, or else the copy beside the executable. Nothing is reported when neither
// exists; returns whether a file was handed to the viewer.
bool openHelpFile();
