// The exchange engine and the seven device operations, end to end over a
// pseudo-terminal against ramvel_sim, with a recording host.
#include "files/config_file.h"
#include "link/exchange_engine.h"
#include "link/frame_capture.h"
#include "tests/link_fake_host.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_files.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdio>
#include <signal.h>

namespace {

// Registers of image blocks touched by (start holding register, count) requests.
std::vector<bool> coveredRegisters(const QList<QPair<int, int>>& requests)
{
    std::vector<bool> covered(imageRegisterCount, false);
    for (auto [start, count] : requests)
        for (int i = 0; i < count; ++i)
            if (start - imageRegisterOffset + i >= 0 && start - imageRegisterOffset + i < imageRegisterCount)
                covered[static_cast<std::size_t>(start - imageRegisterOffset + i)] = true;
    return covered;
}

// (start, count) of each transaction planned for `mode` on `job`.
QList<QPair<int, int>> plannedRequests(ExchangeMode mode, const ExchangeJob& job)
{
    QList<QPair<int, int>> out;
    for (const Transaction& t : plannedTransactions(mode, job))
        out << qMakePair(t.start, t.count);
    return out;
}

// The planned requests found in `requests` in their order; every other request must
// repeat the one before it or read registers of blocks already asked for (a check read).
QList<QPair<int, int>> plannedBlocksIn(const QList<QPair<int, int>>& requests, const QList<QPair<int, int>>& planned)
{
    QList<QPair<int, int>> found;
    int readUpTo = imageRegisterOffset;
    for (const QPair<int, int>& r : requests) {
        if (found.size() < planned.size() && r == planned[found.size()]) {
            found << r;
            readUpTo = std::max(readUpTo, r.first + r.second);
            continue;
        }
        const bool repeat = !found.isEmpty() && r == found.last();
        const bool check = r.first < readUpTo && r.first + r.second <= readUpTo + maxBlockRegisters;
        if (!repeat && !check)
            return {};
    }
    return found;
}

class EngineOverPty : public testing::Test {
protected:
    // Starts the simulator with `options` and points COM1 at it.
    void startSim(std::vector<std::string> options = {})
    {
        ASSERT_TRUE(sim.start(options)) << sim.error();
        host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(sim.linkPath()));
    }

    // Runs one operation to its end; false when it did not end in time.
    bool run(ExchangeMode mode, int timeoutMs = 15000)
    {
        const qsizetype before = host.results.size();
        if (!host.start(engine, mode))
            return true;  // refused
        const bool ended = waitUntil([&] { return host.results.size() > before; }, timeoutMs);
        lastSuccess = ended && host.results.last().success();
        lastFailure = ended ? host.results.last().failure : ExchangeFailure::none;
        return ended;
    }

    EngineOverPty() { host.follow(engine); }

    FakeHost host;
    ExchangeEngine engine;
    SimProcess sim;
    bool lastSuccess = false;
    ExchangeFailure lastFailure = ExchangeFailure::none;
};

}  // namespace

