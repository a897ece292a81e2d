/*
 * Stands in for the real dialogs: the constructor registers the object with setDialogs() and the
 * destructor clears that again. Each dialog request is first recorded, then answered at once from
 * the front of the matching queue or with a default, so no test waits for a user.
 */
#include "tests/support/recording_dialogs.h"

RecordingDialogs::RecordingDialogs()
{
    setDialogs(this);
}

RecordingDialogs::~RecordingDialogs()
{
    setDialogs(nullptr);
}

BoxAnswer RecordingDialogs::showBox(const BoxRequest& request)
{
    boxes.append(request);
    // Runs before the queue is read, so the callback can still add the answer for this very box.
    if (onBox)
        onBox(request);
    if (request.buttons == BoxButtons::ok)
        return BoxAnswer::ok;
    if (!answers.isEmpty())
        return answers.takeFirst();
    return request.buttons == BoxButtons::saveDiscardCancel ? BoxAnswer::no : BoxAnswer::yes;
}

QString RecordingDialogs::getOpenFileName(const FileDialogRequest& request)
{
    openDialogs.append(request);
    return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
}

QString RecordingDialogs::getSaveFileName(const FileDialogRequest& request)
{
    saveDialogs.append(request);
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
}

bool RecordingDialogs::openUrl(const QUrl& url)
{
    openedUrls.append(url);
    return true;
}

QStringList RecordingDialogs::texts() const
{
    QStringList out;
    for (const BoxRequest& b : boxes)
        out << b.text;
    return out;
}

void RecordingDialogs::clear()
{
    // Queued answers and onBox survive; only the records go.
    boxes.clear();
    openDialogs.clear();
    saveDialogs.clear();
    openedUrls.clear();
}
