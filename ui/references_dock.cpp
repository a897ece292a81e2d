/*
 * Lists which commands refer to a selected element and what its own commands refer to, and shows
 * the list in a dock. referenceLines() turns the configuration's cross references into lines, each
 * with its text and the element it leads to. showElement() makes an item of each line and keeps
 * that element in the item's data roles, from where the double-click handler reads it back for
 * elementActivated().
 */
#include "ui/references_dock.h"

#include <QListWidget>

#include "model/cross_reference.h"

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

std::vector<ReferenceLine> referenceLines(const ConfigImage& image, const ElementNames& names, int kind, int i)
{
    std::vector<ReferenceLine> lines;
    // An index outside the kind's rows gives no lines at all, not even headings, so the dock is
    // left blank.
    if (i < 0 || i >= rowCount(kind))
        return lines;
    const std::vector<CommandReference> all = crossReferences(image);
    const QString self = qs(elementLabel(names, kind, i));

    const std::vector<CommandReference> to = referencesTo(all, kind, i);
    // Only the text is given here, so kind and index stay -1 and a double-click on the heading
    // leads nowhere.
    lines.push_back({QStringLiteral("На %1 ссылаются:").arg(self)});
    for (const CommandReference& reference : to) {
        const ReferenceTexts texts = referenceTexts(reference, names);
        lines.push_back({QStringLiteral("    %1: %2").arg(qs(texts.from), qs(texts.command)), reference.fromKind,
                         reference.fromIndex});
    }
    if (to.empty())
        lines.push_back({QStringLiteral("    (никто)")});

    const std::vector<CommandReference> from = referencesFrom(all, kind, i);
    lines.push_back({QStringLiteral("Команды элемента %1:").arg(self)});
    for (const CommandReference& reference : from) {
        const ReferenceTexts texts = referenceTexts(reference, names);
        QString text = QStringLiteral("    %1 → %2").arg(qs(texts.command), qs(texts.target));
        // For an input the text also names the line the command stands on.
        if (kind == ekInput)
            text = QStringLiteral("    строка %1: %2 → %3").arg(reference.line).arg(qs(texts.command), qs(texts.target));
        lines.push_back({text, reference.targetKind, reference.targetIndex});
    }
    if (from.empty())
        lines.push_back({QStringLiteral("    (команд нет)")});
    return lines;
}

TReferencesDock::TReferencesDock(QWidget* parent) : QDockWidget(QStringLiteral("Ссылки"), parent)
{
    setObjectName(QStringLiteral("ReferencesDock"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ReferencesList"));
    setWidget(list_);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The two roles must match those showElement() writes: kind in UserRole, index in the one
        // after it.
        const int kind = item->data(Qt::UserRole).toInt();
        const int index = item->data(Qt::UserRole + 1).toInt();
        if (kind >= 0)
            emit elementActivated(kind, index);
    });
}

void TReferencesDock::showElement(const ConfigImage& image, const ElementNames& names, int kind, int i)
{
    list_->clear();
    for (const ReferenceLine& line : referenceLines(image, names, kind, i)) {
        auto* item = new QListWidgetItem(line.text, list_);
        item->setData(Qt::UserRole, line.kind);
        item->setData(Qt::UserRole + 1, line.index);
    }
}
