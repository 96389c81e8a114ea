// Elf: the elf worker, the entity kind that players order about. It carries out one task at a
// time through its behaviour tree. It belongs to the thread that steps its chunk group, and to the
// main thread outside the chunk-group window.
#pragma once

#include <string>
#include <vector>

#include <boost/describe/enum.hpp>

#include "game/behaviour/behaviour_tree.h"
#include "game/entity/entity.h"
#include "game/simulation/player_timetable.h"
#include "game/task/task_seek_memo.h"

// Work-speed factors: the work nodes scale their progress by building, crafting, woodcutting and
// mining; the others are carried with the elf.
struct Ability {
    s32 attack = 1;
    s32 defence = 1;
    s32 crafting = 1;
    s32 building = 1;
    s32 woodcutting = 1;
    s32 mining = 1;
    s32 agility = 1;
};
constexpr auto describe(Tag<Ability>) {
    return record("Ability", member("attack", &Ability::attack, Editor), member("defence", &Ability::defence, Editor),
                  member("crafting", &Ability::crafting, Editor), member("building", &Ability::building, Editor),
                  member("woodcutting", &Ability::woodcutting, Editor), member("mining", &Ability::mining, Editor),
                  member("agility", &Ability::agility, Editor));
}

// What the elf is doing; selects the tick handler of the elf update.
enum class ELF_STATE : u8 {
    NONE = 0,
    IDLE = 1,
    WALKING = 2,
    BUILDING = 3,
    CRAFTING = 4,
    SOWING = 5,
    REAPING = 6,
    GATHERING = 7,
    WOODCUTTING = 8,
    MINING = 9,
    HAULING = 10,
    HUNTING = 11,
    EATING = 12,
    SLEEPING = 13,
    FREE_TIME = 14,
};
BOOST_DESCRIBE_ENUM(ELF_STATE, NONE, IDLE, WALKING, BUILDING, CRAFTING, SOWING, REAPING, GATHERING, WOODCUTTING, MINING,
                    HAULING, HUNTING, EATING, SLEEPING, FREE_TIME)

// taskid is 0 exactly when the elf has no task; while it is not 0 and the elf is not (assigned and
// IDLE), the task exists.
struct Elf : Entity {
    world_pos target_p{};  // the point the walk steering heads for
    std::string name;
    f32 speed = 32.0f;
    Ability abilities{};
    f32 hunger = 100.0f;         // satiety, from 100 down to 0
    item_id equipped_tool_id{};  // the stack held as the elf's tool; 0 for none
    bool selected = false;
    item_id target_item_for_building{};
    ELF_STATE state = ELF_STATE::IDLE;
    task_id taskid{};
    bool assigned = false;                                // set with taskid when a task is assigned, cleared with it
    ELF_TIMETABLE_ACTIVITY active_timetable_activity{};   // the activity last applied
    ELF_TIMETABLE_ACTIVITY pending_timetable_activity{};  // waiting until the task can be paused
    f64 timetable_retry_at = 0.0;  // world-clock time before which a failed sleep or eat is not retried
    BehaviourTree behaviour;       // the running task's tree
    std::vector<world_tile> path;  // the walk's remaining waypoints, next one last
    f32 starvation_accum = 0.0f;   // fraction of a starvation damage point not yet applied
    TaskSeekMemo seek_memo;        // runtime only: never described, sent or stored

    Elf() : Entity(ENTITY_TYPE::ELF) {}
};
constexpr auto describe(Tag<Elf>) {
    return record("Elf", base<Entity>("entity", Editor), member("target_p", &Elf::target_p),
                  member("name", &Elf::name, Editor), member("speed", &Elf::speed, Editor),
                  member("abilities", &Elf::abilities, Editor), member("hunger", &Elf::hunger, Editor),
                  member("equipped_tool_id", &Elf::equipped_tool_id), member("selected", &Elf::selected),
                  member("target_item_for_building", &Elf::target_item_for_building, JsonIgnore),
                  member("state", &Elf::state, JsonIgnore), member("taskid", &Elf::taskid, JsonIgnore),
                  member("assigned", &Elf::assigned, JsonIgnore),
                  member("active_timetable_activity", &Elf::active_timetable_activity, NoNetworking, JsonIgnore),
                  member("pending_timetable_activity", &Elf::pending_timetable_activity, NoNetworking, JsonIgnore),
                  member("timetable_retry_at", &Elf::timetable_retry_at, NoNetworking, JsonIgnore),
                  member("behaviour", &Elf::behaviour, NoNetworking, JsonIgnore),
                  member("path", &Elf::path, NoNetworking, JsonIgnore),
                  member("starvation_accum", &Elf::starvation_accum, NoNetworking, JsonIgnore));
}
