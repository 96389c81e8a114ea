#include "targets/server/chunk_generation/chunk_generation_workers.h"

namespace {
std::string database_url;
}

bool start_server_chunk_generation(std::string_view url) {
    database_url = std::string(url);
    return true;
}
void stop_server_chunk_generation() {}
bool server_chunk_generation_running() {
    return false;
}
const std::string& chunk_generation_database_url() {
    return database_url;
}
Chunk* ensure_server_chunk_generation(chunk_key, player_id, bool) {
    return nullptr;
}
void pre_update() {}
s64 chunk_generation_items_in_flight() {
    return 0;
}
s64 chunk_generation_retries_waiting() {
    return 0;
}
