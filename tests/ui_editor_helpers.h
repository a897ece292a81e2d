// Helpers of the editor tests: drive the controls of a command line as a user would.
#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/command_selector.h"
#include "ui/editor_controls.h"

// Opens the list and clicks entry index, as the mouse does.
inline void chooseEntry(QComboBox* combo, int index)
{
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex item = view->model()->index(index, 0);
    view->scrollTo(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
}

inline void chooseEntry(CommandSelector* line, int index)
{
    chooseEntry(line->comboBox(), index);
}

// Replaces the whole text by typing (each character goes through the key filter).
inline void typeText(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Selects the whole text and deletes it with backspace.
inline void eraseText(QLineEdit* edit)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
}

inline void clickSpin(CommandSelector* line, bool up)
{
    QTest::mouseClick(up ? line->upDown()->upButton() : line->upDown()->downButton(), Qt::LeftButton);
}
