// A DialogService for tests: records every box and file dialog and answers
// from queues filled by the test (when the queue is empty: Yes for questions,
// Don't save for the unsaved-changes question, "" for file dialogs). Installs itself for its lifetime.
#pragma once

#include "ui/dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class RecordingDialogs : public DialogService {
public:
    RecordingDialogs();
    ~RecordingDialogs() override;

    BoxAnswer showBox(const BoxRequest& request) override;
    QString getOpenFileName(const FileDialogRequest& request) override;
    QString getSaveFileName(const FileDialogRequest& request) override;
    bool openUrl(const QUrl& url) override;

    QList<BoxRequest> boxes;
    QList<FileDialogRequest> openDialogs;
    QList<FileDialogRequest> saveDialogs;
    QList<QUrl> openedUrls;

    QList<BoxAnswer> answers;     // answers for Yes/No boxes, in order
    QStringList openAnswers;      // file names for open dialogs
    QStringList saveAnswers;      // file names for save dialogs
    std::function<void(const BoxRequest&)> onBox;  // runs while a box is "up"

    QStringList texts() const;  // the text of every box shown, in order
    void clear();
};
