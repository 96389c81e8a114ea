// A small client for tests: one ENet connection to a server on 127.0.0.1, from any local address
// (an attacker on 127.0.0.2 and the players on 127.0.0.1 are different addresses to the server),
// messages sent reliably on channel 0, every received message kept in arrival order until a test takes it (or its
// receiver takes it as it arrives).
//
// Waiting is always for a condition with a deadline, never for a fixed time. When the server runs in
// the test's own thread, the test passes `between`, called once per polling round, to let the server
// take its turn. One thread uses a client.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/types.h"

struct Packet;
typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

using TestMessage = std::vector<u8>;
using TestMessageMatch = std::function<bool(const TestMessage&)>;
using TestTurn = std::function<void()>;
// Sees each message as it arrives; a message it takes (true) never reaches the inbox.
using TestReceiver = std::function<bool(const TestMessage&)>;

inline constexpr f64 test_client_timeout_s = 10.0;

class TestClient {
public:
    TestClient();
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Sends from `local_address` (a dotted IPv4 address such as "127.0.0.2") from now on; only before
    // `connect`. False when the address cannot be bound.
    bool bind(const char* local_address);
    // Connects to 127.0.0.1:port; false when no connection was made before the deadline.
    bool connect(u16 port, const TestTurn& between = {}, f64 timeout_s = test_client_timeout_s);
    // `bind`, then `connect`.
    bool connect_from(std::string_view local_address, u16 port, const TestTurn& between = {},
                      f64 timeout_s = test_client_timeout_s);
    bool connected() const { return connected_; }
    // A connection asked for and neither made nor given up yet: a connect whose deadline passed
    // goes on while the client is polled, until the server accepts it or the library gives up.
    bool connecting() const { return peer_ != nullptr && !connected_; }

    // Sends the bytes (an empty message too) reliably on channel 0 and flushes at once.
    bool send(std::span<const u8> bytes);
    bool send(const Packet& packet);

    // Services the connection once, waiting up to `wait_ms` for the first event.
    void poll(u32 wait_ms = 1);
    // The first message of the inbox that matches, taken out of it; nothing when none does.
    std::optional<TestMessage> take(const TestMessageMatch& match);
    // The same, waiting for one until the deadline, then giving up with nothing.
    std::optional<TestMessage> wait_for(const TestMessageMatch& match, const TestTurn& between = {},
                                        f64 timeout_s = test_client_timeout_s);
    // Messages received and not yet taken, in arrival order.
    const std::vector<TestMessage>& inbox() const { return inbox_; }
    void clear_inbox() { inbox_.clear(); }
    void set_receiver(TestReceiver receiver) { receiver_ = std::move(receiver); }

    // Asks for a clean disconnect and waits for it; true when the server acknowledged it in time.
    bool disconnect(const TestTurn& between = {}, f64 timeout_s = test_client_timeout_s);

private:
    // One polling round: this client's, then the caller's turn.
    TestTurn with_poll(const TestTurn& between);

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
    std::vector<TestMessage> inbox_;
    TestReceiver receiver_;
};

// The loopback address 127.0.0.`n`, for `connect_from`; n from 1 to 254.
std::string test_loopback_address(u8 n);

// A match on the message type byte.
TestMessageMatch message_of_type(u8 type);
// Calls `between` until `done` holds or the deadline passes; the result of `done`.
bool wait_until(const std::function<bool()>& done, const TestTurn& between, f64 timeout_s = test_client_timeout_s);
