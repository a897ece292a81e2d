// The terminal check's chains against a simulated terminal: one outcome value for
// each way a compare, a checked Write all and a restore can end, with what the
// chain tells the user beside it.
#include "link/terminal_check.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "sim/sim_terminal.h"
#include "tests/support/qt_files.h"
#include "tests/support/test_images.h"

namespace {

// A chain that never signals its end fails the test after this many ms and does not hang it.
constexpr int chainTimeoutMs = 30000;

// The simulator behind a port, its replies a moment after each request; a hang-up
// fault breaks the line.
class SimLine : public SerialTransport {
public:
    // The terminal is shared with the test, which looks at its image after the chain, whatever the
    // engine has done with this transport by then.
    explicit SimLine(std::shared_ptr<SimTerminal> terminal) : terminal_(std::move(terminal)) {}
    bool open(const QString&, int, QString&) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool repliesOutliveClose() const override { return false; }
    // The terminal handles the request at once, so its image may have changed before this returns;
    // only the answer is delayed. Sending the reply from inside the write would call back into the
    // engine before it has finished sending.
    bool writeFrame(const QByteArray& frame) override
    {
        if (!open_)
            return false;
        const std::vector<ReplyChunk> chunks = terminal_->handleFrame(std::vector<uint8_t>(frame.begin(), frame.end()));
        const std::vector<std::string>& faults = terminal_->lastResult().faults;
        // The write still succeeds when the line breaks, and the loss follows as a signal of its
        // own. The timer is bound to this object, so nothing fires if the transport is destroyed
        // first.
        if (std::find(faults.begin(), faults.end(), std::string("hang-up")) != faults.end()) {
            QTimer::singleShot(1, this, [this] {
                open_ = false;
                emit lineLost(QStringLiteral("устройство отключено"));
            });
            return true;
        }
        QByteArray reply;
        for (const ReplyChunk& chunk : chunks)
            reply.append(reinterpret_cast<const char*>(chunk.bytes.data()), static_cast<qsizetype>(chunk.bytes.size()));
        // An empty reply stands for a silent terminal: no signal is sent, and the engine has to
        // run into its own timeout.
        if (!reply.isEmpty())
            QTimer::singleShot(1, this, [this, reply] {
                // The port may have been closed during the delay. Dropping the reply then keeps
                // the promise made by repliesOutliveClose.
                if (open_)
                    emit bytesArrived(reply);
            });
        return true;
    }

private:
    std::shared_ptr<SimTerminal> terminal_;
    bool open_ = false;
};

// Read all and Write all move this many blocks with the default block size.
constexpr long blocks = exchangeBlockCount;

TEST(TerminalCheckChain, OneOutcomeForEachPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString backups = dir.filePath(QStringLiteral("backups"));
    // A file where the backups' folder would have to be created.
    ASSERT_TRUE(writeAll(dir.filePath(QStringLiteral("taken")), {}));
    // The folder would have to be created below a plain file, so keeping a backup must fail
    // whatever the user's rights are.
    const QString unwritable = dir.filePath(QStringLiteral("taken/backups"));

    // Two seeds give two different programs, so a glance at the terminal's image tells whether the
    // document reached it.
    const ConfigImage document = randomImage(11);
    const ConfigImage other = randomImage(12);
    enum Chain { compare, write, restore };
    using O = CheckOutcome;
    using F = ExchangeFailure;
    struct Case {
        const char* what;
        Chain chain;
        WriteChecks checks;
        bool terminalHoldsDocument;  // else it holds `other`
        SimOptions sim;
        O outcome;
        F failure;         // of the run that ended the chain
        bool told;         // a failure message for the user
        bool backupNamed;  // kept before writing, or the one written back
        bool terminalIsDocument;  // the terminal holds the document afterwards
        bool readBack;
        int blocksWritten;
    };
    // Takes a pointer to the fault rule's member, so one helper serves every kind of fault.
    // Transactions count from 1 over the whole chain, reads and writes together.
    const auto faultAt = [](FaultRule SimOptions::*rule, std::vector<long> at) {
        SimOptions o;
        (o.*rule).transactions = std::move(at);
        return o;
    };
    // The fields are read-back, backup and the backups' folder. The backup variants also ask for
    // the read-back, so a write that succeeds with them ends as verified and not as written.
    const WriteChecks plain{false, false, backups};
    const WriteChecks verify{true, false, backups};
    const WriteChecks backup{true, true, backups};
    const WriteChecks lostBackup{true, true, unwritable};
    // With one transaction for each block, a fault at number 5 leaves 4 blocks written. A fault at
    // blocks + 1 hits the first request of the read-back: the write is whole and the terminal
    // holds the document, yet the outcome is verifyFailed. With a backup the first requests are
    // reads, so a fault at 2 stops the chain with 0 blocks written. A bad store raises no failure
    // during the write; only the read-back finds it, which is why failure stays none there.
    const Case cases[] = {
        {"compare: the same", compare, {}, true, {}, O::same, F::none, false, false, true, false, 0},
        {"compare: another program", compare, {}, false, {}, O::differs, F::none, false, false, false, false, 0},
        {"compare: the read fails", compare, {}, true, faultAt(&SimOptions::noReply, {3}), O::readFailed, F::noReply,
         true, false, true, false, 0},
        {"write: the backup's read fails", write, backup, false, faultAt(&SimOptions::noReply, {2}), O::readFailed,
         F::noReply, true, false, false, false, 0},
        {"write: already held", write, backup, true, {}, O::alreadyHeld, F::none, false, false, true, false, 0},
        {"write: the backup cannot be kept", write, lostBackup, false, {}, O::backupFailed, F::none, false, false,
         false, false, 0},
        {"write: written", write, plain, false, {}, O::written, F::none, false, false, true, false, int(blocks)},
        {"write: written and read back", write, backup, false, {}, O::verified, F::none, false, true, true, true,
         int(blocks)},
        {"write: read back otherwise", write, verify, false, faultAt(&SimOptions::badStore, {1}), O::verifyDiffers,
         F::none, false, false, false, true, int(blocks)},
        {"write: whole, the read-back fails", write, verify, false, faultAt(&SimOptions::noReply, {blocks + 1}),
         O::verifyFailed, F::noReply, true, false, true, false, int(blocks)},
        {"write: refused part way", write, plain, false, faultAt(&SimOptions::exception, {5}), O::writeFailed,
         F::dataLoss, true, false, false, false, 4},
        {"write: the line lost part way", write, plain, false, faultAt(&SimOptions::hangUp, {5}), O::lineLost,
         F::lineLost, true, false, false, false, 4},
        {"restore", restore, plain, false, {}, O::restored, F::none, false, true, true, false, int(blocks)},
        {"restore, read back", restore, verify, false, {}, O::restored, F::none, false, true, true, true,
         int(blocks)},
        {"restore, read back otherwise", restore, verify, false, faultAt(&SimOptions::badStore, {2}),
         O::verifyDiffers, F::none, false, true, false, true, int(blocks)},
        {"restore: no reply part way", restore, plain, false, faultAt(&SimOptions::noReply, {3}), O::writeFailed,
         F::noReply, true, true, false, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimOptions options = c.sim;
        // No turnaround delay, so all the cases together stay quick.
        options.turnaroundMs = 0;
        // Each case gets its own terminal, engine and check, so the transaction count starts
        // afresh and no state is carried over.
        const auto terminal = std::make_shared<SimTerminal>(options);
        terminal->image() = c.terminalHoldsDocument ? document : other;

        ExchangeEngine engine;
        // The factory holds a share of the terminal, so a transport opened later in the same chain
        // meets the same image and the same count.
        engine.setTransportFactory([terminal](const QString&) { return std::make_unique<SimLine>(terminal); });
        TerminalCheck check;
        check.setEngine(&engine);
        bool ended = false;
        QObject::connect(&check, &TerminalCheck::finished, [&] { ended = true; });
        ExchangeJob job;
        job.settings.pacing.fast = true;
        // Without repetitions one faulty transaction is enough to end the run. With them, a single
        // missing reply would be made good by the next attempt and the failing cases would pass.
        job.settings.pacing.repetitions = 0;
        // The write works on a copy, so document stays fixed as the reference for the checks
        // below.
        ConfigImage written = document;
        switch (c.chain) {
        case compare: check.compare(job, document); break;
        case write: check.writeAll(job, written, c.checks); break;
        // The file is not created here: its name is only passed along, and the result must carry
        // it even when the restore fails part way.
        case restore: check.restore(job, document, dir.filePath(QStringLiteral("kept.vkf")), c.checks.verify); break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, chainTimeoutMs));
        const CheckResult& result = check.lastResult();

        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.failedRun.failure, c.failure);
        // A message is expected only where a run failed. A read-back that differs is an outcome
        // without a failed run, so the text is empty there.
        EXPECT_EQ(!failureMessage(result).isEmpty(), c.told) << failureMessage(result).toStdString();
        EXPECT_EQ(!result.backupFile.isEmpty(), c.backupNamed);
        // The terminal's own image is the judge here, independent of what the chain reports about
        // itself.
        EXPECT_EQ(terminal->image() == document, c.terminalIsDocument);
        // True only if the read-back came to its end, whether or not it matched; a read-back that
        // broke off does not count.
        EXPECT_EQ(result.readBack(), c.readBack);
        if (c.chain != compare) {
            EXPECT_EQ(result.blocksWritten, c.blocksWritten);
        }
        // The facts the window and the CLI read come from the one outcome.
        EXPECT_EQ(result.succeeded(), c.outcome == O::same || c.outcome == O::differs || c.outcome == O::alreadyHeld ||
                                          c.outcome == O::written || c.outcome == O::verified ||
                                          c.outcome == O::restored);
        // Means that all blocks went out, not that the result is right: verifyDiffers and
        // verifyFailed count as written, a write broken off after 4 blocks does not.
        EXPECT_EQ(result.wrote(), c.blocksWritten == int(blocks));
        EXPECT_EQ(result.writeBroke(), c.outcome == O::writeFailed || c.outcome == O::lineLost);
        if (c.outcome == O::backupFailed) {
            EXPECT_TRUE(result.failureText().startsWith(QStringLiteral("Резервная копия не сохранена")));
        }
        // Only a write adds the remark about the backup, because a plain compare that fails to
        // read has no backup to lose.
        if (c.outcome == O::readFailed && c.chain == write) {
            EXPECT_TRUE(failureMessage(result).endsWith(backupNotReadText())) << failureMessage(result).toStdString();
        }
        if (c.outcome == O::writeFailed && c.failure == F::dataLoss) {
            // The terminal's exception code has to reach the result unchanged, so that the user
            // can be told why the write was refused.
            EXPECT_EQ(result.failedRun.refusal(), options.exceptionCode);
        }
        // A verified write says so once, as the engine's Write all would; others hold their own notice back.
        const bool writeDone = c.outcome == O::verified || c.outcome == O::written;
        // A restore also writes all blocks but must not announce a finished Write all, so its list
        // stays empty, as it does for a write whose read-back differs or fails.
        EXPECT_EQ(result.notices, writeDone ? std::vector<ExchangeNotice>{ExchangeNotice::writeAllDone}
                                            : std::vector<ExchangeNotice>{});
    }
}

}  // namespace