TEST(SelectedRange, TableOfElements)
{
    struct Case {
        int tab, row;
        SelectedRange expected;
    };
    const Case cases[] = {
        {ekInput, 0, {22, 12, {0, 0, 0, 0}, 0, 0}},
        {ekInput, 1, {23, 12, {0, 0, 0, 0}, 0, 0}},
        {ekInput, 22, {39, 12, {0, 0, 0, 0}, 0, 0}},
        {ekInput, 23, {40, 6, {0, 0, 0, 0}, 0, 0}},
        {ekOutput, 0, {12, 12, {0, 4, 8, 17}, 4, 0}},
        {ekOutput, 5, {12, 12, {1, 5, 9, 18}, 4, 0}},
        {ekOutput, 15, {12, 12, {3, 7, 11, 19}, 4, 0}},
        {ekTimer, 0, {12, 8, {19, 0, 0, 0}, 1, 0}},
        {ekTimer, 15, {16, 8, {21, 0, 0, 0}, 1, 0}},
        {ekCounter, 0, {16, 8, {21, 0, 0, 0}, 1, 0}},
        {ekCounter, 7, {17, 8, {22, 0, 0, 0}, 1, 0}},
        // No row (or one outside the tab) is taken as the first row.
        {ekInput, -1, {22, 12, {0, 0, 0, 0}, 0, 0}},
        {ekCounter, 8, {16, 8, {21, 0, 0, 0}, 1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(computeSelectedRange(c.tab, c.row), c.expected) << "tab " << c.tab << " row " << c.row;

    // Every input's window holds all six of its command slots and stays in the image.
    for (int k = 0; k < rowCount(ekInput); ++k) {
        const SelectedRange r = computeSelectedRange(ekInput, k);
        const int commands = registerOfElement(ElementField::inputCommands, k);
        EXPECT_LE(r.blockIndex * exchangeBlockSize, commands);
        EXPECT_GE(r.blockIndex * exchangeBlockSize + r.registerCount, commands + inputCommandLines);
        EXPECT_LE(r.blockIndex * exchangeBlockSize + r.registerCount, imageRegisterCount);
    }
}

TEST(SelectedRange, CommandWordsAndProgress)
{
    EXPECT_EQ(commandWord(ekTimer, 0, emStart), 0x0015);
    EXPECT_EQ(commandWord(ekInput, 4, emStop), 0x0402);
    EXPECT_EQ(commandWord(ekCounter, 7, emStop), 0x0720);
    EXPECT_EQ(commandWord(ekOutput, 3, emResetAll), 0x035B);
    EXPECT_EQ(commandWord(ekInput, 255 + 1, emStart), 0x0001);  // row taken to 8 bits
    const int expected[] = {2, 5, 7, 10, 12, 15};
    for (int b = 1; b <= 6; ++b)
        EXPECT_EQ(progressOf(b), expected[b - 1]);
    EXPECT_EQ(progressOf(40), 100);
    EXPECT_EQ(progressOf(41), 102);
}

// A run is a list of transactions worked out when it starts.
TEST(ExchangePlan, TransactionsOfEachMode)
{
    using K = Transaction::Kind;
    const auto job = [](bool fast, int block, int tab, int row) {
        ExchangeJob j;
        j.settings.pacing = {fast, 100, 3, block};
        j.tab = tab;
        j.row = row;
        return j;
    };
    struct Case {
        const char* what;
        ExchangeMode mode;
        ExchangeJob job;
        std::size_t size;
        std::vector<Transaction> first;  // the first transactions
        Transaction last;
    };
    const Case cases[] = {
        {"Read all, standard", emReadAll, job(false, 8, 0, 0), 41,
         {{K::block, 3, 4, 8, 0}, {K::block, 3, 12, 8, 1}}, {K::block, 3, 324, 6, 40}},
        {"Write all, standard", emWriteAll, job(false, 8, 0, 0), 41,
         {{K::block, 16, 4, 8, 0}, {K::block, 16, 12, 8, 1}}, {K::block, 16, 324, 6, 40}},
        {"Read all, fast: 8 and 9 in turn", emReadAll, job(true, 8, 0, 0), 39,
         {{K::block, 3, 4, 8, 0}, {K::block, 3, 12, 9, 1}, {K::block, 3, 21, 8, 2}}, {K::block, 3, 327, 3, 38}},
        {"Write all, fast keeps its blocks", emWriteAll, job(true, 8, 0, 0), 41,
         {{K::block, 16, 4, 8, 0}}, {K::block, 16, 324, 6, 40}},
        {"Read all, fast, blocks of 61 and 60", emReadAll, job(true, 61, 0, 0), 6,
         {{K::block, 3, 4, 61, 0}, {K::block, 3, 65, 60, 1}}, {K::block, 3, 307, 23, 5}},
        {"Read all, standard, blocks of 20", emReadAll, job(false, 20, 0, 0), 17,
         {{K::block, 3, 4, 20, 0}}, {K::block, 3, 324, 6, 16}},
        {"Read selected, output 6", emReadSelected, job(false, 8, ekOutput, 5), 5,
         {{K::block, 3, 100, 12, 0}, {K::block, 3, 12, 8, 1}, {K::block, 3, 44, 8, 2}}, {K::block, 3, 148, 8, 4}},
        {"Write selected, timer 1", emWriteSelected, job(true, 8, ekTimer, 0), 2,
         {{K::block, 16, 100, 8, 0}}, {K::block, 16, 156, 8, 1}},
        {"Read selected, last input", emReadSelected, job(false, 8, ekInput, 23), 1, {}, {K::block, 3, 324, 6, 0}},
        {"Start", emStart, job(false, 8, ekTimer, 0), 1, {}, {K::command, 16, 2, 1, 0}},
        {"Stop", emStop, job(true, 8, ekInput, 3), 1, {}, {K::command, 16, 2, 1, 0}},
        {"Reset all", emResetAll, job(false, 8, 0, 0), 1, {}, {K::command, 16, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Transaction> plan = plannedTransactions(c.mode, c.job);
        ASSERT_EQ(plan.size(), c.size);
        for (std::size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(plan[i], c.first[i]) << i;
        EXPECT_EQ(plan.back(), c.last);
        if (c.mode == emReadAll || c.mode == emWriteAll) {
            int next = imageRegisterOffset;  // the blocks cover the image once, in order
            for (const Transaction& t : plan) {
                EXPECT_EQ(t.start, next);
                next += t.count;
            }
            EXPECT_EQ(next, holdingRegisterCount);
        }
    }
}

// Fast exchange's read lengths: every block size gives lengths that cover the image,
// never two alike in a row, none beyond the receive buffer.
TEST(ExchangePlan, FastReadLengthsNeverRepeatTheOneBefore)
{
    for (int block = 1; block <= maxBlockRegisters; ++block) {
        const std::vector<int> lengths = fastReadLengths(imageRegisterCount, block);
        int sum = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            sum += lengths[i];
            EXPECT_GE(lengths[i], 1) << block;
            EXPECT_LE(lengths[i], std::min(block + 1, maxBlockRegisters)) << block;
            if (i > 0) {
                EXPECT_NE(lengths[i], lengths[i - 1]) << block << " at " << i;
            }
        }
        EXPECT_EQ(sum, imageRegisterCount) << block;
        EXPECT_LE(lengths.size(), static_cast<std::size_t>(terminalLayout.blockCount(block))) << block;
    }
}

// Check reads avoid every length sent within the horizon, and still cover the block.
TEST(StaleReply, CheckReadsAvoidTheLengthsOfRecentRequests)
{
    EXPECT_EQ(confirmationReads(4, 8, {8, 9}), (std::vector<RegisterRange>{{4, 10}}));
    EXPECT_EQ(confirmationReads(324, 6, {7, 8}), (std::vector<RegisterRange>{{321, 9}}));
    EXPECT_EQ(confirmationReads(4, 60, {61}), (std::vector<RegisterRange>{{4, 31}, {35, 29}}));
    EXPECT_EQ(confirmationReads(4, 61, {31, 30}), (std::vector<RegisterRange>{{4, 32}, {36, 29}}));
}

TEST_F(EngineOverPty, WriteAllThenReadAllMoveEveryRegister)
{
    startSim();
    const ConfigImage written = randomImage(7);
    host.image = written;

    ASSERT_TRUE(run(emWriteAll));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    EXPECT_TRUE(engine.isIdle());
    EXPECT_FALSE(engine.comPort().isOpen());

    // 41 transactions, each a navy request and a maroon reply, no repetition.
    QList<QPair<int, int>> expected;
    for (int b = 0; b < exchangeBlockCount; ++b)
        expected << qMakePair(terminalAddress(b * exchangeBlockSize), blockRegisterCount(b));
    EXPECT_EQ(host.requests(), expected);
    for (const LogLine& l : host.linesStartingWith(">> "))
        EXPECT_EQ(l.colour, LogColour::navy);
    const QList<LogLine> replies = host.linesStartingWith("<< ");
    EXPECT_EQ(replies.size(), 41);
    for (const LogLine& l : replies)
        EXPECT_EQ(l.colour, LogColour::maroon);
    EXPECT_TRUE(host.retryLines().isEmpty());
    EXPECT_EQ(host.log.size(), 82);

    // Progress 0, 2, 5, 7, 10 ... 100, 102, then hidden.
    ASSERT_EQ(host.progress.size(), 42);
    EXPECT_EQ(host.progress[0], 0);
    for (int b = 1; b <= 41; ++b)
        EXPECT_EQ(host.progress[b], b * 5 / 2);
    EXPECT_FALSE(host.progressVisible);
    EXPECT_EQ(host.results.last().blocksTransferred, 41);
    EXPECT_EQ(host.results.last().blocksInTransfer, 41);
    EXPECT_EQ(host.notices, QList<ExchangeNotice>{ExchangeNotice::writeAllDone});
    EXPECT_EQ(host.toldTexts, QStringList{QStringLiteral("Запись прошла успешно")});

    // Read everything back into a cleared image.
    host.image.clearImage();
    host.log.clear();
    host.progress.clear();
    host.clearNotices();
    ASSERT_TRUE(run(emReadAll));
    ASSERT_TRUE(lastSuccess);
    EXPECT_TRUE(host.image == written);
    EXPECT_EQ(host.requests(), expected);
    EXPECT_EQ(host.results.last().mode, emReadAll);
    ASSERT_EQ(host.toldTexts, QStringList{QStringLiteral("Чтение прошло успешно")});
    EXPECT_EQ(host.progress.last(), 102);
}

TEST_F(EngineOverPty, SelectedTransfersMoveTheElementsBlocks)
{
    const ConfigImage terminal = randomImage(11);
    const std::string loadFile = sim.path("terminal.vkf");
    ASSERT_TRUE(saveConfigFile(loadFile, terminal));
    const std::string saveFile = sim.path("saved.vkf");
    startSim({"--load", loadFile, "--save", saveFile});

    struct Case {
        int tab, row;
        QList<QPair<int, int>> requests;
    };
    const QList<Case> cases = {
        {ekInput, 0, {{180, 12}}},
        {ekInput, 1, {{188, 12}}},
        {ekInput, 23, {{324, 6}}},
        {ekOutput, 5, {{100, 12}, {12, 8}, {44, 8}, {76, 8}, {148, 8}}},
        {ekTimer, 3, {{108, 8}, {164, 8}}},
        {ekCounter, 7, {{140, 8}, {180, 8}}},
    };
    ConfigImage onTerminal = terminal;
    for (const Case& c : cases) {
        const std::string what = "tab " + std::to_string(c.tab) + " row " + std::to_string(c.row);
        host.tab = c.tab;
        host.row = c.row;

        // Read selected into an empty image: exactly the covered registers arrive.
        host.image.clearImage();
        host.log.clear();
        ASSERT_TRUE(run(emReadSelected)) << what;
        ASSERT_TRUE(lastSuccess) << what;
        EXPECT_EQ(host.requests(), c.requests) << what;
        const std::vector<bool> covered = coveredRegisters(c.requests);
        for (int r = 0; r < imageRegisterCount; ++r)
            ASSERT_EQ(host.image.reg(r), covered[static_cast<std::size_t>(r)] ? onTerminal.reg(r) : 0)
                << what << " register " << r;
        EXPECT_EQ(host.results.last().tab, c.tab) << what;
        EXPECT_EQ(host.results.last().row, c.row) << what;

        // Write selected from another image: the terminal takes exactly those registers.
        host.image = randomImage(100 + c.tab * 30 + c.row);
        host.log.clear();
        ASSERT_TRUE(run(emWriteSelected)) << what;
        ASSERT_TRUE(lastSuccess) << what;
        EXPECT_EQ(host.requests(), c.requests) << what;
        for (int r = 0; r < imageRegisterCount; ++r)
            if (covered[static_cast<std::size_t>(r)])
                onTerminal.setReg(r, host.image.reg(r));
        ConfigImage saved;
        ASSERT_EQ(loadConfigFile(saveFile, saved), LoadResult::read);
        EXPECT_TRUE(saved == onTerminal) << what;
    }
    // No notice, no progress, nothing of Read all's finish.
    EXPECT_TRUE(host.toldTexts.isEmpty());
    EXPECT_TRUE(host.progress.isEmpty());
}

TEST_F(EngineOverPty, StartStopResetSendTheirCommandWords)
{
    const std::string commandsFile = sim.path("commands");
    startSim({"--commands", commandsFile});

    struct Case {
        ExchangeMode operation;
        int tab, row;
        QString request;   // expected request line
        QString success;   // expected success line
        int selectedRow;   // the row selected afterwards
    };
    const Case cases[] = {
        {emStart, ekTimer, 0, ">> 01 10 00 02 00 01 02 00 15 66 7D ", "Старт прошел успешно", 0},
        {emStop, ekCounter, 3, "", "Стоп прошел успешно", 3},
        {emResetAll, ekOutput, 5, "", "Общий сброс прошел успешно", 5},
        // No row selected: the first row is used and selected.
        {emStart, ekOutput, -1, "", "Старт прошел успешно", 0},
    };
    for (const Case& c : cases) {
        host.tab = c.tab;
        host.row = c.row;
        host.log.clear();
        ASSERT_TRUE(run(c.operation));
        ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
        ASSERT_EQ(host.log.size(), 3);
        if (!c.request.isEmpty()) {
            EXPECT_EQ(host.log[0].text, c.request);
        }
        EXPECT_EQ(host.log[0].colour, LogColour::navy);
        EXPECT_EQ(host.log[1].colour, LogColour::maroon);
        EXPECT_EQ(host.log[2].text, c.success);
        EXPECT_EQ(host.log[2].colour, LogColour::maroon);
        EXPECT_EQ(host.results.last().row, c.selectedRow);
        EXPECT_FALSE(engine.comPort().isOpen());
    }
    EXPECT_TRUE(host.toldTexts.isEmpty());
    EXPECT_TRUE(host.progress.isEmpty());
    EXPECT_TRUE(host.image == ConfigImage());
    ASSERT_TRUE(waitUntil([&] { return readFile(commandsFile) == "21 1\n32 4\n91 6\n11 1\n"; }, 3000))
        << readFile(commandsFile);
}

TEST_F(EngineOverPty, RepetitionsAndFinalErrors)
{
    // Transactions as the simulator counts them:
    //  1-4   Start: three lost requests, then success
    //  5-11  Read selected on an output of an all-zero terminal: bad CRC, good; good; bad CRC,
    //        good; then two good (the line has settled after each repetition, and all-zero
    //        blocks alike are the usual unprogrammed ones: nothing is read twice)
    //  12-15 Stop: no answer four times
    //  16-19 Stop: bad CRC four times
    startSim({"--fault-no-reply", "@1,2,3,12,13,14,15", "--fault-bad-crc", "@5,8,16,17,18,19"});
    host.tab = ekOutput;
    host.row = 2;

    ASSERT_TRUE(run(emStart));
    EXPECT_TRUE(lastSuccess);
    EXPECT_EQ(host.retryLines(), (QStringList{"Ошибка. Повтор (попытка 1)", "Ошибка. Повтор (попытка 2)",
                                              "Ошибка. Повтор (попытка 3)"}));
    EXPECT_EQ(host.linesStartingWith(">> ").size(), 4);
    for (const LogLine& l : host.log)
        if (l.text.startsWith(QStringLiteral("Ошибка"))) {
            EXPECT_EQ(l.colour, LogColour::none);
        }

    // A success after a repetition resets the count: the next failure says 1 again.
    host.log.clear();
    ASSERT_TRUE(run(emReadSelected));
    EXPECT_TRUE(lastSuccess);
    EXPECT_EQ(host.retryLines(), (QStringList{"Ошибка. Повтор (попытка 1)", "Ошибка. Повтор (попытка 1)"}));
    const QList<LogLine> replies = host.linesStartingWith("<< ");
    ASSERT_EQ(replies.size(), 7);
    EXPECT_EQ(replies[0].colour, LogColour::none);  // the corrupted reply stays uncoloured
    EXPECT_EQ(replies[1].colour, LogColour::maroon);
    EXPECT_TRUE(host.toldTexts.isEmpty());

    const struct {
        QString message;
        ExchangeFailure failure;
    } finalErrors[] = {
        {QStringLiteral("Ошибка: нет ответа."), ExchangeFailure::noReply},
        {QStringLiteral("Ошибка: потеря данных."), ExchangeFailure::dataLoss},
    };
    for (const auto& [message, failure] : finalErrors) {
        host.log.clear();
        host.clearNotices();
        ASSERT_TRUE(run(emStop));
        EXPECT_FALSE(lastSuccess);
        EXPECT_EQ(lastFailure, failure);
        EXPECT_EQ(engine.lastResult().failure, failure);
        EXPECT_EQ(host.retryLines(), (QStringList{"Ошибка. Повтор (попытка 1)", "Ошибка. Повтор (попытка 2)",
                                                  "Ошибка. Повтор (попытка 3)", message}));
        EXPECT_EQ(host.log.last().text, message);
        EXPECT_EQ(host.failures, QList<ExchangeFailure>{failure});
        EXPECT_EQ(host.toldTexts, QStringList{message});
        EXPECT_TRUE(engine.isIdle());
        EXPECT_FALSE(engine.comPort().isOpen());
        EXPECT_EQ(engine.state(), EngineState::idle);
    }
}

// A refusal keeps its exception code to the end: each try's log line names it, and
// so do the last log line and the failure's text; the box keeps the failure's text.
TEST_F(EngineOverPty, RefusalsNameTheirExceptionCode)
{
    const QString refusal = QStringLiteral("Терминал отказал: исключение 2, недопустимый адрес данных");
    startSim({"--fault-exception", "2:1"});
    ASSERT_TRUE(run(emStop));
    EXPECT_FALSE(lastSuccess);
    EXPECT_EQ(lastFailure, ExchangeFailure::dataLoss);
    EXPECT_EQ(host.linesStartingWith(refusal).size(), 4);
    const QString failure = QStringLiteral("Ошибка: терминал отказал: исключение 2, недопустимый адрес данных.");
    EXPECT_EQ(host.log.last().text, failure);
    EXPECT_EQ(engine.lastResult().failureText, failure);
    EXPECT_EQ(engine.lastResult().refusal(), 2);
    // Each of the four tries met the refusal.
    ASSERT_EQ(engine.lastResult().faults.size(), 4u);
    for (const TryFault& fault : engine.lastResult().faults) {
        EXPECT_EQ(fault.kind, TryFault::exception);
        EXPECT_EQ(fault.exceptionCode, 2);
    }
    EXPECT_EQ(host.toldTexts, QStringList{QStringLiteral("Ошибка: потеря данных.")});
    for (const LogLine& l : host.log) {
        if (!l.text.startsWith(QStringLiteral(">> "))) {
            EXPECT_EQ(l.colour, LogColour::none) << l.text.toStdString();
        }
    }
}

// A reply that comes again while the next request waits for its pause is a stray of
// its own: the log and the capture show those bytes alone, not the reply taken before them.
TEST_F(EngineOverPty, AStrayReplyIsShownAlone)
{
    startSim({"--fault-duplicate", "40:@3"});
    host.settings.pacing.fast = true;
    host.settings.pacing.requestGapMs = 300;  // the copy comes while the next request waits
    host.settings.pacing.blockRegisters = 60;  // a few requests
    QList<QByteArray> strays;
    QObject::connect(&engine, &ExchangeEngine::frameObserved, &engine, [&](const QByteArray& bytes, FrameVerdict v) {
        if (v == FrameVerdict::stray)
            strays << bytes;
    });
    ASSERT_TRUE(run(emReadAll, 60000));
    EXPECT_TRUE(lastSuccess);
    const QStringList lines = host.texts();
    const qsizetype told = lines.indexOf(QStringLiteral("Ответ без запроса: линия ждёт, пока придут ответы на прежние запросы"));
    ASSERT_GE(told, 2) << lines.join('\n').toStdString();
    // The stray line, and the third reply taken before it (the copy is of that one).
    const QString stray = lines[told - 1];
    QString taken;
    for (qsizetype k = told - 2; k >= 0 && taken.isEmpty(); --k)
        if (lines[k].startsWith(QStringLiteral("<< ")))
            taken = lines[k];
    EXPECT_EQ(stray, taken) << lines.join('\n').toStdString();
    ASSERT_EQ(strays.size(), 1);
    EXPECT_EQ(QString::fromStdString(frameLogText("<< ", reinterpret_cast<const uint8_t*>(strays[0].constData()),
                                                  static_cast<std::size_t>(strays[0].size()))),
              stray);
}

// A stop asked while a run waits to start (queued from inside a handler) ends that
// run as soon as it has started; its starter is told.
TEST_F(EngineOverPty, AStopReachesARunQueuedFromAHandler)
{
    startSim();
    ExchangeResult queued;
    bool queuedEnded = false;
    ASSERT_TRUE(engine.start(emStart, host.job(), host.image, [&](const ExchangeResult&) {
        EXPECT_TRUE(engine.start(emReadAll, host.job(), host.image, [&](const ExchangeResult& r) {
            queued = r;
            queuedEnded = true;
        }));
        engine.stop();
    }));
    ASSERT_TRUE(waitUntil([&] { return queuedEnded; }, 15000));
    EXPECT_EQ(queued.mode, emReadAll);
    EXPECT_EQ(queued.failure, ExchangeFailure::stopped);
    EXPECT_EQ(queued.blocksTransferred, 0);
}

TEST_F(EngineOverPty, ARefusalThenAnAnswerSucceeds)
{
    startSim({"--fault-exception", "6:@1"});
    ASSERT_TRUE(run(emStart));
    EXPECT_TRUE(lastSuccess);
    EXPECT_EQ(host.linesStartingWith(QStringLiteral("Терминал отказал: исключение 6, устройство занято")).size(), 1);
    EXPECT_EQ(host.retryLines(), QStringList{QStringLiteral("Ошибка. Повтор (попытка 1)")});
    // The refusal stays with the try that met it.
    const std::vector<TryFault> refused{{TryFault::exception, QString(), 6, 0}};
    EXPECT_EQ(engine.lastResult().faults, refused);
    EXPECT_EQ(engine.lastResult().refusal(), 0);
    EXPECT_TRUE(engine.lastResult().failureText.isEmpty());
}

TEST_F(EngineOverPty, RepeatedCommandUsesTheRowSelectedThen)
{
    const std::string commandsFile = sim.path("commands");
    startSim({"--fault-no-reply", "@1", "--commands", commandsFile});
    host.tab = ekTimer;
    host.row = 0;
    ASSERT_TRUE(host.start(engine, emStart));
    ASSERT_TRUE(waitUntil([&] { return !host.log.isEmpty(); }, 5000));
    engine.selectElement(ekTimer, 4);  // the user picks another row while the repetition is pending
    ASSERT_TRUE(waitUntil([&] { return !host.results.isEmpty(); }, 5000));
    const QList<LogLine> requests = host.linesStartingWith(">> ");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].text.startsWith(QStringLiteral(">> 01 10 00 02 00 01 02 00 15 ")));
    EXPECT_TRUE(requests[1].text.startsWith(QStringLiteral(">> 01 10 00 02 00 01 02 04 15 ")));
    ASSERT_TRUE(waitUntil([&] { return readFile(commandsFile) == "21 1\n21 5\n"; }, 3000))
        << readFile(commandsFile);  // a lost reply still ran its command
}

TEST_F(EngineOverPty, FailedReadAllKeepsImageAndHidesProgress)
{
    startSim({"--fault-no-reply", "@1,2,3,4"});
    host.image = randomImage(3);
    const ConfigImage before = host.image;
    ASSERT_TRUE(run(emReadAll));
    EXPECT_FALSE(lastSuccess);
    EXPECT_TRUE(host.image == before);
    EXPECT_EQ(host.progress, QList<int>{0});
    EXPECT_FALSE(host.progressVisible);
    EXPECT_EQ(host.toldTexts, QStringList{QStringLiteral("Ошибка: нет ответа.")});
}

TEST_F(EngineOverPty, OneRunAtATimeAndNoneFromInsideAHandler)
{
    // Start keeps failing for a while, so the run is in progress meanwhile.
    startSim({"--fault-no-reply", "@1,2"});
    host.tab = ekInput;
    host.row = 1;
    ASSERT_TRUE(host.start(engine, emStart));
    ASSERT_EQ(engine.exchangeMode(), emStart);

    // A second operation while one runs is refused silently.
    EXPECT_FALSE(host.start(engine, emReadAll));
    EXPECT_FALSE(host.start(engine, emReadSelected));
    EXPECT_EQ(engine.exchangeMode(), emStart);
    EXPECT_TRUE(host.toldTexts.isEmpty());
    EXPECT_TRUE(host.progress.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return !host.results.isEmpty(); }, 5000));
    EXPECT_TRUE(host.results.last().success());
    EXPECT_EQ(host.log.last().text, QStringLiteral("Старт прошел успешно"));
    EXPECT_TRUE(host.progress.isEmpty());

    // A run asked for from inside a handler (a receiver of the result) is queued by the
    // engine and starts as soon as that handler returns, before the event loop turns;
    // while it runs, a third is refused.
    int acceptedInside = 0;
    bool loopTurned = false;
    ExchangeMode startedAs = emIdle;
    const auto watch = QObject::connect(&engine, &ExchangeEngine::exchangeModeChanged, &engine, [&](ExchangeMode m) {
        if (m == emReadSelected && startedAs == emIdle)
            startedAs = loopTurned ? emIdle : m;
    });
    QObject::connect(&engine, &ExchangeEngine::finished, &engine, [&](const ExchangeResult& result) {
        if (result.mode != emStop)
            return;
        QTimer::singleShot(0, &engine, [&] { loopTurned = true; });
        if (host.start(engine, emReadSelected))
            ++acceptedInside;
        EXPECT_TRUE(engine.isIdle()) << "queued, not started inside the handler";
    });
    ASSERT_TRUE(run(emStop));
    EXPECT_TRUE(lastSuccess);
    EXPECT_EQ(acceptedInside, 1);
    EXPECT_EQ(startedAs, emReadSelected) << "started when the handler returned, without a timer";
    EXPECT_FALSE(host.start(engine, emStart)) << "a run is under way";
    ASSERT_TRUE(waitUntil([&] { return engine.isIdle(); }, 15000));
    EXPECT_EQ(host.results.last().mode, emReadSelected);
    QObject::disconnect(watch);
}

// A run's completion reaches its starter alone: two starters, each told its own run.
TEST_F(EngineOverPty, ACompletionReachesItsStarterAlone)
{
    startSim();
    host.tab = ekTimer;
    std::vector<ExchangeMode> first, second;
    const ExchangeJob job = host.job();
    ASSERT_TRUE(engine.start(emStart, job, host.image, [&](const ExchangeResult& r) {
        first.push_back(r.mode);
        // The next run, from inside the completion: queued, told to its own starter.
        EXPECT_TRUE(engine.start(emReadSelected, job, host.image,
                                 [&](const ExchangeResult& next) { second.push_back(next.mode); }));
    }));
    ASSERT_TRUE(waitUntil([&] { return !second.empty(); }, 15000));
    EXPECT_EQ(first, std::vector<ExchangeMode>{emStart});
    EXPECT_EQ(second, std::vector<ExchangeMode>{emReadSelected});
    EXPECT_TRUE(engine.isIdle());
}

// The engine's state as a value: what a prompt reply, a late one, a stop and a lost
// line go through.
TEST_F(EngineOverPty, StatesOfARun)
{
    using S = EngineState;
    startSim({"--fault-no-reply", "@2"});
    host.tab = ekTimer;
    ASSERT_TRUE(run(emStart));  // a prompt reply
    ASSERT_TRUE(lastSuccess);
    EXPECT_EQ(host.states, (QList<S>{S::pacing, S::sending, S::waiting, S::idle}));

    // A command right after a command: the first one's echo may still come twice, so the
    // line drains first; no reply to the first try: the line drains, then the repetition.
    host.states.clear();
    ASSERT_TRUE(run(emStart));
    ASSERT_TRUE(lastSuccess);
    EXPECT_EQ(host.states, (QList<S>{S::draining, S::pacing, S::sending, S::waiting, S::draining, S::pacing,
                                     S::sending, S::waiting, S::idle}));
    EXPECT_EQ(engine.state(), S::idle);
}

// ---- a reply counts only for the request it answers ----

namespace {

// Every register is either untouched (0 in a cleared image) or what the terminal holds.
::testing::AssertionResult onlyTerminalData(const ConfigImage& image, const ConfigImage& terminal)
{
    for (int r = 0; r < imageRegisterCount; ++r)
        if (image.reg(r) != 0 && image.reg(r) != terminal.reg(r))
            return ::testing::AssertionFailure() << "register " << r << " holds " << image.reg(r)
                                                 << ", the terminal " << terminal.reg(r);
    return ::testing::AssertionSuccess();
}

}  // namespace

class ReplyDelay : public EngineOverPty {
protected:
    // A terminal with a known program at `baud`, its replies paced as the line
    // would and `turnaroundMs` after each request, plus `extra` options.
    void startTerminal(int baud, int turnaroundMs, std::vector<std::string> extra = {})
    {
        terminal = randomImage(static_cast<unsigned>(baud + turnaroundMs));
        for (int r = 0; r < imageRegisterCount; ++r)
            if (terminal.reg(r) == 0)
                terminal.setReg(r, 1);  // 0 means "not read" in these tests
        loadFile = sim.path("terminal.vkf");
        saveFile = sim.path("saved.vkf");
        ASSERT_TRUE(saveConfigFile(loadFile, terminal));
        std::vector<std::string> options = {"--load", loadFile, "--save", saveFile, "--baud", std::to_string(baud),
                                            "--pace", "--turnaround", std::to_string(turnaroundMs)};
        options.insert(options.end(), extra.begin(), extra.end());
        startSim(options);
        host.settings.baudIndex = baudIndexOf(baud);
    }

    // The outcome of a failed run: the final notice, nothing else.
    void expectFailureBox(const std::string& what)
    {
        ASSERT_EQ(host.toldTexts.size(), 1) << what;
        EXPECT_TRUE(host.toldTexts[0] == QStringLiteral("Ошибка: нет ответа.") ||
                    host.toldTexts[0] == QStringLiteral("Ошибка: потеря данных."))
            << what << ": " << host.toldTexts[0].toStdString();
    }

    ConfigImage terminal;
    std::string loadFile, saveFile;
};

// A terminal that answers late makes the first try time out; its reply must never
// be taken for a later request. Whatever the delay, a run either succeeds with
// exactly the terminal's data or ends with the failure box.
TEST_F(ReplyDelay, SuccessImpliesExactDataForEveryDelayAndSpeed)
{
    struct Case {
        int baud, turnaroundMs;
    };
    const Case cases[] = {
        {4800, 0},   {4800, 25},  {4800, 45},   {4800, 70},   {4800, 150},  {4800, 300},
        {19200, 0},  {19200, 80}, {19200, 95},  {19200, 105}, {19200, 200},
        {115200, 0}, {115200, 90}, {115200, 98}, {115200, 102}, {115200, 300},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.baud) + " baud, " + std::to_string(c.turnaroundMs) + " ms";
        startTerminal(c.baud, c.turnaroundMs);
        // Read selected on an output: a 12-register window, then four blocks of 8.
        host.tab = ekOutput;
        host.row = 5;
        host.image.clearImage();
        host.log.clear();
        host.clearNotices();
        ASSERT_TRUE(run(emReadSelected, 30000)) << what;
        EXPECT_TRUE(onlyTerminalData(host.image, terminal)) << what;
        if (lastSuccess) {
            const std::vector<bool> covered = coveredRegisters({{100, 12}, {12, 8}, {44, 8}, {76, 8}, {148, 8}});
            for (int r = 0; r < imageRegisterCount; ++r) {
                if (covered[static_cast<std::size_t>(r)]) {
                    ASSERT_EQ(host.image.reg(r), terminal.reg(r)) << what << " register " << r;
                }
            }
            EXPECT_TRUE(host.toldTexts.isEmpty()) << what;
        } else {
            expectFailureBox(what);
        }
        // A prompt terminal always succeeds; one far beyond the window never does.
        if (c.turnaroundMs == 0) {
            EXPECT_TRUE(lastSuccess) << what;
        }
        if (c.turnaroundMs >= 150) {
            EXPECT_FALSE(lastSuccess) << what;
        }
        EXPECT_EQ(sim.stop(), 0) << what;
    }
}

