/*
 * Lets the user choose a command and its numeric parameter, and moves the pair between the
 * controls and one register of a ConfigImage. The row number in the combo box is also the index
 * into the command catalogue, which supplies code, description and largest parameter. Loading sets
 * the controls from a slot; each change of the text then passes through EditChange, which enforces
 * the upper limit. Storing checks the range again, because the lower limit is not enforced while
 * typing.
 */
#include "ui/command_selector.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QLineEdit>
#include <QWidget>

#include "model/command_catalogue.h"
#include "ui/dialogs.h"
#include "ui/editor_controls.h"

namespace {

constexpr int dropDownRows = 20;

// The order must match the catalogue, because a row number is passed straight to entryAt. The
// array size rejects surplus captions at compile time, but a missing one would only leave a null
// pointer at the end.
const char* const selectorCaptions[commandEntryCount] = {
    "---",
    "Пуск Входа (01)",
    "Стоп Входа (02)",
    "Блокировать Вход (03)",
    "Разблокировать Вход (04)",
    "Пуск алгоритма Выхода (11)",
    "Стоп алгоритма Выхода (12)",
    "Блокировать Выход (13)",
    "Разблокировать Выход (14)",
    "Завершить алгоритм Выхода (15)",
    "Активный уровень Выхода (16)",
    "Пассивный уровень Выхода (17)",
    "Рабочий уровень Выхода (18)",
    "Сброс Выхода (19)",
    "Пуск Таймера (21)",
    "Стоп Таймера (22)",
    "Блокировать Таймер (23)",
    "Разблокировать Таймер (24)",
    "Завершить Таймер (25)",
    "Пуск Счетчика (31)",
    "Стоп Счетчика (32)",
    "Блокировать Счетчик (33)",
    "Разблокировать Счетчик (34)",
    "Завершить Счетчик (35)",
    "Уменьшить Счетчик (36)",
    "Пуск Устройства (41)",
    "Пуск Устройства (дополн.) (42)",
    "Сброс Устройства (48)",
    "Сброс Устройства (дополн.) (49)",
    "Индикатор: обнулить основной (51)",
    "Обнулить компонент (52)",
    "Индикатор: показать компонент (53)",
    "Индикатор: автокомпонент (54)",
    "Индикатор: вывести ошибку (55)",
    "Индикатор: рабочий режим (56)",
    "Индикатор: отвесы (58)",
    "Пуск учета загрузки (61)",
    "Пуск учета разгрузки (62)",
    "Стоп учета (63)",
    "Автоматический счет отвесов (64)",
    "Ручной счет отвесов (65)",
    "Запомнить отвес (66)",
    "Сдвиг компонентов (67)",
    "Если Вход (71)",
    "Если НЕ Вход (72)",
    "Если Выход (73)",
    "Если НЕ Выход (74)",
    "Разрешить адаптацию (81)",
    "Запретить адаптацию (82)",
    "Записать смещение (83)",
    "Вычислить коррект. значение (84)",
    "Сброс буфера смещений (85)",
    "Запомнить смещение (86)",
    "Установить запомненное смещение (87)",
    "Установить смещение везде (88)",
    "Общий СБРОС (91)",
    "Загрузить рецепт (92)",
    "Установить глубину фильтрации (93)",
};

}  // namespace

CommandSelector::CommandSelector(QWidget* parent, int line, QPoint selectorPos, int boxX, int spinX)
    : QObject(parent), combo_(new QComboBox(parent)), edit_(new QLineEdit(QStringLiteral("1"), parent)),
      upDown_(new TSpinArrows(parent))
{
    const QString suffix = QString::number(line);
    combo_->setObjectName(QStringLiteral("ComboBox") + suffix);
    edit_->setObjectName(QStringLiteral("Edit") + suffix);
    upDown_->setObjectName(QStringLiteral("UpDown") + suffix);

    combo_->setEditable(false);
    combo_->setGeometry(selectorPos.x(), selectorPos.y(), 209, 21);
    combo_->setMaxVisibleItems(dropDownRows);
    combo_->setPlaceholderText(QStringLiteral("Введите исполняемую команда"));
    combo_->addItems(captions());
    // Clears any selection made while the items were added, so the placeholder shows until the
    // first load.
    combo_->setCurrentIndex(-1);
    // The drop-down shows every name whole, beside its scroll bar, in dropDownRows
    // rows (styles that pop the list up around the current item ignore the
    // number of rows unless told so).
    combo_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    QAbstractItemView* list = combo_->view();
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setTextElideMode(Qt::ElideNone);
    int widest = 0;
    for (const QString& caption : captions())
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(caption));
    const QStyle* style = list->style();
    const int margins = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, list) +
                        4 * style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 16;
    // With the horizontal scroll bar off and eliding disabled, the list itself must be wide
    // enough: the longest caption or the view's own hint, plus margins and the vertical scroll
    // bar.
    list->setMinimumWidth(std::max(widest, list->sizeHintForColumn(0)) + margins +
                          style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));

    edit_->setGeometry(boxX, selectorPos.y(), 34, 21);
    upDown_->setGeometry(spinX, selectorPos.y(), 16, 21);
    // This range is the same for every command; the chosen command's own maximum is applied in
    // EditChange.
    upDown_->setRange(1, 255);
    upDown_->setBuddy(edit_);

    // activated: the user's choices only, not the selections made here.
    connect(combo_, &QComboBox::activated, this, &CommandSelector::ComboBoxChange);
    // Unlike activated, textChanged also fires when code sets a different text, so loading and
    // clamping pass through EditChange too.
    connect(edit_, &QLineEdit::textChanged, this, &CommandSelector::EditChange);
}

