// The terminal check's outcome: one value for each way a chain can end.
#include "link/terminal_check.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckOutcome, OneValueForEachPath)
{
    using O = CheckOutcome;
    using R = CheckResult;
    ConfigImage other;
    other.setReg(0, 1);
    const std::vector<ElementDifference> differences = compareImages(ConfigImage(), other);
    ASSERT_FALSE(differences.empty());
    // The facts a chain leaves behind.
    struct Case {
        const char* what;
        R::Run run;
        ExchangeFailure failure;
        bool alreadyHeld, backupFailed, written, writeFailed, readBack, verified, differ;
        O outcome;
    };
    const auto F = ExchangeFailure::none;
    const Case cases[] = {
        {"compare: the same", R::compare, F, false, false, false, false, false, false, false, O::same},
        {"compare: differs", R::compare, F, false, false, false, false, false, false, true, O::differs},
        {"compare: the read failed", R::compare, ExchangeFailure::noReply, false, false, false, false, false, false,
         false, O::readFailed},
        {"write: the backup's read failed", R::write, ExchangeFailure::dataLoss, false, false, false, false, false,
         false, false, O::readFailed},
        {"write: already held", R::write, F, true, false, false, false, false, false, false, O::alreadyHeld},
        {"write: the backup not kept", R::write, F, false, true, false, false, false, false, true, O::backupFailed},
        {"write: written", R::write, F, false, false, true, false, false, false, false, O::written},
        {"write: written and verified", R::write, F, false, false, true, false, true, true, false, O::verified},
        {"write: verified otherwise", R::write, F, false, false, true, false, true, false, true, O::verifyDiffers},
        {"write: whole, the read-back failed", R::write, ExchangeFailure::noReply, false, false, true, false, false,
         false, false, O::verifyFailed},
        {"write: failed", R::write, ExchangeFailure::noReply, false, false, false, true, false, false, false,
         O::writeFailed},
        {"write: the line lost", R::write, ExchangeFailure::lineLost, false, false, false, true, false, false, false,
         O::lineLost},
        {"restore: written", R::restore, F, false, false, true, false, false, false, false, O::restored},
        {"restore: verified", R::restore, F, false, false, true, false, true, true, false, O::restored},
        {"restore: verified otherwise", R::restore, F, false, false, true, false, true, false, true,
         O::verifyDiffers},
        {"restore: failed", R::restore, ExchangeFailure::dataLoss, false, false, false, true, false, false, false,
         O::writeFailed},
        {"restore: the line lost", R::restore, ExchangeFailure::lineLost, false, false, false, true, false, false,
         false, O::lineLost},
    };
    for (const Case& c : cases) {
        R r;
        r.run = c.run;
        r.failure = c.failure;
        r.alreadyHeld = c.alreadyHeld;
        r.backupFailed = c.backupFailed;
        r.written = c.written;
        r.writeFailed = c.writeFailed;
        r.readBack = c.readBack;
        r.verified = c.verified;
        if (c.differ)
            r.differences = differences;
        EXPECT_EQ(checkOutcomeOf(r), c.outcome) << c.what;
    }
}

}  // namespace
