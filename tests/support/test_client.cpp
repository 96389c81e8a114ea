#include "tests/support/test_client.h"

#include <enet/enet.h>

#include <algorithm>
#include <string>

#include "engine/packet/packet.h"
#include "engine/platform/clock.h"

namespace {

void ensure_network_library() {
    static const bool initialised = enet_initialize() == 0;
    (void)initialised;
}

}  // namespace

TestClient::TestClient() {
    ensure_network_library();
    host_ = enet_host_create(nullptr, 1, 2, 0, 0);
}

// A client dropped while connected tells the server at once, so the server does not hold the
// connection until it times out.
TestClient::~TestClient() {
    if (peer_ != nullptr) enet_peer_disconnect_now(peer_, 0);
    if (host_ != nullptr) enet_host_destroy(host_);
}

bool TestClient::bind(const char* local_address) {
    if (peer_ != nullptr) return false;
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, local_address) != 0) return false;
    ENetHost* bound = enet_host_create(&address, 1, 2, 0, 0);
    if (bound == nullptr) return false;
    if (host_ != nullptr) enet_host_destroy(host_);
    host_ = bound;
    return true;
}

bool TestClient::connect_from(std::string_view local_address, u16 port, const TestTurn& between, f64 timeout_s) {
    return bind(std::string(local_address).c_str()) && connect(port, between, timeout_s);
}

bool TestClient::connect(u16 port, const TestTurn& between, f64 timeout_s) {
    if (host_ == nullptr || peer_ != nullptr) return false;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_, &address, 2, 0);
    if (peer_ == nullptr) return false;
    return wait_until([this] { return connected_; }, with_poll(between), timeout_s);
}

bool TestClient::send(std::span<const u8> bytes) {
    if (!connected_) return false;
    ENetPacket* message = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (message == nullptr) return false;
    if (enet_peer_send(peer_, 0, message) != 0) {
        enet_packet_destroy(message);
        return false;
    }
    enet_host_flush(host_);
    return true;
}

bool TestClient::send(const Packet& packet) {
    return send(packet_bytes(packet));
}

TestTurn TestClient::with_poll(const TestTurn& between) {
    return [this, &between] {
        poll();
        if (between) between();
    };
}

void TestClient::poll(u32 wait_ms) {
    if (host_ == nullptr) return;
    ENetEvent event;
    for (u32 wait = wait_ms; enet_host_service(host_, &event, wait) > 0; wait = 0) {
        if (event.type == ENET_EVENT_TYPE_CONNECT) {
            connected_ = true;
        } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            TestMessage message(event.packet->data, event.packet->data + event.packet->dataLength);
            enet_packet_destroy(event.packet);
            if (!receiver_ || !receiver_(message)) inbox_.push_back(std::move(message));
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            connected_ = false;
            peer_ = nullptr;
        }
    }
}

std::optional<TestMessage> TestClient::take(const TestMessageMatch& match) {
    const auto found = std::ranges::find_if(inbox_, match);
    if (found == inbox_.end()) return std::nullopt;
    std::optional<TestMessage> message = std::move(*found);
    inbox_.erase(found);
    return message;
}

std::optional<TestMessage> TestClient::wait_for(const TestMessageMatch& match, const TestTurn& between, f64 timeout_s) {
    std::optional<TestMessage> found;
    wait_until(
        [&] {
            found = take(match);
            return found.has_value();
        },
        with_poll(between), timeout_s);
    return found;
}

bool TestClient::disconnect(const TestTurn& between, f64 timeout_s) {
    if (peer_ == nullptr) return true;
    enet_peer_disconnect(peer_, 0);
    enet_host_flush(host_);
    return wait_until([this] { return peer_ == nullptr; }, with_poll(between), timeout_s);
}

std::string test_loopback_address(u8 n) {
    return "127.0.0." + std::to_string(n);
}

TestMessageMatch message_of_type(u8 type) {
    return [type](const TestMessage& message) { return !message.empty() && message.front() == type; };
}

bool wait_until(const std::function<bool()>& done, const TestTurn& between, f64 timeout_s) {
    const f64 deadline = monotonic_seconds() + timeout_s;
    while (!done()) {
        if (monotonic_seconds() > deadline) return false;
        if (between) between();
    }
    return true;
}