// The case found in the field: 4800 baud, a terminal that answers just after the
// window. Read all fails instead of storing neighbouring blocks.
TEST_F(ReplyDelay, ReadAllAtTheEdgeOfTheWindowNeverStoresAnotherBlock)
{
    for (int turnaround : {35, 45}) {
        const std::string what = std::to_string(turnaround) + " ms";
        startTerminal(4800, turnaround);
        host.image.clearImage();
        host.clearNotices();
        ASSERT_TRUE(run(emReadAll, 60000)) << what;
        EXPECT_TRUE(onlyTerminalData(host.image, terminal)) << what;
        if (lastSuccess) {
            EXPECT_TRUE(host.image == terminal) << what;
        } else {
            expectFailureBox(what);
        }
        EXPECT_EQ(sim.stop(), 0) << what;
    }
}

// Replies that come 250 ms late now and then: the late ones are discarded, the
// repetitions answer, and the result is exact in both directions.
TEST_F(ReplyDelay, OccasionalLateRepliesAreDiscardedAndTheRunStaysExact)
{
    startTerminal(9600, 5, {"--fault-late", "250:@2,5,9,30"});
    host.image.clearImage();
    ASSERT_TRUE(run(emReadAll, 60000));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    EXPECT_TRUE(host.image == terminal);
    EXPECT_EQ(host.retryLines().size(), 4);

    // Write all of another program with late echoes: the terminal ends with it.
    host.image = randomImage(99);
    host.log.clear();
    host.clearNotices();
    ASSERT_TRUE(run(emWriteAll, 60000));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(saveFile, saved), LoadResult::read);
    EXPECT_TRUE(saved == host.image);
}

