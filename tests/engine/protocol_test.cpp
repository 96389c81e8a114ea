#include "engine/packet/protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

#include "support/log_capture.h"
#include "support/wire_bytes.h"

TEST(Protocol, HeadersAreTheirFirstBytes) {
    Packet replication;
    packet_begin_replication(replication, REPLICATION_TYPE::DESTROY, u8{9});
    EXPECT_EQ(bytes_of(replication), (std::vector<u8>{0x04, 0x03, 0x09}));

    Packet event;
    packet_write(event, PACKET_TYPE::RPC_EVENT);
    packet_write(event, u16{15});
    EXPECT_EQ(bytes_of(event), (std::vector<u8>{0x0A, 0x0F, 0x00}));

    // An unknown type reads; only a missing byte fails.
    Packet unknown = packet_from_bytes(std::vector<u8>{200});
    PACKET_TYPE type{};
    EXPECT_TRUE(read_message_header_checked(unknown, &type));
    EXPECT_EQ(static_cast<u8>(type), 200);
    Packet empty;
    EXPECT_FALSE(read_message_header_checked(empty, &type));
}

TEST(Protocol, PacketLabelsComeFromTheHeaderBytes) {
    set_packet_label_object_type_namer([](u8 value) -> const char* { return value == 1 ? "BLOCK" : nullptr; });
    struct Case {
        std::vector<u8> bytes;
        const char* label;
    };
    const Case cases[] = {
        {{}, "Malformed"},
        {{0x04}, "REPLICATION/Malformed"},
        {{0x04, 0x01}, "REPLICATION/UPSERT"},
        {{0x04, 0x01, 0x01, 0xFF}, "REPLICATION/UPSERT/BLOCK"},
        {{0x04, 0x09, 0x30}, "REPLICATION/9/48"},
        {{0x03}, "LOGIN_REPLY/Malformed"},
        {{0x03, 0x04}, "LOGIN_REPLY/ALREADY_AUTHENTICATED"},
        {{0x01, 0x01, 0x09}, "ERROR/MALFORMED_REQUEST/RPC"},
        {{0x01, 0x01}, "ERROR/Malformed"},
        {{0x02, 0x00}, "LOGIN_REQUEST"},
        {{0x05}, "INPUT"},
        {{0x0A, 0x0F, 0x00}, "RPC_EVENT"},
        {{0x0B}, "11"},
    };
    for (const Case& c : cases) EXPECT_EQ(log_packet_label(c.bytes), c.label);
    set_packet_label_object_type_namer(nullptr);
    EXPECT_EQ(log_packet_label(std::vector<u8>{0x04, 0x02, 0x01}), "REPLICATION/UPDATE/1");
}

TEST(Protocol, HexDumpBreaksBefore32ndByte) {
    std::string out;
    log_append_hex(out, std::vector<u8>{0x00, 0xAB, 0x10});
    EXPECT_EQ(out, "hex=00 AB 10\n");

    std::vector<u8> bytes(33, 0x5F);
    bytes[32] = 0xE1;
    out.clear();
    log_append_hex(out, bytes);
    std::string first = "hex=5F";
    for (int i = 1; i < 32; ++i) first += " 5F";
    EXPECT_EQ(out, first + "\nhex=E1\n");

    out.clear();
    log_append_hex(out, {});
    EXPECT_EQ(out, "hex=\n");
}

TEST(Protocol, PeerAndConnectionLines) {
    EXPECT_EQ(log_peer_string(nullptr), "peer=null");
    PeerDescription peer;
    inet_pton(AF_INET, "10.0.0.7", &peer.host);
    peer.port = 3791;
    peer.outgoing_peer_id = 2;
    peer.incoming_peer_id = 3;
    peer.connect_id = 99;
    std::string text = log_peer_string(&peer);
    EXPECT_EQ(text.rfind("10.0.0.7:3791 outgoing=2 incoming=3 connect=99 data=", 0), 0u) << text;

    EXPECT_EQ(log_connection_line("CONNECT", nullptr, 1.5, 12), "[1.5 frame=12] CONNECT peer=(peer=null)\n");
    // With the log file closed the line goes nowhere, not even to the console.
    LogCapture capture;
    log_connection("CONNECT", &peer, 12);
    EXPECT_TRUE(capture.lines().empty());
}
