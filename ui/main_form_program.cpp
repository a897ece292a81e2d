// The main window's program features beside the list: element names, the dock "Ссылки", the
// program check and the passport.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QTabBar>
#include <QTableWidget>

#include "files/file_save.h"
#include "link/file_path.h"
#include "model/fingerprint.h"
#include "model/program_check.h"
#include "ui/check_form.h"
#include "ui/dialog_folder.h"
#include "ui/main_form.h"
#include "ui/passport_print.h"
#include "ui/references_dock.h"

namespace {

// List column that holds the element names. nameEdited and endNameEdit compare against it, and
// showNameColumn hides it while the program has no names.
constexpr int nameColumn = 2;

QAction* newAction(QObject* owner, const char* name, const QString& caption, const QString& tip,
                   const QKeySequence& shortcut = {})
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(tip);
    // A command without a key keeps the empty default and gets no short-cut.
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

}  // namespace

void TMainForm::createProgramViews()
{
    EditName = newAction(this, "EditName", QStringLiteral("&Название"),
                         QStringLiteral("Name the selected element"), QKeySequence(Qt::Key_F2));
    connect(EditName, &QAction::triggered, this, &TMainForm::EditNameExecute);
    CheckProgram = newAction(this, "CheckProgram", QStringLiteral("Проверить про&грамму"),
                             QStringLiteral("List what is wrong or suspicious in the program"));
    connect(CheckProgram, &QAction::triggered, this, &TMainForm::CheckProgramExecute);
    FilePrint = newAction(this, "FilePrint", QStringLiteral("&Печать…"),
                          QStringLiteral("Print the program's passport"), QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(FilePrint, &QAction::triggered, this, &TMainForm::FilePrintExecute);
    FileExportPdf = newAction(this, "FileExportPdf", QStringLiteral("Экспорт в PDF…"),
                              QStringLiteral("Save the program's passport as a PDF file"));
    connect(FileExportPdf, &QAction::triggered, this, &TMainForm::FileExportPdfExecute);
    for (QAction* action : {EditName, CheckProgram, FilePrint, FileExportPdf})
        addAction(action);  // short-cuts work wherever the focus is in the window

    ReferencesDock = new TReferencesDock(this);
    addDockWidget(Qt::RightDockWidgetArea, ReferencesDock);
    // The dock starts hidden. Since updateReferences skips a hidden dock, becoming visible must
    // trigger a fill, or it would show the element of an earlier moment.
    ReferencesDock->hide();
    connect(ReferencesDock, &TReferencesDock::elementActivated, this, &TMainForm::goToElement);
    connect(ReferencesDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            updateReferences();
    });

    // Only the recipe for the form is given here. CheckProgramExecute asks made() before hiding
    // it, so a program without findings needs no form.
    CheckForm.setMaker([this] {
        auto* form = new TCheckForm(this);
        connect(form, &TCheckForm::elementActivated, this, &TMainForm::goToElement);
        return form;
    });
}

// Stores a name and records it as a change of the document. An index outside the list or an
// unchanged name returns early, so no empty change is recorded.
void TMainForm::setElementName(int kind, int i, const QString& name)
{
    const std::string text = name.toStdString();
    if (i < 0 || i >= rowCount(kind) || document_.names().name(kind, i) == text)
        return;
    // The copy must be taken before setName, because recordChange needs the names as they were;
    // the image is the same before and after.
    const ElementNames before = document_.names();
    document_.names().setName(kind, i, text);
    document_.recordChange(image_, before);
    document_.elementEdited();
    refreshRow(kind, i);
    // The first name given makes the column appear, and clearing the last one hides it again.
    showNameColumn();
    showDocumentState();
}

void TMainForm::nameEdited(QTableWidgetItem* item)
{
    // Only what the user typed: filling the list changes the items too, with no editor open.
    if (!item || item->column() != nameColumn ||
        !ListView1->indexWidget(ListView1->model()->index(item->row(), item->column())))
        return;
    // Simplified text has no outer blanks and single inner ones: "  Main   scale " is stored as
    // "Main scale". A text of blanks alone becomes the empty name.
    setElementName(currentTab(), item->row(), item->text().simplified());
}

// Finishes an open name editor as if the user had left the cell. Returns true only if there was
// one to close.
bool TMainForm::endNameEdit()
{
    const QModelIndex current = ListView1->currentIndex();
    if (current.column() != nameColumn || !ListView1->indexWidget(current))
        return false;
    // Leaving the cell stores the editor's text (itemChanged) and closes it.
    ListView1->setCurrentIndex(current.siblingAtColumn(0));
    return true;
}

