// The request handlers of `zev serve` on a unit in memory: malformed,
// truncated and refused requests get an error and change nothing; good
// ones change the unit as the map says; changes on one unit never lose
// each other's bits.
#include "fake_port.h"
#include "serve_api.h"
#include "serve_modbus.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using zev_tool::UnitHub;

using Bytes = std::vector<uint8_t>;

// A TCP frame to unit id `id` around `pdu`; `length` overrides the MBAP
// length field.
Bytes frame(uint8_t id, const Bytes& pdu) {
    // The 7-byte MBAP header comes first: transaction id, protocol id, length and unit id, then
    // the PDU; for example frame(3, {6, 0, 0, 0, 1}) is 12 bytes long.
    Bytes f(7 + pdu.size());
    f[1] = 1;
    // Only the low byte of the length is set; it counts the unit id byte plus the PDU, so a 5-byte
    // PDU gives 6.
    f[5] = static_cast<uint8_t>(pdu.size() + 1);
    f[6] = id;
    for (std::size_t i = 0; i < pdu.size(); ++i) {
        f[7 + i] = pdu[i];
    }
    return f;
}

class ModbusHandler : public ::testing::Test {
  protected:
    // Units 3 and 7 are on the hub, but only 3 is in the handler's list; the cases below show that
    // writes to 7 get exception 1 and that unit 5 gets exception 10.
    ModbusHandler() : hub(port, 50), handler(hub, {3}) {
        hub.add(3, 0x1A2B, 0, true);
        hub.add(7, 0, 0, true);
        // The handler sends its reply through ctx on sockets[0], and answer() reads it back from
        // sockets[1].
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
        // modbus_new_tcp opens no connection, so the address is never used; modbus_set_socket
        // makes ctx write to the socket pair.
        ctx = modbus_new_tcp("127.0.0.1", 1502);
        modbus_set_socket(ctx, sockets[0]);
    }
    ~ModbusHandler() override {
        modbus_free(ctx);
        close(sockets[0]);
        close(sockets[1]);
    }

    // The handler's result and the reply's PDU.
    int answer(const Bytes& request, Bytes& reply) {
        // The handler returns 0 when it answered normally, a Modbus exception code when it
        // refused, and -1 when it sent nothing.
        const int r = handler.answer(ctx, request.data(), static_cast<int>(request.size()));
        uint8_t buffer[300];
        // The read is non-blocking: with no reply, recv returns -1, the loop below never runs, and
        // reply stays empty.
        const ssize_t n = recv(sockets[1], buffer, sizeof buffer, MSG_DONTWAIT);
        reply.clear();
        // The first 7 bytes, the MBAP header, are skipped, so reply holds only the PDU: function
        // code first.
        for (ssize_t i = 7; i < n; ++i) {
            reply.push_back(buffer[i]);
        }
        return r;
    }

    FakePort port;
    UnitHub hub;
    zev_tool::ModbusHandler handler;
    int sockets[2] = {-1, -1};
    modbus_t* ctx = nullptr;
};