// Whole frames that answer another request are judged like damaged ones: logged,
// explained, repeated; the repetition's reply is the one that counts.
TEST_F(ReplyDelay, RepliesToAnotherRequestAreRepeatedAndLogged)
{
    struct Case {
        const char* what;
        std::vector<std::string> fault;
        ExchangeMode before;  // an operation run first, or emIdle
        ExchangeMode operation;
        int tab, row;
        QString reason;
    };
    const Case cases[] = {
        {"reply from another terminal", {"--fault-other-address", "@1"}, emIdle, emReadSelected,
         ekInput, 0, "терминал 2 вместо 1"},
        {"reply to a 12-register read answering a read of 8", {"--fault-previous-reply", "@2"}, emIdle,
         emReadSelected, ekOutput, 5, "24 байт данных вместо 16"},
        {"write echo of the previous block", {"--fault-previous-reply", "@3"}, emIdle,
         emWriteSelected, ekOutput, 5, "регистры 12+8 вместо 44+8"},
        {"write echo answering a read", {"--fault-previous-reply", "@2"}, emStart,
         emReadSelected, ekInput, 0, "функция 10 вместо 03"},
    };
    for (const Case& c : cases) {
        startTerminal(19200, 5, c.fault);
        host.tab = c.tab;
        host.row = c.row;
        if (c.before != emIdle) {
            ASSERT_TRUE(run(c.before)) << c.what;
            ASSERT_TRUE(lastSuccess) << c.what;
        }
        host.image = c.operation == emWriteSelected ? terminal : ConfigImage();
        host.log.clear();
        host.clearNotices();
        ASSERT_TRUE(run(c.operation)) << c.what;
        ASSERT_TRUE(lastSuccess) << c.what << "\n" << host.texts().join('\n').toStdString();
        EXPECT_TRUE(onlyTerminalData(host.image, terminal)) << c.what;
        const QStringList texts = host.texts();
        const qsizetype at = texts.indexOf(QStringLiteral("Ответ не на этот запрос: ") + c.reason);
        ASSERT_GT(at, 0) << c.what << "\n" << texts.join('\n').toStdString();
        EXPECT_TRUE(texts[at - 1].startsWith(QStringLiteral("<< "))) << c.what;
        EXPECT_EQ(host.log[at - 1].colour, LogColour::none) << c.what;
        EXPECT_EQ(texts[at + 1], QStringLiteral("Ошибка. Повтор (попытка 1)")) << c.what;
        EXPECT_EQ(host.retryLines().size(), 1) << c.what;
        EXPECT_TRUE(host.toldTexts.isEmpty()) << c.what;
        EXPECT_EQ(sim.stop(), 0) << c.what;
    }
}

