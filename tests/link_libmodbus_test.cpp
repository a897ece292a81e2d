// Read all, Write all and Start against an independent Modbus implementation:
// libmodbus's RTU server on the far side of a pseudo-terminal.
#include "link/exchange_engine.h"
#include "tests/link_fake_host.h"
#include "tests/support/pty.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <modbus.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// libmodbus serving holding registers 0..329 on the master side of a pty; the
// engine opens the slave side. The server runs in a thread between serve() and
// halt(); the registers are only touched while it is halted.
class LibmodbusServer {
public:
    bool open()
    {
        std::string slave;
        master_ = openPtyMaster(slave);
        if (master_ < 0)
            return false;
        makeRaw(master_);
        slave_ = QString::fromStdString(slave);
        ctx_ = modbus_new_rtu(slave.c_str(), 9600, 'N', 8, 1);
        if (!ctx_ || modbus_set_slave(ctx_, 1) != 0)
            return false;
        modbus_set_socket(ctx_, master_);  // talk over the master side we hold
        map_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, holdingRegisterCount, 0, 0);
        return map_ != nullptr;
    }

    void serve()
    {
        stop_ = false;
        thread_ = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
            while (!stop_ && std::chrono::steady_clock::now() < deadline) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
                    continue;
                const int rc = modbus_receive(ctx_, query);
                if (rc > 0)
                    modbus_reply(ctx_, query, rc, map_);
            }
        });
    }

    void halt()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    ~LibmodbusServer()
    {
        halt();
        if (map_)
            modbus_mapping_free(map_);
        if (ctx_)
            modbus_free(ctx_);  // does not close the descriptor
        if (master_ >= 0)
            ::close(master_);
    }

    const QString& slave() const { return slave_; }
    uint16_t* registers() { return map_->tab_registers; }

private:
    int master_ = -1;
    QString slave_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace

TEST(Libmodbus, WriteAllReadAllAndStart)
{
    LibmodbusServer server;
    ASSERT_TRUE(server.open());
    FakeHost host;
    host.settings.portPaths.insert(QStringLiteral("COM1"), server.slave());
    ExchangeEngine engine;
    host.follow(engine);

    const ConfigImage written = randomImage(42);
    host.image = written;
    server.serve();
    ASSERT_TRUE(runToEnd(host, engine, emWriteAll)) << host.texts().join('\n').toStdString();
    server.halt();
    for (int r = 0; r < imageRegisterCount; ++r)
        ASSERT_EQ(server.registers()[r + imageRegisterOffset], written.reg(r)) << "register " << r;
    EXPECT_EQ(host.linesStartingWith(">> ").size(), 41);
    EXPECT_TRUE(host.retryLines().isEmpty());

    // Change the server's registers, then read them all back.
    for (int a = imageRegisterOffset; a < holdingRegisterCount; ++a)
        server.registers()[a] = static_cast<uint16_t>(a * 977 + 13);
    host.image.clearImage();
    host.log.clear();
    server.serve();
    ASSERT_TRUE(runToEnd(host, engine, emReadAll)) << host.texts().join('\n').toStdString();
    EXPECT_EQ(host.linesStartingWith("<< ").size(), 41);
    EXPECT_TRUE(host.retryLines().isEmpty());

    host.tab = ekTimer;
    host.row = 0;
    ASSERT_TRUE(runToEnd(host, engine, emStart));
    server.halt();
    for (int r = 0; r < imageRegisterCount; ++r)
        ASSERT_EQ(host.image.reg(r), static_cast<uint16_t>(terminalAddress(r) * 977 + 13)) << "register " << r;
    EXPECT_EQ(server.registers()[commandRegister], 0x0015);
    EXPECT_EQ(host.toldTexts, (QStringList{"Запись прошла успешно", "Чтение прошло успешно"}));
}
