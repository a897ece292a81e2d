/*
 * Keeps one fixed table of tips keyed by QAction object name and copies them onto the live actions
 * below a given object. The table is the single source: the applying step walks it entry by entry
 * and looks for actions whose name matches. Names therefore have to be set before the tips are
 * applied, and tips set earlier on a matching action are overwritten.
 */
#include "ui/action_tips.h"

#include <QAction>
#include <QString>

const std::vector<ActionTip>& actionTips()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the entries only point at string literals.
    static const std::vector<ActionTip> tips = {
        {"EditUndo", "Отменить", "Отменить последнее изменение"},
        {"EditRedo", "Повторить", "Повторить отмененное изменение"},
        {"DeviceCompare", "Сравнить", "Прочитать программу терминала и показать элементы, которые отличаются"},
        {"DeviceStopExchange", "Прервать обмен", "Остановить обмен с терминалом между двумя запросами"},
        {"FindTerminal", "Найти терминал", "Найти терминалы, которые отвечают на этом порту: их скорость и номер"},
        {"mFastExchange", "Быстрый обмен",
         "Принимать ответ, как только он пришел целиком, и сразу слать следующий запрос: чтение и запись "
         "всей программы примерно в 2,5 раза быстрее на 9600 бод и в 8 раз на 115200"},
        {"mExchangeOptions", "Параметры обмена",
         "Время ожидания ответа, число повторов, регистров в запросе, пауза между запросами, эхо адаптера и "
         "направление линии"},
        {"mVerifyWrite", "Проверять запись", "После записи прочитать программу обратно и сравнить с документом"},
        {"mBackupWrite", "Резервная копия", "Перед записью сохранить программу терминала в файл"},
        {"LogCopy", "Копировать", "Копировать выделенные строки журнала"},
        {"LogSelectAll", "Выделить все", "Выделить весь журнал"},
        {"LogSave", "Сохранить журнал", "Сохранить журнал обмена в текстовый файл"},
        {"LogSaveCapture", "Сохранить захват",
         "Сохранить все кадры обмена с их направлением, временем и оценкой в файл захвата"},
        {"LogClear", "Очистить", "Удалить все строки журнала и захват"},
        {"LogTimeStamps", "Время строк", "Показывать время каждой новой строки журнала"},
    };
    return tips;
}

void applyActionTips(QObject* root)
{
    // The search goes through all levels below root but leaves out root itself, hence the separate
    // cast below.
    QList<QAction*> actions = root->findChildren<QAction*>();
    if (auto* self = qobject_cast<QAction*>(root))
        actions << self;
    for (const ActionTip& tip : actionTips()) {
        for (QAction* action : std::as_const(actions)) {
            // An entry that matches no action is passed over silently, and several actions sharing
            // a name all get the tip.
            if (action->objectName() != QLatin1String(tip.action))
                continue;
            action->setToolTip(QString::fromUtf8(tip.toolTip));
            action->setStatusTip(QString::fromUtf8(tip.statusTip));
        }
    }
}
