// The simulated terminals behind a Modbus TCP gateway: requests by unit id, replies with
// the request's transaction id, exception 11 where a gateway gives it, the faults' timing.
#include "modbus/mbap.h"
#include "modbus/modbus.h"
#include "sim/mbap_gateway.h"
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Starts from the RTU read of two registers at address 4 and converts it, so a good reply has a
// six-byte PDU: 0x03, 0x04 and two words.
Bytes request(uint16_t transaction, uint8_t unit)
{
    const Bytes rtu = readRequestFrame(unit, 4, 2);
    MbapFrame frame;
    EXPECT_TRUE(mbapFromRtu(rtu.data(), rtu.size(), transaction, frame));
    return mbapBytes(frame);
}

// The pdu starts at the function code and has no CRC, because Modbus TCP frames carry none.
Bytes mbap(uint16_t transaction, uint8_t unit, Bytes pdu)
{
    return mbapBytes({transaction, 0, unit, std::move(pdu)});
}

SimOptions terminalAt(int address)
{
    SimOptions o;
    o.address = address;
    // Without a turnaround a faultless reply is due at the very microsecond of its request, so the
    // tests can name exact times.
    o.turnaroundMs = 0;
    return o;
}

// Runs the gateway on times the caller passes in microseconds, so a 300 ms fault is tested without
// waiting.
struct Gateway {
    explicit Gateway(std::vector<SimOptions> options)
    {
        for (const SimOptions& o : options)
            terminals.push_back(std::make_unique<SimTerminal>(o));
        // The gateway gets plain pointers and terminals keeps the ownership; each SimTerminal has
        // its own allocation, so growth of the vector does not move it.
        std::vector<SimTerminal*> all;
        for (auto& t : terminals)
            all.push_back(t.get());
        gateway = std::make_unique<MbapGateway>(all, ServeHooks{});
    }
    void send(const Bytes& bytes, long long atUs) { gateway->received(bytes.data(), bytes.size(), atUs, 0); }
    // What is due by atUs, taken.
    Bytes out(long long atUs)
    {
        gateway->advance(atUs, 0);
        Bytes bytes;
        // The swap leaves the gateway's output empty, so a later call returns just the bytes that
        // fell due since this one.
        bytes.swap(gateway->output());
        return bytes;
    }
    std::vector<std::unique_ptr<SimTerminal>> terminals;
    // Declared after terminals, so it is destroyed before the objects it was given pointers to.
    std::unique_ptr<MbapGateway> gateway;
};

}  // namespace

TEST(SimGateway, AnswersEachUnitWithItsTransactionId)
{
    Gateway g({terminalAt(3), terminalAt(17)});
    // Image register 0 is holding register 4, the first one the request reads, so unit 17 answers
    // BE EF where unit 3 answers zeros.
    g.terminals[1]->image().setReg(0, 0xBEEF);
    // Two requests in one segment, the second cut in two.
    Bytes both = request(0x0101, 3);
    const Bytes second = request(0x0102, 17);
    // The cut after five bytes falls inside the MBAP length field, so the end of the frame is
    // unknown until the rest comes.
    both.insert(both.end(), second.begin(), second.begin() + 5);
    g.send(both, 0);
    g.send(Bytes(second.begin() + 5, second.end()), 10);
    Bytes expected = mbap(0x0101, 3, {0x03, 0x04, 0x00, 0x00, 0x00, 0x00});
    const Bytes seventeen = mbap(0x0102, 17, {0x03, 0x04, 0xBE, 0xEF, 0x00, 0x00});
    expected.insert(expected.end(), seventeen.begin(), seventeen.end());
    EXPECT_EQ(g.out(10), expected);
    EXPECT_EQ(g.gateway->wakeUs(), -1);
}

TEST(SimGateway, ExceptionElevenWhereAGatewayGivesIt)
{
    struct Case {
        const char* name;
        void (*fault)(SimOptions&);
        long long dueUs;  // when the refusal comes
    };
    const Case cases[] = {
        {"no terminal behind the unit", nullptr, 0},
        {"no reply from the terminal", [](SimOptions& o) { o.noReply.transactions = {1}; },
         gatewayTargetTimeoutMs * 1000LL},
        {"a damaged reply", [](SimOptions& o) { o.badCrc.transactions = {1}; }, gatewayTargetTimeoutMs * 1000LL},
        {"a truncated reply", [](SimOptions& o) { o.truncate.transactions = {1}; }, gatewayTargetTimeoutMs * 1000LL},
    };
    for (const Case& c : cases) {
        // With no fault to set, the terminal gets number 4 while the request asks for unit 5.
        SimOptions options = terminalAt(c.fault ? 5 : 4);
        if (c.fault)
            c.fault(options);
        Gateway g({options});
        g.send(request(9, 5), 0);
        if (c.dueUs > 0) {
            // One microsecond early there must be nothing; the case due at 0 has no earlier moment
            // to look at.
            EXPECT_TRUE(g.out(c.dueUs - 1).empty()) << c.name;
            EXPECT_EQ(g.gateway->wakeUs(), c.dueUs) << c.name;
        }
        EXPECT_EQ(g.out(c.dueUs), mbap(9, 5, {0x83, exceptionGatewayTarget})) << c.name;
    }
}

TEST(SimGateway, FaultsKeepTheirTimingAndWhatTheyDo)
{
    SimOptions late = terminalAt(1);
    late.late.transactions = {1};
    late.lateMs = 300;
    Gateway lateGateway({late});
    lateGateway.send(request(1, 1), 0);
    EXPECT_TRUE(lateGateway.out(299999).empty());
    // 13 bytes are the seven of the MBAP header and the six of the PDU.
    EXPECT_EQ(lateGateway.out(300000).size(), 13u);

    SimOptions split = terminalAt(1);
    split.split.transactions = {1};
    split.splitGapMs = 30;
    Gateway splitGateway({split});
    splitGateway.send(request(2, 1), 0);
    const Bytes first = splitGateway.out(0);
    const Bytes rest = splitGateway.out(30000);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(rest.empty());
    Bytes whole = first;
    whole.insert(whole.end(), rest.begin(), rest.end());
    EXPECT_EQ(whole, mbap(2, 1, {0x03, 0x04, 0x00, 0x00, 0x00, 0x00}));

    SimOptions other = terminalAt(1);
    other.otherAddress.transactions = {1};
    Gateway otherGateway({other});
    otherGateway.send(request(3, 1), 0);
    const Bytes reply = otherGateway.out(0);
    MbapFrame frame;
    ASSERT_TRUE(parseMbap(reply.data(), reply.size(), frame));
    // The transaction id still matches the request, so the unit number is what gives this reply
    // away.
    EXPECT_EQ(frame.transaction, 3);
    EXPECT_NE(frame.unit, 1) << "the reply's own terminal number";
}

TEST(SimGateway, CommandLine)
{
    SimCommandLine cl;
    EXPECT_EQ(parseSimCommandLine({"--modbus-tcp", "0", "--address", "4"}, cl), "");
    // Port 0 is a valid value, while -1 in tcpPort marks an option that was not given.
    EXPECT_EQ(cl.modbusTcpPort, 0);
    EXPECT_EQ(cl.tcpPort, -1);
    EXPECT_NE(parseSimCommandLine({"--modbus-tcp", "0", "--tcp", "0"}, cl), "");
    EXPECT_NE(parseSimCommandLine({"--modbus-tcp", "70000"}, cl), "");
    EXPECT_NE(simUsage().find("--modbus-tcp PORT"), std::string::npos);
}
