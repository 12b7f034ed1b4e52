/*
 * Serves Modbus TCP requests against the units a UnitHub holds. ModbusServer::start binds a
 * libmodbus listener and starts accept_loop, which gives each accepted socket its own thread
 * running serve_client. That thread receives frames, paces them and hands each to
 * ModbusHandler::answer. answer decodes the function, resolves unit id and address to a unit and
 * offset with locate, and reads or changes the unit through the hub. libmodbus then builds the
 * reply from a mapping made for just that request. stop, which the destructor also runs, wakes and
 * joins the acceptor before it shuts the client sockets and joins their threads through reap.
 */
#include "serve_modbus.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zev_tool {

namespace {

// The four Modbus tables; per_unit, mapping_for, entry and fill each switch on this value.
enum Table : uint8_t { coils, discrete_inputs, holding_registers, input_registers };

// Entries of each table per unit.
constexpr uint32_t kBitsPerUnit = 16;
// Index 0 is the input or output word and index 1 the unit number or direction word, as entry
// reads them.
constexpr uint32_t kRegistersPerUnit = 2;
// Size of the window at kModbusWindowId: coils and discrete inputs span 16 × 256 = 4096 addresses,
// and registers span 2 × 256 = 512.
constexpr uint32_t kUnits = 256;
constexpr uint8_t kHighestDirectId = 247;

// Where a request lands: the unit and the first entry of its block.
struct Target {
    uint32_t unit = 0;
    uint32_t offset = 0;
};

// Reads a big-endian 16-bit field, as Modbus sends them: bytes 0x01 0x2C give 300.
uint32_t word_at(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

uint32_t per_unit(Table table) {
    return table == coils || table == discrete_inputs ? kBitsPerUnit : kRegistersPerUnit;
}

// The exception for `count` entries from `address` to unit id `id`, or 0
// with `target` set.
int locate(uint8_t id, Table table, uint32_t address, uint32_t count, uint32_t most,
           Target& target) {
    // A zero count, or one above the function's limit passed in by answer, is a data-value error
    // before any address is looked at.
    if (count == 0 || count > most) {
        return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    }
    const uint32_t size = per_unit(table);
    // Window example: coils at address 35 give unit 35 / 16 = 2 and offset 3. Address 4096 or
    // above lies past unit 255.
    if (id == kModbusWindowId) {
        if (address >= size * kUnits) {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        }
        target.unit = address / size;
        target.offset = address % size;
    } else if (id <= kHighestDirectId) {
        target.unit = id;
        target.offset = address;
    } else {
        return MODBUS_EXCEPTION_GATEWAY_PATH;
    }
    // The request must end inside one block: from offset 3, up to 13 coils fit, and 14 would spill
    // into the next unit. The offset test comes first, so size - offset cannot wrap. A direct
    // holding-register address of 2 fails here.
    if (target.offset >= size || count > size - target.offset) {
        return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
    }
    return 0;
}

// Lets unique_ptr release mappings with libmodbus's own free, so every early return in answer
// frees them.
struct MappingDeleter {
    void operator()(modbus_mapping_t* m) const { modbus_mapping_free(m); }
};
using Mapping = std::unique_ptr<modbus_mapping_t, MappingDeleter>;

// A mapping holding just `count` entries of `table` from `address`, for
// libmodbus to answer from.
Mapping mapping_for(Table table, uint32_t address, uint32_t count) {
    // Every table except the requested one gets zero entries. A null from libmodbus becomes an
    // empty Mapping, which answer turns into a server-failure exception.
    const auto a = static_cast<unsigned>(address);
    const auto n = static_cast<unsigned>(count);
    switch (table) {
    case coils:
        return Mapping(modbus_mapping_new_start_address(a, n, 0, 0, 0, 0, 0, 0));
    case discrete_inputs:
        return Mapping(modbus_mapping_new_start_address(0, 0, a, n, 0, 0, 0, 0));
    case holding_registers:
        return Mapping(modbus_mapping_new_start_address(0, 0, 0, 0, a, n, 0, 0));
    case input_registers:
        return Mapping(modbus_mapping_new_start_address(0, 0, 0, 0, 0, 0, a, n));
    }
    return nullptr;
}

// Entry `index` of `table` in the unit's block.
uint32_t entry(Table table, const UnitState& s, uint32_t index) {
    // Bits come from the unit's words by index: coil 5 is bit 5 of the output word, so an output
    // of 0x0021 reads coils 0 and 5 as 1.
    switch (table) {
    case coils:
        return (s.output >> index) & 1u;
    case discrete_inputs:
        return (s.input >> index) & 1u;
    case holding_registers:
        return index == 0 ? s.output & 0xFFFFu : s.dir & 0xFFFFu;
    case input_registers:
        return index == 0 ? s.input & 0xFFFFu : s.unit;
    }
    return 0;
}

// Copies `count` entries, starting at the unit's `offset`, into index 0 onward of the mapping's
// table. Because the mapping starts at the request's address, mapping index i stands for request
// address + i.
void fill(modbus_mapping_t& m, Table table, const UnitState& s, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = entry(table, s, offset + i);
        switch (table) {
        case coils:
            m.tab_bits[i] = static_cast<uint8_t>(value);
            break;
        case discrete_inputs:
            m.tab_input_bits[i] = static_cast<uint8_t>(value);
            break;
        case holding_registers:
            m.tab_registers[i] = static_cast<uint16_t>(value);
            break;
        case input_registers:
            m.tab_input_registers[i] = static_cast<uint16_t>(value);
            break;
        }
    }
}

// Unknown unit becomes gateway path and done becomes 0. Not answering, and any other value,
// becomes gateway target.
int exception_for(Change change) {
    switch (change) {
    case Change::done:
        return 0;
    case Change::unknown_unit:
        return MODBUS_EXCEPTION_GATEWAY_PATH;
    case Change::not_answering:
        break;
    }
    return MODBUS_EXCEPTION_GATEWAY_TARGET;
}

} // namespace