TEST_F(ModbusHandler, MalformedAndRefusedRequestsGetAnExceptionAndChangeNothing) {
    struct Case {
        const char* what;
        Bytes request;
        int exception;
    };
    // An exception of -1 means no reply at all. Code 1 is an illegal function, 2 an illegal
    // address, 3 an illegal value and 10 an unavailable gateway path. On unit 255 each unit has 16
    // coils starting at unit×16, so coils 56..71 run from unit 3 into unit 4, and address 0x1000 =
    // 4096 is past unit 255's window. 0x07D1 = 2001 coils is over the 2000 that a single read may
    // ask for.
    const Case cases[] = {
        {"no function", {0, 1, 0, 0, 0, 1, 3}, -1},
        {"header cut", {0, 1, 0}, -1},
        {"function only", frame(3, {6}), 3},
        {"address only", frame(3, {6, 0, 0}), 3},
        {"unknown function", frame(3, {0x41, 0, 0, 0, 1}), 1},
        {"read/write registers", frame(3, {23, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 1}), 1},
        {"coil value neither on nor off", frame(3, {5, 0, 0, 0x12, 0x34}), 3},
        {"coil 16", frame(3, {5, 0, 16, 0xFF, 0}), 2},
        {"register 2", frame(3, {6, 0, 2, 0, 1}), 2},
        {"coils: byte count too small", frame(3, {15, 0, 0, 0, 9, 1, 0xFF}), 3},
        {"coils: bytes missing", frame(3, {15, 0, 0, 0, 16, 2, 0xFF}), 3},
        {"registers: byte count wrong", frame(3, {16, 0, 0, 0, 2, 2, 0, 1}), 3},
        {"registers: no quantity", frame(3, {16, 0, 0, 0, 0, 0}), 3},
        {"registers: three", frame(3, {16, 0, 0, 0, 3, 6, 0, 1, 0, 1, 0, 1}), 2},
        {"write without --modbus-write", frame(7, {6, 0, 0, 0, 1}), 1},
        {"unit not served", frame(5, {6, 0, 0, 0, 1}), 10},
        {"unit id 250", frame(250, {1, 0, 0, 0, 1}), 10},
        {"window across units", frame(255, {15, 0, 0x38, 0, 16, 2, 0xFF, 0xFF}), 2},
        {"window beyond unit 255", frame(255, {1, 0x10, 0, 0, 1}), 2},
        {"read 2001 coils", frame(3, {1, 0, 0, 0x07, 0xD1}), 3},
    };
    for (const Case& c : cases) {
        Bytes reply;
        EXPECT_EQ(answer(c.request, reply), c.exception) << c.what;
        // Every case with a positive code has a function byte at index 7, so request[7] exists.
        if (c.exception > 0) {
            ASSERT_EQ(reply.size(), 2u) << c.what;
            // An exception reply echoes the function code with the high bit set, then gives the
            // exception code.
            EXPECT_EQ(reply[0], c.request[7] | 0x80) << c.what;
            EXPECT_EQ(reply[1], c.exception) << c.what;
        } else {
            EXPECT_TRUE(reply.empty()) << c.what;
        }
    }
    // Checked once, after all the cases, so any case that changed the unit fails this test.
    EXPECT_EQ(port.changes, 0);
    EXPECT_EQ(port.output, 0u);
}

TEST_F(ModbusHandler, WritesAndReadsFollowTheMap) {
    Bytes reply;
    // Coil 4 set on unit 3 turns on bit 4 of the output word: 0x10.
    ASSERT_EQ(answer(frame(3, {5, 0, 4, 0xFF, 0}), reply), 0);
    EXPECT_EQ(port.output, 0x10u);
    // Coils 8..15 as one word: bits 8 and 15 set, the rest kept.
    ASSERT_EQ(answer(frame(3, {15, 0, 8, 0, 8, 1, 0x81}), reply), 0);
    EXPECT_EQ(port.output, 0x8110u);
    // On unit 255 each unit has two registers starting at unit×2, so registers 6 and 7 are unit
    // 3's output and direction words. This write replaces the whole output word, so 0x8110 becomes
    // 0x1234.
    ASSERT_EQ(answer(frame(255, {16, 0, 6, 0, 2, 4, 0x12, 0x34, 0, 0xFF}), reply), 0);
    EXPECT_EQ(port.output, 0x1234u);
    EXPECT_EQ(port.direction, 0xFFu);
    ASSERT_EQ(answer(frame(3, {4, 0, 0, 0, 2}), reply), 0);
    // Input register 0 holds unit 3's input word, 0x1A2B, as given to hub.add.
    EXPECT_EQ(reply, (Bytes{4, 4, 0x1A, 0x2B, 0, 3}));
    ASSERT_EQ(answer(frame(3, {3, 0, 0, 0, 2}), reply), 0);
    // Holding registers 0 and 1 read back the output and direction words written above.
    EXPECT_EQ(reply, (Bytes{3, 4, 0x12, 0x34, 0, 0xFF}));
    ASSERT_EQ(answer(frame(255, {2, 0, 48, 0, 16}), reply), 0);
    // Discrete inputs 48..63 on unit 255 are unit 3's input bits, so 0x1A2B comes out low byte
    // first: 0x2B, 0x1A.
    EXPECT_EQ(reply, (Bytes{2, 2, 0x2B, 0x1A}));
}

