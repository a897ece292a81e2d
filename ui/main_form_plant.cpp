// The main window's side of the plant: opening a plant file and the recent plants.
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "files/file_save.h"
#include "link/file_path.h"
#include "ui/main_form.h"
#include "link/write_journal.h"
#include "ui/journal_form.h"
#include "ui/plant_form.h"

namespace {

// Applied only when openPlant writes the list; recentPlants returns however many lines the file
// holds.
constexpr int recentPlantCount = 8;

}  // namespace

void TMainForm::createPlantViews(QMenu* file)
{
    FileOpenPlant = new QAction(QStringLiteral("Открыть участок…"), this);
    FileOpenPlant->setObjectName(QStringLiteral("FileOpenPlant"));
    FileOpenPlant->setStatusTip(QStringLiteral("Open a plant file: every terminal of the plant in one window"));
    connect(FileOpenPlant, &QAction::triggered, this, &TMainForm::FileOpenPlantExecute);
    RecentPlantsMenu = new QMenu(QStringLiteral("Недавние участки"), this);
    RecentPlantsMenu->setObjectName(QStringLiteral("RecentPlantsMenu"));
    RecentPlantsMenu->menuAction()->setObjectName(QStringLiteral("RecentPlants"));
    // Filling at aboutToShow reads the list file again at each opening, so the submenu needs no
    // update when openPlant changes the list.
    connect(RecentPlantsMenu, &QMenu::aboutToShow, this, &TMainForm::fillRecentPlants);
    file->addSeparator();
    file->addAction(FileOpenPlant);
    file->addMenu(RecentPlantsMenu);
    FileJournal = new QAction(QStringLiteral("Журнал записей"), this);
    FileJournal->setObjectName(QStringLiteral("FileJournal"));
    FileJournal->setStatusTip(QStringLiteral("Every write to a terminal from this user: when, who, what and its result"));
    connect(FileJournal, &QAction::triggered, this, &TMainForm::FileJournalExecute);
    file->addAction(FileJournal);
    PlantForm.setMaker([this] { return new TPlantForm(this); });
    JournalForm.setMaker([this] { return new TJournalForm(this); });
}

void TMainForm::FileJournalExecute()
{
    JournalForm->showJournal(defaultJournalPath());
}

void TMainForm::FileOpenPlantExecute()
{
    FileDialogRequest request;
    request.owner = this;
    request.caption = QStringLiteral("Открыть участок");
    request.filter = QStringLiteral("Участки (*.vkplant);;All files (*)");
    const QString name = dialogs().getOpenFileName(request);
    if (!name.isEmpty())
        openPlant(name);
}

// A plant that fails to open leaves the recent list untouched. Once the plant is open the result
// is true, whether or not the list could be saved.
bool TMainForm::openPlant(const QString& path)
{
    if (!PlantForm->openPlant(path))
        return false;
    QStringList recent = recentPlants();
    // The absolute form lets removeAll match a plant opened earlier through a relative path, and
    // keeps the entry valid when the working directory changes.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Removing before prepending moves a known plant instead of doubling it: A, B, C becomes C, A,
    // B when C is opened again.
    recent.removeAll(absolute);
    recent.prepend(absolute);
    // A ninth plant makes nine entries and the last, oldest one goes; the loop also shortens a
    // file that held more.
    while (recent.size() > recentPlantCount)
        recent.removeLast();
    const QByteArray text = recent.join(QLatin1Char('\n')).toUtf8() + '\n';
    saveFileContents(filePathOf(recentPlantsPath()), std::string_view(text.constData(), text.size()));  // a convenience: not kept is no fault
    return true;
}

QString TMainForm::recentPlantsPath() const
{
    // completeBaseName drops only the last suffix, so settings in "a.b.ini" give "a.b.plants" in
    // the same directory.
    const QFileInfo settings(settingsPath_);
    return settings.dir().filePath(settings.completeBaseName() + QStringLiteral(".plants"));
}

QStringList TMainForm::recentPlants() const
{
    std::string text;
    // A read error counts as an empty list, which the menu shows as its placeholder.
    if (readFileContents(filePathOf(recentPlantsPath()), text, 1 << 16).error)
        return {};
    QStringList plants;
    // The newline that openPlant puts after the last path yields an empty final piece, skipped
    // here; trimming also removes a carriage return.
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            plants << line.trimmed();
    return plants;
}

void TMainForm::fillRecentPlants()
{
    RecentPlantsMenu->clear();
    const QStringList plants = recentPlants();
    for (const QString& plant : plants) {
        QAction* action = RecentPlantsMenu->addAction(QDir::toNativeSeparators(plant));
        // The path is captured by value because the local list is gone by the time the entry is
        // clicked; the native separators are for display only.
        connect(action, &QAction::triggered, this, [this, plant] { openPlant(plant); });
    }
    if (plants.isEmpty())
        RecentPlantsMenu->addAction(QStringLiteral("(нет)"))->setEnabled(false);
}
