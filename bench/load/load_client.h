// LoadClient: one simulated player of the load run. It logs in, is onboarded, watches a square of
// chunks around its home, spawns its share of elf workers, and then sends requests at a steady rate:
// half of them queries, whose answer times it records, half world-changing commands (trees to
// fell, walls to build, berries to gather, a stockpile, and a camera save stamped with the time it
// was sent, by which the run sees how far the database is behind).
//
// Each client runs on a thread of its own; only `LoadClientShared` is touched by other threads.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/types.h"

using LoadClock = std::chrono::steady_clock;

// A stored camera save carries this y, so the run tells its own stamps from onboarding's position.
inline constexpr f32 load_camera_marker_y = -4242.0f;

struct LoadPlan {
    u16 port = 0;
    s64 chunk_side = 5;        // the watched square is chunk_side by chunk_side chunks
    s64 elves_per_client = 0;  // spawned beside the starter elf worker
    f64 requests_per_second = 20;
    LoadClock::time_point epoch;  // camera stamps count milliseconds from here
};

// What the client hands to the run while it goes on.
struct LoadClientShared {
    std::mutex mutex;
    std::deque<f64> camera_stamps_ms;  // sent and not yet seen stored, oldest first
    std::atomic<bool> ready{false};    // set up and sending its load
    std::atomic<bool> failed{false};
    std::atomic<bool> stop{false};
    // The item stacks of every chunk group, as the server's last group statistics counted them.
    std::atomic<s64> world_stacks{0};
    std::string failure;  // why set-up failed; written before `failed` is set
};

struct LoadClientResult {
    std::vector<f64> query_ms;  // answer times of the measured queries
    s64 queries_unanswered = 0;
    s64 requests_sent = 0;      // while measuring
    s64 messages_received = 0;  // while measuring
    s64 elves_seen = 0;         // own elf workers in the watched chunks once set up
    s64 walls_seen = 0;         // own walls when the run stopped
    s64 error_messages = 0;
    bool connected_at_end = false;  // still connected when the run stopped it
};

struct LoadClient {
    std::string name;
    // The loopback address it speaks from: each client is a household of its own, as the players of
    // a real server are, so that none meets the bounds the server keeps per address.
    std::string address = "127.0.0.1";
    LoadPlan plan;
    LoadClientShared shared;
    LoadClientResult result;
    std::atomic<bool> measuring{false};  // answer times are kept only while set
};

// Set-up, then load until `shared.stop`; then a clean disconnect. Runs on the client's own thread.
void run_load_client(LoadClient& client);