// 0 is the broadcast address that every terminal on the line executes; 256 would
// go out as 0. No operation sends anything with such a number.
TEST(TerminalAddress, OutsideOneTo255NothingIsSentByAnyOperation)
{
    FakeHost host;
    ExchangeEngine engine;
    host.follow(engine);
    host.settings.portPaths.insert(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
    const ExchangeMode operations[] = {emReadAll, emWriteAll, emReadSelected, emWriteSelected,
                                       emStart,   emStop,     emResetAll};
    for (int address : {0, 256, 512, -1}) {
        for (ExchangeMode operation : operations) {
            host.settings.deviceAddress = address;
            host.log.clear();
            host.clearNotices();
            EXPECT_TRUE(host.start(engine, operation));
            EXPECT_TRUE(engine.isIdle());
            EXPECT_FALSE(engine.comPort().isOpen());
            ASSERT_EQ(host.log.size(), 1);
            EXPECT_EQ(host.log[0].text, terminalAddressError(address));
            ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::badAddress})
                << "no port-open notice: the port is never tried";
            EXPECT_EQ(host.toldTexts, QStringList{terminalAddressError(address)});
            EXPECT_EQ(engine.lastResult().failure, ExchangeFailure::badAddress);
            EXPECT_EQ(host.results.last().mode, operation);
        }
    }
    EXPECT_EQ(terminalAddressError(256), QStringLiteral("Номер терминала 256 вне диапазона 1–255: запрос не отправлен."));
}

// Stopping ends a run between two transactions: every request the engine sent
// reached the terminal whole and was the last thing it did; no repetition follows.
TEST_F(EngineOverPty, StopEndsAWriteBetweenTwoTransactions)
{
    enum class When { requestSent, replyTaken, replyLost, betweenTransactions };
    struct Case {
        const char* name;
        When when;
        int at;  // the request (or progress step) at which the stop comes
        std::vector<std::string> faults;
    };
    const Case cases[] = {
        {"while a request awaits its reply", When::requestSent, 5, {}},
        {"right after a reply", When::replyTaken, 3, {}},
        {"while the reply is lost", When::replyLost, 4, {"--fault-no-reply", "@4"}},
        {"between transactions, from outside the engine", When::betweenTransactions, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess peer;
        std::vector<std::string> options = {"--log", "--save", peer.path("saved.vkf")};
        options.insert(options.end(), c.faults.begin(), c.faults.end());
        ASSERT_TRUE(peer.start(options)) << peer.error();
        FakeHost stopHost;
        stopHost.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(peer.linkPath()));
        stopHost.image = randomImage(11);
        ExchangeEngine stopEngine;
        stopHost.follow(stopEngine);

        if (c.when == When::requestSent || c.when == When::replyLost)
            stopHost.onLog = [&](const LogLine& line) {
                if (line.text.startsWith(QStringLiteral(">> ")) && stopHost.requests().size() == c.at)
                    stopEngine.stop();
            };
        if (c.when == When::replyTaken)
            stopHost.onProgress = [&](int position) {
                if (position == progressOf(c.at))
                    stopEngine.stop();
            };
        stopHost.start(stopEngine, emWriteAll);
        ASSERT_EQ(stopEngine.exchangeMode(), emWriteAll);
        if (c.when == When::betweenTransactions) {
            ASSERT_TRUE(waitUntil([&] {
                return stopHost.requests().size() >= c.at && stopEngine.state() == EngineState::pacing;
            }, 15000));
            stopEngine.stop();
            EXPECT_TRUE(stopEngine.isIdle()) << "no request awaited its reply: the stop comes at once";
        }
        ASSERT_TRUE(waitUntil([&] { return !stopHost.results.isEmpty(); }, 15000));
        const int sent = static_cast<int>(stopHost.requests().size());
        if (c.when != When::betweenTransactions) {
            EXPECT_EQ(sent, c.at);
        }
        EXPECT_FALSE(stopHost.results.last().success());
        EXPECT_EQ(stopHost.results.last().failure, ExchangeFailure::stopped);
        EXPECT_EQ(stopEngine.lastResult().failure, ExchangeFailure::stopped);
        EXPECT_EQ(stopHost.log.last().text, stoppedLogLine(emWriteAll));
        EXPECT_TRUE(stopHost.retryLines().isEmpty()) << stopHost.retryLines().join('|').toStdString();
        EXPECT_TRUE(stopEngine.isIdle());
        EXPECT_FALSE(stopEngine.comPort().isOpen());
        EXPECT_EQ(stopEngine.state(), EngineState::idle);
        EXPECT_NE(stopHost.states.indexOf(EngineState::waiting), -1);
        EXPECT_EQ(stopHost.states.indexOf(EngineState::draining), -1) << "no repetition";
        EXPECT_FALSE(stopHost.progressVisible);
        EXPECT_TRUE(stopHost.toldTexts.isEmpty());

        // The terminal saw each request whole, and nothing after the last.
        ASSERT_EQ(peer.stop(), 0);
        const std::string peerLog = peer.log();
        EXPECT_EQ(peerLog.find("ignored"), std::string::npos) << peerLog;
        std::size_t seen = 0;
        for (std::size_t at = peerLog.find("<< "); at != std::string::npos; at = peerLog.find("<< ", at + 3))
            ++seen;
        EXPECT_EQ(seen, static_cast<std::size_t>(sent)) << peerLog;
        ConfigImage saved;
        ASSERT_EQ(loadConfigFile(peer.path("saved.vkf"), saved), LoadResult::read);
        for (int r = 0; r < imageRegisterCount; ++r) {
            const int block = r / exchangeBlockSize;
            if (c.when == When::replyLost && block == sent - 1)
                continue;  // whether the unanswered write was applied is the terminal's affair
            ASSERT_EQ(saved.reg(r), block < sent ? stopHost.image.reg(r) : 0) << "register " << r;
        }
    }
}

