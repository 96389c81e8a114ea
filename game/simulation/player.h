// Player: one known player, kept for the whole run in the players table by id. The table is
// changed only on the main thread while the chunk groups are parked; the group threads look
// players up by id (timetables, task seeking) but do not change them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"
#include "game/simulation/player_timetable.h"
#include "game/task/task_manager.h"

// A client's input state. The server does not process input messages, so it stays as made.
struct VirtualInput {
    bool up = false;
    bool left = false;
    bool down = false;
    bool right = false;
    bool mouse_left = false;
    bool mouse_middle = false;
    bool mouse_right = false;
    vec2 mouse{};
    vec2 mouse_delta{};
    vec2 mouse_in_world{};
    u32 last_char = 0;
};
constexpr auto describe(Tag<VirtualInput>) {
    return record("VirtualInput", member("up", &VirtualInput::up), member("left", &VirtualInput::left),
                  member("down", &VirtualInput::down), member("right", &VirtualInput::right),
                  member("mouse_left", &VirtualInput::mouse_left), member("mouse_middle", &VirtualInput::mouse_middle),
                  member("mouse_right", &VirtualInput::mouse_right), member("mouse", &VirtualInput::mouse),
                  member("mouse_delta", &VirtualInput::mouse_delta),
                  member("mouse_in_world", &VirtualInput::mouse_in_world),
                  member("last_char", &VirtualInput::last_char));
}

// A player made from defaults has an invalid timetable (schema version 0) until it is given one.
struct Player : Object {
    player_id id{};  // the id of the player's account
    vec3 colour{};
    std::vector<entity_id> selected_korbu;  // the elf workers the player has selected
    PlayerTimetable timetable{};
    u64 timetable_revision = 1;  // raised by every accepted timetable change; never 0
    vec2 saved_camera_pos{};
    bool saved_camera_pos_set = false;  // saved_camera_pos holds what the client last saved
    std::string username;               // unique, compared byte for byte
    bool logged_in = false;
    VirtualInput virtual_input{};
    std::unique_ptr<TaskManager> task_manager;  // none until the player is registered or loaded
    bool starting_bundle_issued = false;

    Player() : Object(OBJECT_TYPE::PLAYER) {}
};
constexpr auto describe(Tag<Player>) {
    return record("Player", base<Object>("object"), member("id", &Player::id),
                  member("colour", &Player::colour, Editor), member("selected_korbu", &Player::selected_korbu),
                  member("timetable", &Player::timetable, NoNetworking, JsonIgnore),
                  member("timetable_revision", &Player::timetable_revision, NoNetworking, JsonIgnore),
                  member("saved_camera_pos", &Player::saved_camera_pos, NoNetworking, JsonIgnore),
                  member("saved_camera_pos_set", &Player::saved_camera_pos_set, NoNetworking, JsonIgnore),
                  member("username", &Player::username, Editor), member("logged_in", &Player::logged_in, Editor),
                  member("virtual_input", &Player::virtual_input, NoNetworking, JsonIgnore),
                  member("task_manager", &Player::task_manager, NoNetworking, JsonIgnore),
                  member("starting_bundle_issued", &Player::starting_bundle_issued, NoNetworking, JsonIgnore));
}
