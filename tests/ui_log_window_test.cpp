// The exchange log window: caption and looks, coloured lines, docking below the main window.
#include "ui/communication_data.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// The colour of every line, as the view holds it.
QList<QColor> lineColours(const TComForm& form)
{
    QList<QColor> out;
    const QColor plain = QTextCharFormat().foreground().color();
    for (QTextBlock b = form.RichEdit1->document()->firstBlock(); b.isValid(); b = b.next()) {
        QColor c = plain;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            c = it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush)
                    ? it.fragment().charFormat().foreground().color()
                    : plain;
        out << c;
    }
    return out;
}

}  // namespace

TEST(LogWindow, LooksAndColouredLines)
{
    TComForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Vintaro tools - обмен данными"));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.RichEdit1->isReadOnly());
    EXPECT_EQ(form.size(), QSize(418, 282));
    EXPECT_EQ(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(form.RichEdit1->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(form.isVisible());

    // Logged while hidden, all there when shown.
    form.appendLine(QStringLiteral(">> 01 03 00 04 00 08 05 CD "), LogColour::navy);
    form.appendLine(QStringLiteral("<< 01 03 02 00 00 B8 44 "), LogColour::maroon);
    form.appendLine(QStringLiteral("<< 01 03 "), LogColour::none);
    form.appendLine(QStringLiteral("Ошибка. Повтор (попытка 1)"), LogColour::none);
    form.appendLine(QStringLiteral("Старт прошел успешно"), LogColour::maroon);
    form.ViewDataExchangeExecute();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral(">> 01 03 00 04 00 08 05 CD \n"
                                                            "<< 01 03 02 00 00 B8 44 \n"
                                                            "<< 01 03 \n"
                                                            "Ошибка. Повтор (попытка 1)\n"
                                                            "Старт прошел успешно"));
    const QColor plain = QTextCharFormat().foreground().color();
    EXPECT_EQ(lineColours(form),
              (QList<QColor>{QColor(0, 0, 128), QColor(128, 0, 0), plain, plain, QColor(128, 0, 0)}));

    // Typing does not change the log.
    form.RichEdit1->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(form.RichEdit1, &key);
    EXPECT_EQ(form.RichEdit1->document()->blockCount(), 5);
    EXPECT_FALSE(form.RichEdit1->toPlainText().contains(u'a'));
}

TEST(LogWindow, DocksBelowTheMainWindow)
{
    TComForm form;
    const QRect main(100, 50, 400, 300);
    form.PositionForm(main);
    EXPECT_EQ(form.pos(), QPoint(100, 350));

    struct Case {
        const char* what;
        QPoint logAt;
        QRect mainNow;
        QPoint expected;
    };
    const Case cases[] = {
        {"small move follows", {100, 350}, {109, 41, 400, 300}, {109, 341}},
        {"10 pixels across", {100, 350}, {110, 50, 400, 300}, {100, 350}},
        {"10 pixels down", {100, 350}, {100, 60, 400, 300}, {100, 350}},
        {"resized main window", {100, 350}, {100, 50, 400, 305}, {100, 355}},
        {"log put elsewhere", {600, 20}, {101, 50, 400, 300}, {600, 20}},
    };
    for (const Case& c : cases) {
        form.move(c.logAt);
        followMainWindow(&form, c.mainNow);
        EXPECT_EQ(form.pos(), c.expected) << c.what;
    }
    followMainWindow(nullptr, main);  // before the log exists: nothing happens

    // Becoming the active window moves it back below the main window.
    QWidget mainWindow;
    mainWindow.setGeometry(200, 100, 300, 200);
    form.setMainWindow(&mainWindow);
    form.move(700, 700);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    const QRect frame = mainWindow.frameGeometry();
    EXPECT_EQ(form.pos(), QPoint(frame.left(), frame.top() + frame.height()));
}

TEST(LogWindow, KeepsEveryLineOfALongRun)
{
    TComForm form;
    for (int i = 0; i < 5000; ++i)
        form.appendLine(QStringLiteral("line %1").arg(i), i % 2 ? LogColour::navy : LogColour::maroon);
    EXPECT_EQ(form.RichEdit1->document()->blockCount(), 5000);
    EXPECT_EQ(form.RichEdit1->document()->lastBlock().text(), QStringLiteral("line 4999"));
    EXPECT_EQ(form.RichEdit1->document()->firstBlock().text(), QStringLiteral("line 0"));
}
