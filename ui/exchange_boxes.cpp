#include "ui/exchange_boxes.h"

BoxRequest noticeBox(ExchangeNotice notice, const QString& text, QWidget* mainWindow)
{
    BoxRequest box;
    box.text = text;
    box.owner = mainWindow;
    switch (notice) {
    case ExchangeNotice::portNotOpened:
        box.caption = QStringLiteral("Communicator error");
        box.icon = BoxIcon::warning;
        break;
    case ExchangeNotice::writeFailed:
        box.caption = QStringLiteral("Error");
        box.icon = BoxIcon::warning;
        box.owner = nullptr;
        break;
    case ExchangeNotice::writeAllDone:
    case ExchangeNotice::readAllDone:
        box.caption = QStringLiteral("Информация");
        box.icon = BoxIcon::information;
        break;
    case ExchangeNotice::noReply:
    case ExchangeNotice::dataLoss:
    case ExchangeNotice::badAddress:
        box.caption = QStringLiteral("Ошибка");
        box.icon = BoxIcon::warning;
        break;
    }
    return box;
}

BoxRequest emptyWriteBox(QWidget* mainWindow)
{
    return {emptyWriteQuestion(), QStringLiteral("Внимание"), BoxIcon::none, BoxButtons::yesNo, mainWindow};
}