TEST_F(ModbusHandler, AUnitThatDoesNotAnswer) {
    port.answering = false;
    Bytes reply;
    // Code 11 is the gateway target that failed to respond; the fuzzer allows this exception even
    // after a change.
    EXPECT_EQ(answer(frame(3, {6, 0, 0, 0, 1}), reply), MODBUS_EXCEPTION_GATEWAY_TARGET);
    // The poller has not seen the failure yet; the state says so after the
    // failed write.
    EXPECT_EQ(answer(frame(3, {4, 0, 0, 0, 1}), reply), MODBUS_EXCEPTION_GATEWAY_TARGET);
}

class Api : public ::testing::Test {
  protected:
    static zev_tool::ApiPolicy policy() {
        zev_tool::ApiPolicy p;
        p.token = kToken;
        return p;
    }
    // Every case in these tests uses unit 3 and a port that starts out answering.
    Api() : hub(port, 50), api(hub, policy()) { hub.add(3, 0x1A2B, 0, true); }

    zev_tool::ApiReply put(const std::string& path, const std::string& body,
                           const std::string& auth = std::string("Bearer ") + kToken,
                           const std::string& origin = "",
                           const std::string& host = "127.0.0.1:8502") {
        // The request fields go in this order: method, path, host, origin, authorization, body.
        return api.handle({"PUT", path, host, origin, auth, body});
    }

    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    FakePort port;
    UnitHub hub;
    zev_tool::HttpApi api;
};

TEST_F(Api, MalformedAndRefusedRequestsChangeNothing) {
    struct Case {
        const char* what;
        zev_tool::ApiReply reply;
        int status;
    };
    const std::string bearer = std::string("Bearer ") + kToken;
    // Each put runs while the array is being built, in the order listed. The codes are 401 for the
    // token, 403 for origin or host, 400 for the body, 404 for the path and 405 for the method.
    const Case cases[] = {
        {"no token", put("/api/units/3/output", R"({"word":1})", ""), 401},
        {"token cut short", put("/api/units/3/output", R"({"word":1})", bearer.substr(0, 20)), 401},
        {"token with more", put("/api/units/3/output", R"({"word":1})", bearer + "0"), 401},
        {"another origin", put("/api/units/3/output", R"({"word":1})", bearer, "http://x.test"),
         403},
        {"origin null", put("/api/units/3/output", R"({"word":1})", bearer, "null"), 403},
        {"rebound host", put("/api/units/3/output", R"({"word":1})", bearer, "", "x.test:8502"),
         403},
        {"JSON cut", put("/api/units/3/output", R"({"word":)"), 400},
        {"not an object", put("/api/units/3/output", "[1]"), 400},
        {"negative", put("/api/units/3/output", R"({"word":-1})"), 400},
        {"fraction", put("/api/units/3/output", R"({"word":1.5})"), 400},
        {"too big", put("/api/units/3/dir", R"({"word":65536})"), 400},
        {"string", put("/api/units/3/output", R"({"word":"1"})"), 400},
        {"bit not boolean", put("/api/units/3/bits/2", R"({"on":1})"), 400},
        {"bit 16", put("/api/units/3/bits/16", R"({"on":true})"), 404},
        {"bit -1", put("/api/units/3/bits/-1", R"({"on":true})"), 404},
        {"unit 256", put("/api/units/256/output", R"({"word":1})"), 404},
        {"unit 03x", put("/api/units/03x/output", R"({"word":1})"), 404},
        {"unit not UTF-8", put("/api/units/\xff/output", R"({"word":1})"), 404},
        {"host not UTF-8", put("/api/units/3/output", R"({"word":1})", bearer, "", "\xc3"), 403},
        {"unit not served", put("/api/units/4/output", R"({"word":1})"), 404},
        {"unknown resource", put("/api/units/3/input", R"({"word":1})"), 404},
        {"GET on a write", api.handle({"GET", "/api/units/3/output", "", "", bearer, ""}), 405},
        {"POST", api.handle({"POST", "/api/units/3/output", "", "", bearer, R"({"word":1})"}), 405},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reply.status, c.status) << c.what << ": " << c.reply.body;
        EXPECT_NE(c.reply.body.find("\"error\""), std::string::npos) << c.what;
    }
    EXPECT_EQ(port.changes, 0);
}