TEST_F(EngineOverPty, StopWhileIdleDoesNothing)
{
    startSim();
    QSignalSpy finished(&engine, &ExchangeEngine::finished);
    engine.stop();
    EXPECT_TRUE(engine.isIdle());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(host.log.isEmpty());
    // The next run is not stopped by it.
    ASSERT_TRUE(run(emStart));
    EXPECT_TRUE(lastSuccess);
}

// ---- fast exchange and larger blocks ----

// Fast exchange moves the same 41 blocks as the standard pacing, exactly, at every
// speed and turnaround; a reply still has to answer its own request.
TEST_F(ReplyDelay, FastExchangeMovesTheSameBlocksExactly)
{
    struct Case {
        int baud, turnaroundMs;
        std::vector<std::string> faults;
    };
    // Slow terminals answer well inside the 100 ms window: no repetition is due, even on a
    // loaded machine.
    const Case cases[] = {
        {4800, 40, {}},
        {19200, 50, {}},
        {115200, 0, {}},
        // Late replies to earlier tries, a stray byte after a whole reply, a reply from another terminal.
        {115200, 5, {"--fault-late", "250:@2,9", "--fault-extra-byte", "@5", "--fault-other-address", "@12"}},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.baud) + " baud, " + std::to_string(c.turnaroundMs) + " ms";
        startTerminal(c.baud, c.turnaroundMs, c.faults);
        host.settings.pacing.fast = true;
        host.image.clearImage();
        host.log.clear();
        host.progress.clear();
        host.clearNotices();
        ASSERT_TRUE(run(emReadAll, 60000)) << what;
        ASSERT_TRUE(lastSuccess) << what << "\n" << host.texts().join('\n').toStdString();
        EXPECT_TRUE(host.image == terminal) << what;
        // The planned blocks in order; besides them only repetitions and check reads of
        // blocks already read, after a fault.
        const QList<QPair<int, int>> planned = plannedRequests(emReadAll, host.job());
        EXPECT_EQ(plannedBlocksIn(host.requests(), planned), planned) << what;
        if (c.faults.empty()) {
            EXPECT_EQ(host.requests(), planned) << what;
        }
        EXPECT_EQ(host.retryLines().size(), c.faults.empty() ? 0 : 4)
            << what << "\n"
            << host.texts().join('\n').toStdString();
        EXPECT_EQ(host.progress.last(), 100) << what;

        host.image = randomImage(static_cast<unsigned>(c.baud));
        host.clearNotices();
        ASSERT_TRUE(run(emWriteAll, 60000)) << what;
        ASSERT_TRUE(lastSuccess) << what;
        ConfigImage saved;
        ASSERT_EQ(loadConfigFile(saveFile, saved), LoadResult::read) << what;
        EXPECT_TRUE(saved == host.image) << what;
        EXPECT_EQ(sim.stop(), 0) << what;
    }
}

// A terminal that does not answer: "no answer" after the timeout, with the set
// number of repetitions, in both pacings.
TEST_F(ReplyDelay, NoAnswerAfterTheTimeoutWithTheSetRepetitions)
{
    for (const bool fast : {false, true}) {
        startTerminal(115200, 0, {"--fault-no-reply", "1"});
        host.settings.pacing = {fast, 30, 1, exchangeBlockSize};
        host.log.clear();
        host.clearNotices();
        ASSERT_TRUE(run(emStart));
        EXPECT_FALSE(lastSuccess);
        EXPECT_EQ(host.retryLines(),
                  (QStringList{QStringLiteral("Ошибка. Повтор (попытка 1)"), QStringLiteral("Ошибка: нет ответа.")}))
            << fast;
        EXPECT_EQ(host.toldTexts, QStringList{QStringLiteral("Ошибка: нет ответа.")}) << fast;
        EXPECT_EQ(sim.stop(), 0);
    }
}

// Larger blocks: fewer transactions, the same registers, progress up to 100.
TEST_F(ReplyDelay, LargerBlocksMoveTheSameRegisters)
{
    for (const int block : {61, 20}) {
        startTerminal(57600, 5);
        host.settings.pacing = {true, 100, 3, block};
        host.image.clearImage();
        host.log.clear();
        host.progress.clear();
        host.clearNotices();
        ASSERT_TRUE(run(emReadAll, 30000)) << block;
        ASSERT_TRUE(lastSuccess) << block;
        EXPECT_TRUE(host.image == terminal) << block;
        // Fast exchange reads in blocks of two lengths in turn.
        QList<QPair<int, int>> expected;
        int r = imageRegisterOffset;
        for (const int n : fastReadLengths(imageRegisterCount, block)) {
            expected << qMakePair(r, n);
            r += n;
        }
        EXPECT_EQ(host.requests(), expected) << block;
        EXPECT_EQ(host.requests(), plannedRequests(emReadAll, host.job())) << block;
        EXPECT_EQ(host.progress.last(), 100) << block;
        for (int i = 1; i < host.progress.size(); ++i)
            EXPECT_GE(host.progress[i], host.progress[i - 1]) << block;

        host.image = randomImage(static_cast<unsigned>(block));
        ASSERT_TRUE(run(emWriteAll, 30000)) << block;
        ASSERT_TRUE(lastSuccess) << block;
        ConfigImage saved;
        ASSERT_EQ(loadConfigFile(saveFile, saved), LoadResult::read);
        EXPECT_TRUE(saved == host.image) << block;
        EXPECT_EQ(sim.stop(), 0);
    }
}

// The result lists what each try without a valid reply met, in order.
TEST_F(ReplyDelay, TheResultListsWhatEachTryMet)
{
    startTerminal(115200, 5,
                  {"--fault-bad-crc", "@1", "--fault-other-address", "@2", "--fault-exception", "3:@3",
                   "--fault-no-reply", "@4"});
    host.settings.pacing.repetitions = 4;
    std::vector<FrameVerdict> verdicts;
    QObject::connect(&engine, &ExchangeEngine::frameObserved, &engine,
                     [&](const QByteArray&, FrameVerdict v) { verdicts.push_back(v); });
    ASSERT_TRUE(run(emStart));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    using V = FrameVerdict;
    EXPECT_EQ(verdicts, (std::vector<V>{V::request, V::damaged, V::request, V::foreign, V::request, V::exception,
                                        V::request, V::request, V::accepted}));
    const std::vector<TryFault> expected = {{TryFault::damaged, QString(), 0, 0},
                                            {TryFault::foreign, QStringLiteral("терминал 2 вместо 1"), 0, 0},
                                            {TryFault::exception, QString(), 3, 0},
                                            {TryFault::noReply, QString(), 0, 0}};
    EXPECT_EQ(engine.lastResult().faults, expected);
    EXPECT_EQ(sim.stop(), 0);
}