// Linear search through the units given to the constructor.
bool ModbusHandler::may_write(uint32_t unit) const {
    return std::find(writable_.begin(), writable_.end(), unit) != writable_.end();
}

int ModbusHandler::answer(modbus_t* ctx, const uint8_t* req, int length) {
    // The unit id is the header's last byte and the function code the first byte after it, so a
    // frame needs at least header + 1 bytes. Shorter frames get no reply and -1.
    const int header = modbus_get_header_length(ctx);
    if (header < 1 || length < header + 1) {
        return -1;
    }
    // Sends the exception for this request and returns its code, which is what answer reports.
    const auto reply_exception = [&](int code) {
        modbus_reply_exception(ctx, req, static_cast<unsigned>(code));
        return code;
    };
    const auto at = static_cast<std::size_t>(header);
    const uint8_t id = req[at - 1];
    const uint8_t function = req[at];
    const uint8_t* data = req + at + 1;
    // Bytes after the function code; every later check measures against this count before it reads
    // data.
    const auto left = static_cast<uint32_t>(length - header - 1);

    Table table = coils;
    bool write = false;
    uint32_t most = 0;
    // Each function sets the table, whether it writes, and the largest count from libmodbus's
    // limits. Coil writes keep the default coils table.
    switch (function) {
    case MODBUS_FC_READ_COILS:
        most = MODBUS_MAX_READ_BITS;
        break;
    case MODBUS_FC_READ_DISCRETE_INPUTS:
        table = discrete_inputs;
        most = MODBUS_MAX_READ_BITS;
        break;
    case MODBUS_FC_READ_HOLDING_REGISTERS:
        table = holding_registers;
        most = MODBUS_MAX_READ_REGISTERS;
        break;
    case MODBUS_FC_READ_INPUT_REGISTERS:
        table = input_registers;
        most = MODBUS_MAX_READ_REGISTERS;
        break;
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
        write = true;
        most = MODBUS_MAX_WRITE_BITS;
        break;
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
        table = holding_registers;
        write = true;
        most = MODBUS_MAX_WRITE_REGISTERS;
        break;
    default:
        return reply_exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    // Address and quantity (or value) for every function served.
    if (left < 4) {
        return reply_exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    }
    const uint32_t address = word_at(data);
    const bool single =
        function == MODBUS_FC_WRITE_SINGLE_COIL || function == MODBUS_FC_WRITE_SINGLE_REGISTER;
    // Single writes carry a value, not a quantity, in the second word, so their count is 1.
    const uint32_t count = single ? 1 : word_at(data + 2);
    const bool multiple = function == MODBUS_FC_WRITE_MULTIPLE_COILS ||
                          function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS;
    if (multiple) {
        // The byte count must match the quantity and the bytes be there.
        const uint32_t bytes =
            function == MODBUS_FC_WRITE_MULTIPLE_COILS ? (count + 7) / 8 : count * 2;
        // The byte count sits at data[4] and the values start at data[5]. Ten coils need (10 + 7)
        // / 8 = 2 bytes and three registers need 6, so left must be at least 5 + bytes.
        if (left < 5 || data[4] != bytes || left < 5 + bytes) {
            return reply_exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        }
    }
    if (function == MODBUS_FC_WRITE_SINGLE_COIL) {
        const uint32_t value = word_at(data + 2);
        // Only 0xFF00 (on) and 0x0000 (off) are accepted for a single coil.
        if (value != 0xFF00 && value != 0x0000) {
            return reply_exception(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        }
    }
    Target target;
    // Address errors are checked before the unit lookup, so a bad address is reported even for a
    // unit the hub does not know.
    if (const int code = locate(id, table, address, count, most, target)) {
        return reply_exception(code);
    }
    UnitState state;
    // The unit's state is copied before any write; reads fill the reply from this copy.
    if (!hub_.state(target.unit, state)) {
        return reply_exception(MODBUS_EXCEPTION_GATEWAY_PATH);
    }
    if (write) {
        // Writability is checked against the resolved unit, so a write through the window is
        // refused exactly as a direct one would be.
        if (!may_write(target.unit)) {
            return reply_exception(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        }
        Change change = Change::done;
        switch (function) {
        case MODBUS_FC_WRITE_SINGLE_COIL:
            change = hub_.set_bit(target.unit, target.offset, word_at(data + 2) != 0);
            break;
        case MODBUS_FC_WRITE_MULTIPLE_COILS: {
            // Builds one masked write: coils 2..4 written as 1,0,1 give mask 0x1C and bits 0x14.
            // Bit positions stay below 16 because locate kept offset + count within the block.
            uint32_t mask = 0;
            uint32_t bits = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t bit = target.offset + i;
                mask |= 1u << bit;
                if ((data[5 + i / 8] >> (i % 8)) & 1u) {
                    bits |= 1u << bit;
                }
            }
            change = hub_.write_bits(target.unit, mask, bits);
            break;
        }
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
            // Register offset 0 is the output word and offset 1 the direction word.
            change = target.offset == 0 ? hub_.write(target.unit, word_at(data + 2))
                                        : hub_.set_dir(target.unit, word_at(data + 2));
            break;
        default:
            // Writes each register in turn and stops at the first result that is not done; that
            // result picks the exception.
            for (uint32_t i = 0; i < count && change == Change::done; ++i) {
                const uint32_t value = word_at(data + 5 + 2 * i);
                change = target.offset + i == 0 ? hub_.write(target.unit, value)
                                                : hub_.set_dir(target.unit, value);
            }
            break;
        }
        if (const int code = exception_for(change)) {
            return reply_exception(code);
        }
    } else if (!state.answering) {
        return reply_exception(MODBUS_EXCEPTION_GATEWAY_TARGET);
    }
    // libmodbus builds the reply from a mapping at the request's own
    // addresses: the values read, or a scratch copy for the echo of a write.
    Mapping mapping = mapping_for(table, address, count);
    if (!mapping) {
        return reply_exception(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
    }
    // Writes leave the scratch mapping unfilled, because the unit was already changed through the
    // hub above.
    if (!write) {
        fill(*mapping, table, state, target.offset, count);
    }
    modbus_reply(ctx, req, length, mapping.get());
    return 0;
}

bool ModbusServer::start(const std::string& address, uint16_t port, std::string& error) {
    address_ = address;
    // The protocol-independent calls: --listen may name an IPv6 address.
    listener_ = modbus_new_tcp_pi(address.c_str(), std::to_string(port).c_str());
    if (listener_ == nullptr) {
        error = std::string("modbus: ") + modbus_strerror(errno);
        return false;
    }
    listen_fd_ = modbus_tcp_pi_listen(listener_, 16);
    if (listen_fd_ < 0) {
        error = "modbus: cannot listen on " + address + ":" + std::to_string(port) + ": " +
                modbus_strerror(errno);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Reads the bound port back, so a requested port of 0 reports the one the kernel chose.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                              : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    // The pipe lets stop wake the acceptor's poll at once instead of after its one-second timeout.
    if (pipe(wake_) != 0) {
        error = std::string("modbus: ") + std::strerror(errno);
        return false;
    }
    // The thread starts only after listen_fd_, port_ and wake_ are set, because accept_loop and
    // serve_client read them.
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

void ModbusServer::stop() {
    // exchange makes stop run its body once, since the destructor calls it again after an explicit
    // stop. The flag also ends each client's receive loop.
    if (stopping_.exchange(true)) {
        return;
    }
    if (wake_[1] >= 0) {
        // The acceptor is joined before clients are touched, so no new Client can be added while
        // they are being shut down.
        const char byte = 0;
        (void)!write(wake_[1], &byte, 1);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    {
        std::lock_guard<std::mutex> lock(clients_lock_);
        for (Client& client : clients_) {
            if (client.fd >= 0) {
                // Uses shutdown rather than close: it makes a blocked modbus_receive fail in the
                // client's thread, and that thread closes the descriptor itself. fd is -1 once it
                // has, and both sides check it under the same lock.
                shutdown(client.fd, SHUT_RDWR);
            }
        }
    }
    // Joins every client thread, whether or not it has finished.
    reap(true);
    if (listen_fd_ >= 0) {
        close(listen_fd_);
    }
    if (listener_ != nullptr) {
        modbus_free(listener_);
    }
    for (int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ModbusServer::reap(bool all) {
    // Finished clients are spliced out under the lock and joined after it is released.
    // serve_client takes clients_lock_ as its last step, so joining under the lock would leave
    // both threads waiting.
    std::list<Client> finished;
    {
        std::lock_guard<std::mutex> lock(clients_lock_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            // next is taken before the splice, because splicing moves the node into finished.
            auto next = std::next(it);
            if (all || it->done) {
                finished.splice(finished.end(), clients_, it);
            }
            it = next;
        }
    }
    for (Client& client : finished) {
        client.thread.join();
    }
}

void ModbusServer::accept_loop() {
    for (;;) {
        // With a one-second timeout, finished clients are reaped at least once a second even when
        // no connection arrives.
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll carries on; any other failure ends the loop.
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) {
            return;
        }
        reap(false);
        if ((fds[1].revents & POLLIN) != 0 || stopping_) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(clients_lock_);
        // Over the limit, the connection is accepted and closed at once rather than left waiting
        // in the backlog.
        if (clients_.size() >= limits_.clients) {
            close(fd);
            continue;
        }
        // std::list keeps this Client at the same address while others are added or spliced out,
        // which the reference captured by the thread depends on. The thread is started under the
        // lock.
        clients_.emplace_back();
        Client& client = clients_.back();
        client.fd = fd;
        client.thread = std::thread([this, &client] { serve_client(client); });
    }
}

void ModbusServer::serve_client(Client& client) {
    // A context of its own for the client's socket (libmodbus contexts are
    // not shared between threads).
    modbus_t* ctx = modbus_new_tcp_pi(address_.c_str(), std::to_string(port_).c_str());
    // If no context can be made, the socket is closed straight away below.
    if (ctx != nullptr) {
        modbus_set_socket(ctx, client.fd);
        // modbus_receive waits up to idle_s for a request to begin, then at most byte_timeout_ms
        // between its bytes. Either timeout makes it fail, which closes the client.
        modbus_set_indication_timeout(ctx, limits_.idle_s, 0);
        modbus_set_byte_timeout(ctx, 0, limits_.byte_timeout_ms * 1000);
        uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
        using Clock = std::chrono::steady_clock;
        // Gap between answers: a rate of 100 gives 10000 µs, and a rate of 0 is treated as 1.
        const auto spacing = std::chrono::microseconds(1000000 / std::max(1u, limits_.rate));
        auto next = Clock::now();
        while (!stopping_) {
            const int length = modbus_receive(ctx, request);
            if (length < 0) {
                break;
            }
            // A zero length is skipped without an answer.
            if (length == 0) {
                continue;
            }
            // Faster clients wait: at most `rate` answers a second.
            const auto now = Clock::now();
            if (next > now) {
                std::this_thread::sleep_for(next - now);
            }
            // Taking the max with now keeps a pause from building up credit. After idling, the
            // next answer is due one spacing after this one, not several answers at once.
            next = std::max(next, now) + spacing;
            handler_.answer(ctx, request, length);
        }
        modbus_free(ctx);
    }
    // Closing the socket and clearing fd under the lock keeps stop's shutdown loop from using a
    // descriptor already closed here. done tells reap the thread can be joined.
    std::lock_guard<std::mutex> lock(clients_lock_);
    close(client.fd);
    client.fd = -1;
    client.done = true;
}

} // namespace zev_tool