TEST_F(Api, ReadsAndWrites) {
    // 4660 is 0x1234.
    EXPECT_EQ(put("/api/units/3/output", R"({"word":4660})").status, 200);
    EXPECT_EQ(port.output, 0x1234u);
    EXPECT_EQ(put("/api/units/3/bits/0", R"({"on":true})").status, 200);
    // Setting bit 0 keeps the other bits: 0x1234 becomes 0x1235.
    EXPECT_EQ(port.output, 0x1235u);
    const auto reply = put("/api/units/3/dir", R"({"word":255})");
    // The reply gives the unit's state in decimal: 6699 is the input 0x1A2B and 4661 is the output
    // 0x1235.
    EXPECT_EQ(reply.body, R"({"answering":true,"dir":255,"input":6699,"output":4661,"unit":3})");
    // Reads need no token on loopback; the browser's own origin passes.
    const auto list =
        api.handle({"GET", "/api/units", "localhost:8502", "http://localhost:8502", "", ""});
    EXPECT_EQ(list.status, 200);
    port.answering = false;
    // A unit that does not answer makes the write fail with 502.
    EXPECT_EQ(put("/api/units/3/output", R"({"word":1})").status, 502);
}

TEST(UnitHub, ChangesOnOneUnitLoseNoBit) {
    FakePort port;
    UnitHub hub(port, 1);
    hub.add(3, 0, 0, true);
    hub.start();
    std::vector<std::thread> writers;
    for (uint32_t bit = 0; bit < 16; ++bit) {
        // Each thread toggles only its own bit, 200 times, through the mask 1 << bit, and then
        // sets it. If one write could overwrite another's bits, some bit would end up clear and
        // 0xFFFF would not be reached.
        writers.emplace_back([&hub, bit] {
            for (int i = 0; i < 200; ++i) {
                hub.write_bits(3, 1u << bit, (i % 2 == 0 ? 0u : 1u) << bit);
            }
            hub.write_bits(3, 1u << bit, 1u << bit);
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    hub.stop();
    EXPECT_EQ(port.output, 0xFFFFu);
    zev_tool::UnitState state;
    // state() fills in the hub's own copy, which must agree with the port.
    ASSERT_TRUE(hub.state(3, state));
    EXPECT_EQ(state.output, 0xFFFFu);
    // Shows that the started poller also read the unit while the writers ran.
    EXPECT_GT(port.reads, 0);
}

// A unit that does not answer costs a whole reply wait per read: the
// poller leaves at least a second between such reads, whatever its interval.
TEST(UnitHub, AUnitThatDoesNotAnswerIsReadLessOften) {
    FakePort port;
    port.answering = false;
    UnitHub hub(port, 1);
    hub.add(3, 0, 0, true);
    hub.start();
    // The 300 ms sleep is far shorter than the one-second gap, so normally only the first read
    // lands inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hub.stop();
    // Reads at 0 s, then not before 1 s and 3 s: two at most, even when
    // the sleep above runs long on a busy machine.
    EXPECT_GE(port.reads, 1);
    EXPECT_LE(port.reads, 2);
}

} // namespace