// The capture takes the engine's verdicts: a stale reply that the frame alone would
// call accepted is recorded as the engine judged it.
TEST_F(ReplyDelay, TheCaptureTakesTheEnginesVerdicts)
{
    startTerminal(115200, 5, {"--fault-previous-reply", "@3"});
    Capture capture;
    std::vector<std::pair<QByteArray, FrameVerdict>> judged;
    QObject::connect(&engine, &ExchangeEngine::frameObserved, &engine, [&](const QByteArray& bytes, FrameVerdict v) {
        if (v != FrameVerdict::request && v != FrameVerdict::exception && v != FrameVerdict::echo)
            judged.emplace_back(bytes, v);
    });
    ASSERT_TRUE(run(emReadAll));
    ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
    EXPECT_EQ(host.image, terminal);
    const std::vector<CapturedFrame> frames = capture.recorder.frames();
    int repeated = 0;
    for (const auto& [bytes, verdict] : judged) {
        const std::vector<uint8_t> frame(bytes.begin(), bytes.end());
        const auto captured = std::find_if(frames.begin(), frames.end(), [&](const CapturedFrame& f) {
            return f.direction == FrameDirection::received && f.bytes == frame && f.verdict == verdict;
        });
        EXPECT_NE(captured, frames.end()) << verdictName(verdict) << " " << bytes.toHex(' ').toStdString();
        repeated += verdict == FrameVerdict::repeated;
    }
    EXPECT_EQ(repeated, 1);
    EXPECT_EQ(sim.stop(), 0);
}

// ---- stale replies ----

TEST(StaleReply, ConfirmationReadsHaveAnotherLengthAndCoverTheBlock)
{
    struct Case {
        const char* what;
        int start, count;
        std::vector<RegisterRange> reads;
    };
    const Case cases[] = {
        {"first block: one register more", 4, 8, {{4, 9}}},
        {"last block: one register before it", 324, 6, {{323, 7}}},
        {"a 12-register window", 100, 12, {{100, 13}}},
        {"the last register alone", 329, 1, {{328, 2}}},
        {"a block of 60", 4, 60, {{4, 61}}},
        {"the largest block: two halves", 4, 61, {{4, 31}, {35, 30}}},
        {"the largest block at the end", 269, 61, {{269, 31}, {300, 30}}},
    };
    for (const Case& c : cases) {
        const std::vector<RegisterRange> reads = confirmationReads(c.start, c.count);
        EXPECT_EQ(reads, c.reads) << c.what;
        for (const RegisterRange& r : reads) {
            EXPECT_NE(r.count, c.count) << c.what;
            EXPECT_LE(r.count, maxBlockRegisters) << c.what;
            EXPECT_GE(r.start, imageRegisterOffset) << c.what;
            EXPECT_LE(r.start + r.count, holdingRegisterCount) << c.what;
        }
    }
}

// The line and the pacing of a run: a pseudo-terminal or a serial device server,
// the standard pacing or fast exchange.
struct LineAndPacing {
    bool tcp;
    bool fast;
};

std::string lineAndPacingName(const testing::TestParamInfo<LineAndPacing>& info)
{
    return std::string(info.param.tcp ? "Tcp" : "Pty") + (info.param.fast ? "Fast" : "Standard");
}

// A reply to the previous request in place of the reply to this one (as a device
// server that kept a late reply gives it): every read either succeeds with exactly
// the terminal's registers or fails with the failure box, never stores a neighbour's.
class OnEachLine : public ReplyDelay, public testing::WithParamInterface<LineAndPacing> {
protected:
    void startStaleTerminal(const ConfigImage& program, std::vector<std::string> extra)
    {
        terminal = program;
        loadFile = sim.path("terminal.vkf");
        ASSERT_TRUE(saveConfigFile(loadFile, terminal));
        std::vector<std::string> options = {"--load", loadFile, "--baud", "115200", "--pace"};
        if (GetParam().tcp)
            options.insert(options.begin(), {"--tcp", "0"});
        options.insert(options.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.start(options)) << sim.error();
        const std::string device = GetParam().tcp ? sim.devicePath() : sim.linkPath();
        host.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(device));
        host.settings.baudIndex = baudIndexOf(115200);
        host.settings.pacing.fast = GetParam().fast;
    }
    // Read all against each case's terminal: the exact program or a clean failure.
    void expectExactOrCleanFailure(const std::vector<struct OtherRequestsReply>& cases);
    // The same at another speed.
    void startFaultyTerminal(const ConfigImage& program, int baud, std::vector<std::string> extra)
    {
        extra.insert(extra.begin(), {"--baud", std::to_string(baud)});
        startStaleTerminal(program, extra);
        host.settings.baudIndex = baudIndexOf(baud);
    }
};

// Blocks alike but for the last register of one: a stale reply to the block before
// agrees with the true one in all other registers.
ConfigImage nearlyRepeatedBlocks()
{
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(0x1100 + r % exchangeBlockSize));
    image.setReg(20 * exchangeBlockSize + 7, 0xBEEF);
    return image;
}

TEST_P(OnEachLine, StaleRepliesGiveExactReadsOrCleanFailures)
{
    struct Case {
        const char* what;
        ConfigImage program;
        ExchangeMode operation;
        int blockRegisters;
        std::vector<std::string> fault;
        QList<QPair<int, int>> covered;  // read selected: the registers it moves; empty: all
        bool fastOnly = false;           // a long run: once, in the quicker pacing
    };
    const QList<QPair<int, int>> output5 = {{100, 12}, {12, 8}, {44, 8}, {76, 8}, {148, 8}};
    const Case cases[] = {
        {"Read all, once", randomImage(31), emReadAll, 8, {"--fault-previous-reply", "@5"}, {}},
        {"Read all, twice in a row", randomImage(32), emReadAll, 8,
         {"--fault-previous-reply", "@7,8"}, {}},
        {"Read all, at the last block and here and there", randomImage(33), emReadAll, 8,
         {"--fault-previous-reply", "@2,19,20,21,41"}, {}},
        {"Read all, one block in ten", randomImage(34), emReadAll, 8,
         {"--fault-previous-reply", "0.1", "--seed", "5"}, {}, true},
        {"Read all, blocks differing in one register", nearlyRepeatedBlocks(), emReadAll, 8,
         {"--fault-previous-reply", "@21"}, {}, true},
        {"Read all in blocks of 61", randomImage(35), emReadAll, 61,
         {"--fault-previous-reply", "@3"}, {}},
        {"Read all of an all-zero program", ConfigImage(), emReadAll, 8,
         {"--fault-previous-reply", "@4,9"}, {}, true},
        {"Read selected on an output", randomImage(36), emReadSelected, 8,
         {"--fault-previous-reply", "@3,5"}, output5},
    };
    for (const Case& c : cases) {
        if (c.fastOnly && !GetParam().fast)
            continue;
        SCOPED_TRACE(c.what);
        startStaleTerminal(c.program, c.fault);
        host.settings.pacing.blockRegisters = c.blockRegisters;
        host.settings.pacing.responseTimeoutMs = 60;  // a quicker table; the rules are the same
        host.tab = ekOutput;
        host.row = 5;
        // Registers the read does not reach keep a value the terminal never holds.
        ConfigImage before;
        for (int r = 0; r < imageRegisterCount; ++r)
            before.setReg(r, static_cast<uint16_t>(c.program.reg(r) ^ 0x5A5A));
        host.image = before;
        host.log.clear();
        host.clearNotices();
        ASSERT_TRUE(run(c.operation, 60000));
        const std::vector<bool> covered =
            c.covered.isEmpty() ? std::vector<bool>(imageRegisterCount, true) : coveredRegisters(c.covered);
        const std::string log = host.texts().join('\n').toStdString();
        for (int r = 0; r < imageRegisterCount; ++r) {
            const uint16_t value = host.image.reg(r);
            if (lastSuccess && covered[static_cast<std::size_t>(r)])
                ASSERT_EQ(value, c.program.reg(r)) << "register " << r << "\n" << log;
            else
                ASSERT_TRUE(value == c.program.reg(r) || value == before.reg(r)) << "register " << r << "\n" << log;
        }
        // The stale reply was seen: confirmed against a read of another length, or refused.
        EXPECT_FALSE(host.texts().filter(QStringLiteral("запросом другой длины")).isEmpty()) << log;
        if (!lastSuccess)
            expectFailureBox(c.what);
        EXPECT_EQ(sim.stop(), 0);
    }
}

// A sparse program, as a plant's: a few elements programmed, most blocks all zero.
ConfigImage sparseProgram()
{
    ConfigImage image;
    for (const int r : {0, 1, 32, 33, 64, 96, 97, 102, 103, 134, 142, 158, 174, 182, 183, 188})
        image.setReg(r, static_cast<uint16_t>(0x4000 + r));
    return image;
}