// The list is converted from UTF-8 once, on first use, and shared by all selectors.
const QStringList& CommandSelector::captions()
{
    static const QStringList list = [] {
        QStringList l;
        for (const char* c : selectorCaptions)
            l << QString::fromUtf8(c);
        return l;
    }();
    return list;
}

int CommandSelector::selection() const
{
    // Before the first load nothing is selected: that counts as "---".
    return combo_->currentIndex() < 0 ? 0 : combo_->currentIndex();
}

// Setting the index from code does not emit activated, so the tooltip, the enabled state and the
// limit are refreshed by an explicit call.
void CommandSelector::load(CommandSlot slot)
{
    loadSelection(slot);
    ComboBoxChange();
}

void CommandSelector::loadSelection(CommandSlot slot)
{
    // The command goes first, because setText can run EditChange at once, and that checks against
    // the selected command. In the reverse order, a parameter of 200 would be cut to 16 if the
    // previous command allowed only 16.
    combo_->setCurrentIndex(indexOfCode(slot.code));
    edit_->setText(QString::number(slot.parameter));
}

void CommandSelector::ComboBoxChange()
{
    const CommandEntry& entry = entryAt(selection());
    combo_->setToolTip(QString::fromUtf8(entry.description));
    edit_->setEnabled(takesParameter(selection()));
    // The new command may allow less than the previous one, so the number already in the box is
    // checked again.
    EditChange();
}

// Only the upper limit is applied here; zero and negative numbers stay in the box until storeWith
// deals with them.
void CommandSelector::EditChange()
{
    int n = 0;
    if (!parameterValue(n))
        return;
    const int maximum = entryAt(selection()).maxParameter;
    // With a maximum of 16, typing 20 sets the text to 16; the nested call finds 16 within the
    // limit and ends there.
    if (n > maximum)
        edit_->setText(QString::number(maximum));  // runs this step once more
}

// Reports unreadable text itself, so callers only have to stop when it returns false.
bool CommandSelector::parameterValue(int& n)
{
    if (strToIntStrict(edit_->text(), n))
        return true;
    reportInvalidInteger(edit_->text());
    return false;
}

// Returns false when the parameter cannot be read. The register then already holds the new code
// together with its former parameter.
bool CommandSelector::store(ConfigImage& image, int reg)
{
    // Starts from the stored slot so that the old parameter survives the first write.
    CommandSlot slot = CommandSlot::fromRegister(image.reg(reg));
    slot.code = entryAt(selection()).code;
    image.setReg(reg, slot.toRegister());  // the code is stored before N is looked at
    int n = 0;
    if (!parameterValue(n))
        return false;
    storeWith(image, reg, n);
    return true;
}

// Builds the slot afresh from the selected command and the given number, without reading the
// parameter box or the old register.
void CommandSelector::storeWith(ConfigImage& image, int reg, int n)
{
    const CommandEntry& entry = entryAt(selection());
    const bool inRange = n >= 1 && n <= entry.maxParameter;
    CommandSlot slot;
    slot.code = entry.code;
    // A number outside the range becomes 1, not the nearest limit: with a maximum of 16, both 0
    // and 17 are stored as 1.
    slot.parameter = inRange ? n : 1;
    image.setReg(reg, slot.toRegister());
    // The message comes after the write, so the register already holds the default when the user
    // sees it.
    if (!inRange)
        showMessage(QStringLiteral("Command parameter is out of range and reseted to default."),
                    QStringLiteral("Error"));
}

void CommandSelector::reset()
{
    // Selects the "---" row itself, not -1, so the placeholder does not come back.
    combo_->setCurrentIndex(0);
    edit_->setText(QStringLiteral("1"));
}