void TMainForm::showNameColumn()
{
    if (!ListView1)
        return;
    ListView1->setColumnHidden(nameColumn, !document_.names().anyName());
    fitColumns();
}

// Opens the editor in the name cell of the chosen row; the typed text comes back through
// nameEdited.
void TMainForm::EditNameExecute()
{
    const int row = chooseRow();
    if (row < 0)
        return;
    // The column may be hidden while nothing is named yet, and a hidden cell can't be edited, so
    // it is shown first.
    ListView1->setColumnHidden(nameColumn, false);
    fitColumns();
    if (QTableWidgetItem* item = ListView1->item(row, nameColumn)) {
        ListView1->setCurrentItem(item);
        ListView1->editItem(item);
    }
}

// Target of the activations from both the references dock and the check form. An element that
// doesn't exist is ignored.
void TMainForm::goToElement(int kind, int index)
{
    // The kind is checked before rowCount is asked about it.
    if (kind < 0 || kind >= elementKindCount || index < 0 || index >= rowCount(kind))
        return;
    if (currentTab() != kind)
        TabControl1->setCurrentIndex(kind);  // rebuilds the list
    // Must follow the tab change, as the row belongs to the rebuilt list.
    selectRow(index);
    ListView1->scrollToItem(ListView1->item(index, 0));
    updateReferences();
}

void TMainForm::updateReferences()
{
    // Nothing is worked out for a hidden dock; the visibilityChanged handler catches up when it is
    // shown.
    if (!ReferencesDock || !ReferencesDock->isVisible() || !ListView1)
        return;
    ReferencesDock->showElement(image_, document_.names(), currentTab(), selectedRow());
}

void TMainForm::CheckProgramExecute()
{
    const std::vector<Finding> findings = checkProgram(image_, document_.names());
    if (findings.empty()) {
        // A form left open from an earlier check would still list findings that are now gone.
        if (CheckForm.made())
            CheckForm->hide();
        showMessage(noFindingsText, checkCaption, BoxIcon::information, this);
        return;
    }
    CheckForm->showFindings(findings, document_.names());
    CheckForm->show();
    CheckForm->raise();
}

// Returns whether the write may go on. Findings that are no errors don't hold it up; with errors
// the user decides.
bool TMainForm::confirmWriteWithErrors()
{
    const std::vector<Finding> findings = checkProgram(image_, document_.names());
    if (!hasErrors(findings))
        return true;
    return askYesNo(writeWithErrorsQuestion(findings, document_.names()), checkCaption, BoxIcon::warning, this);
}

QString TMainForm::passportHtmlText() const
{
    // A copy, so that changedFrom goes into this passport only and readFrom_ stays as it was.
    std::optional<PassportTerminal> terminal = readFrom_;
    // The fingerprint of the image as read is added only when the program has been changed since,
    // so an unchanged one isn't marked.
    if (terminal && image_ != readImage_)
        terminal->changedFrom = fingerprintText(readImage_);
    return passportDocumentHtml(image_, document_.names(), documentName(), terminal, openedFrom_);
}

void TMainForm::FilePrintExecute()
{
    previewPassport(passportHtmlText(), this);
}

void TMainForm::FileExportPdfExecute()
{
    FileDialogRequest request;
    request.owner = this;
    request.caption = QStringLiteral("Экспорт в PDF");
    const QString base = documentName().isEmpty() ? QStringLiteral("noname") : documentName();
    // The extension is replaced only if it is .vkf in either case: "line.VKF" gives "line.pdf",
    // while "line.bak" gives "line.bak.pdf" and a document without a name gives "noname.pdf".
    request.fileName = base.endsWith(QStringLiteral(".vkf"), Qt::CaseInsensitive) ? base.chopped(4) + ".pdf"
                                                                                    : base + ".pdf";
    request.filter = QStringLiteral("PDF (*.pdf);;All files (*)");
    request.defaultSuffix = QStringLiteral("pdf");
    // Beside the document's file; for a document without one, in the dialog folder.
    if (QFileInfo(documentName()).isRelative())
        request.directory = dialogFolder_->start();
    const QString name = dialogs().getSaveFileName(request);
    if (name.isEmpty())
        return;
    // Remembered as soon as a name is chosen, even if the saving below fails.
    dialogFolder_->chosen(name);
    const QByteArray pdf = passportPdf(passportHtmlText());
    if (!saveFileContents(filePathOf(name), std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size()))))
        showMessage(QStringLiteral("Не удалось записать файл \"%1\".").arg(QDir::toNativeSeparators(name)),
                    QStringLiteral("Ошибка"), BoxIcon::warning, this);
}