// On a line without faults a Read all is exactly the planned requests, whatever the program
// holds: in the standard pacing the 41 blocks of 8 (the last of 6), in fast exchange blocks
// of two lengths in turn; nothing is read twice.
TEST_P(OnEachLine, CleanReadAllIsThePlannedRequestsWhateverTheProgram)
{
    const struct {
        const char* what;
        ConfigImage program;
    } cases[] = {{"random", randomImage(51)}, {"sparse", sparseProgram()}, {"all zero", ConfigImage()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        startStaleTerminal(c.program, {});
        host.image = randomImage(52);
        host.log.clear();
        ASSERT_TRUE(run(emReadAll, 30000));
        ASSERT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
        EXPECT_TRUE(host.image == c.program);
        const QList<QPair<int, int>> planned = plannedRequests(emReadAll, host.job());
        EXPECT_EQ(host.requests(), planned);
        if (!GetParam().fast) {
            QList<QPair<int, int>> parts;
            for (int b = 0; b < exchangeBlockCount; ++b)
                parts << qMakePair(terminalAddress(b * exchangeBlockSize), blockRegisterCount(b));
            EXPECT_EQ(planned, parts);
        }
        EXPECT_TRUE(host.retryLines().isEmpty());
        EXPECT_EQ(sim.stop(), 0);
    }
}

// Replies that answer another request: a reply sent twice (the copy G ms after it), one
// that comes late, two or three stale ones in a row. Each Read all ends with exactly the
// terminal's program or with the failure box, never with a neighbour's registers.
struct OtherRequestsReply {
    const char* what;
    int baud;
    std::vector<std::string> fault;
    bool sparse = false;  // a sparse program, else one whose blocks all differ
};

void OnEachLine::expectExactOrCleanFailure(const std::vector<OtherRequestsReply>& cases)
{
    for (const OtherRequestsReply& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigImage program = c.sparse ? sparseProgram() : randomImage(61);
        startFaultyTerminal(program, c.baud, c.fault);
        ConfigImage before;
        for (int r = 0; r < imageRegisterCount; ++r)
            before.setReg(r, static_cast<uint16_t>(program.reg(r) ^ 0x5A5A));
        host.image = before;
        host.log.clear();
        host.clearNotices();
        ASSERT_TRUE(run(emReadAll, 60000));
        const std::string log = host.texts().join('\n').toStdString();
        if (lastSuccess) {
            ASSERT_TRUE(host.image == program) << log;
        } else {
            for (int r = 0; r < imageRegisterCount; ++r)
                ASSERT_TRUE(host.image.reg(r) == program.reg(r) || host.image.reg(r) == before.reg(r))
                    << "register " << r << "\n" << log;
            expectFailureBox(c.what);
        }
        EXPECT_EQ(sim.stop(), 0);
    }
}

TEST_P(OnEachLine, DuplicatedAndLateRepliesNeverCountAtAnySpeed)
{
    expectExactOrCleanFailure({
        {"a reply twice, the copy after 2 ms", 115200, {"--fault-duplicate", "2:@6"}},
        {"a reply twice, the copy after 10 ms, sparse", 115200, {"--fault-duplicate", "10:@9"}, true},
        {"a reply twice, the copy after 30 ms", 115200, {"--fault-duplicate", "30:@4,20"}},
        {"a reply twice, the copy after 120 ms, sparse", 115200, {"--fault-duplicate", "120:@3"}, true},
        {"a reply twice at 9600 baud, the copy after 60 ms", 9600, {"--fault-duplicate", "60:@5"}},
        {"a reply 110 ms late", 115200, {"--fault-late", "110:@7"}},
        {"a reply 700 ms late at 9600 baud, sparse", 9600, {"--fault-late", "700:@12"}, true},
    });
}

TEST_P(OnEachLine, StaleRepliesInARowNeverCountAtAnySpeed)
{
    expectExactOrCleanFailure({
        {"two stale replies in a row", 115200, {"--fault-previous-reply", "@7,8"}},
        {"two stale replies in a row, sparse", 115200, {"--fault-previous-reply", "@14,15"}, true},
        {"three stale replies in a row at 9600 baud", 9600, {"--fault-previous-reply", "@10,11,12"}},
    });
}

// A command's echo that comes late or twice, then a command the terminal ignores, in
// the same engine or in a new one (a new process reads the same note of the line): the
// ignored command is never reported done; a late echo confirms its own command once.
TEST_P(OnEachLine, ACommandIsDoneOnlyByItsOwnEcho)
{
    struct Case {
        const char* what;
        std::vector<std::string> fault;  // on the first command's echo; the second is ignored
        bool firstDone;                  // else it may also fail cleanly
    };
    const Case cases[] = {
        {"the first echo twice, 20 ms apart", {"--fault-duplicate", "20:@1"}, false},
        {"the first echo twice, 700 ms apart", {"--fault-duplicate", "700:@1"}, true},
        {"the first echo 1200 ms late", {"--fault-late", "1200:@1"}, true},
        {"the first echo 1200 ms late, every request echoed by the adapter",
         {"--fault-late", "1200:@1", "--fault-echo", "1"}, true},
    };
    for (const Case& c : cases) {
        for (const bool newEngine : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (newEngine ? ", the next process" : ", the same process"));
            std::vector<std::string> options = c.fault;
            const std::string commands = sim.path("commands");
            std::remove(commands.c_str());
            options.insert(options.end(), {"--fault-ignore", "@2,3,4,5,6", "--commands", commands});
            startFaultyTerminal(ConfigImage(), 115200, options);
            host.settings.pacing.repetitions = 1;
            host.tab = ekTimer;
            host.row = 0;
            host.log.clear();
            ASSERT_TRUE(run(emStart));
            if (c.firstDone || lastSuccess) {
                EXPECT_TRUE(lastSuccess) << host.texts().join('\n').toStdString();
            } else {
                EXPECT_TRUE(host.texts().contains(QStringLiteral("Ошибка: нет ответа.")));
            }
            std::unique_ptr<ExchangeEngine> other;
            ExchangeEngine* second = &engine;
            if (newEngine) {
                other = std::make_unique<ExchangeEngine>();
                host.follow(*other);
                second = other.get();
            }
            host.log.clear();
            const qsizetype before = host.results.size();
            ASSERT_TRUE(host.start(*second, emStop));
            ASSERT_TRUE(waitUntil([&] { return host.results.size() > before; }, 20000));
            const std::string log = host.texts().join('\n').toStdString();
            EXPECT_FALSE(host.results.last().success()) << log;
            EXPECT_TRUE(host.texts().filter(QStringLiteral("Стоп прошел успешно")).isEmpty()) << log;
            EXPECT_EQ(sim.stop(), 0);
            EXPECT_EQ(readFile(commands), "21 1\n") << "the start once, the stop never";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PtyAndTcp, OnEachLine,
                         testing::Values(LineAndPacing{false, false}, LineAndPacing{false, true},
                                         LineAndPacing{true, false}, LineAndPacing{true, true}),
                         lineAndPacingName);

// ---- a lost line ----

// The peer goes away in the middle of a transfer (the simulator killed: a pseudo-terminal
// hangs up, a serial device server's connection closes): the run ends at once with one
// notice naming the port, no repetitions into the dead line, no write warning; a Write
// all says how far it got, counting the block whose reply was lost.
TEST_P(OnEachLine, LostLineEndsTheTransferAtOnceNamingThePort)
{
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "Write all" : "Read all");
        startStaleTerminal(randomImage(41), {});
        host.image = randomImage(42);
        host.log.clear();
        host.clearNotices();
        host.states.clear();
        QElapsedTimer sinceKill;
        host.onProgress = [&](int position) {
            if (position >= 10 && !sinceKill.isValid()) {
                ::kill(sim.pid(), SIGKILL);
                sinceKill.start();
            }
        };
        ASSERT_TRUE(run(write ? emWriteAll : emReadAll, 20000));
        host.onProgress = nullptr;
        ASSERT_TRUE(sinceKill.isValid());
        EXPECT_LT(sinceKill.elapsed(), 1000);
        EXPECT_FALSE(lastSuccess);
        EXPECT_EQ(lastFailure, ExchangeFailure::lineLost);
        const std::string log = host.texts().join('\n').toStdString();
        ASSERT_EQ(host.failures, QList<ExchangeFailure>{ExchangeFailure::lineLost}) << log;
        const QString device = host.settings.portPaths.value(QStringLiteral("COM1"));
        const QString reason = GetParam().tcp ? QStringLiteral("сервер закрыл соединение")
                                              : QStringLiteral("другая сторона закрыла линию");
        EXPECT_EQ(host.toldTexts[0], lineLostText(portLabel(QStringLiteral("COM1"), device), reason)) << log;
        EXPECT_TRUE(host.toldTexts[0].contains(device));
        EXPECT_TRUE(host.retryLines().filter(QStringLiteral("Повтор")).isEmpty()) << log;
        EXPECT_FALSE(engine.comPort().isOpen());
        EXPECT_FALSE(host.progressVisible);
        EXPECT_EQ(host.states.indexOf(EngineState::draining), -1) << "no repetition";
        EXPECT_EQ(host.states.last(), EngineState::idle);
        if (write) {
            const int blocks = engine.lastResult().blocksTransferred;
            EXPECT_GE(blocks, 4);
            EXPECT_LT(blocks, 41);
            EXPECT_TRUE(host.texts().contains(writtenBlocksText(blocks, 41, engine.lastResult().blockInFlight))) << log;
        }
        sim.stop();
    }
}
