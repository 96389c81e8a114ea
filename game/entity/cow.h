// Cow: a wild animal that idles, wanders along tile paths and grazes until it is hunted. It belongs
// to the thread that steps its chunk group.
#pragma once

#include <vector>

#include <boost/describe/enum.hpp>

#include "game/behaviour/behaviour_tree.h"
#include "game/entity/entity.h"
#include "game/navigation/open_tile_memo.h"

enum class COW_STATE : u8 {
    NONE = 0,
    IDLE = 1,
    WALKING = 2,
    EATING = 3,
};
BOOST_DESCRIBE_ENUM(COW_STATE, NONE, IDLE, WALKING, EATING)

struct Cow : Entity {
    world_pos target_p{};  // the point the animal steers to
    COW_STATE state = COW_STATE::IDLE;
    f32 eatingspeed = 1.0f;          // how fast eatingtimer runs down, per second
    f32 eatingtimer = 5.0f;          // seconds of eating left while EATING
    BehaviourTree behaviour;         // animals run no tree; stays empty
    std::vector<world_tile> path;    // the tiles still to walk, goal first, next waypoint last
    f32 wander_think_timer = -1.0f;  // seconds to the next wander decision; negative: not drawn yet
    OpenTileMemo next_tile;          // runtime only: never described, sent or stored

    Cow() : Entity(ENTITY_TYPE::COW) {}
};
constexpr auto describe(Tag<Cow>) {
    return record("Cow", base<Entity>("entity", Editor), member("target_p", &Cow::target_p),
                  member("state", &Cow::state), member("eatingspeed", &Cow::eatingspeed, Editor),
                  member("eatingtimer", &Cow::eatingtimer, Editor),
                  member("behaviour", &Cow::behaviour, NoNetworking, JsonIgnore),
                  member("path", &Cow::path, NoNetworking, JsonIgnore),
                  member("wander_think_timer", &Cow::wander_think_timer, NoNetworking, JsonIgnore));
}

// One step of the Cow: the wander state machine on a working copy, written back, and an ENTITY
// UPDATE journalled when what clients see changed. Its group's thread, inside the tick, for a
// cow whose lifecycle state lacks DESTROYED.
void update(Cow& cow, f32 dt);
// One step of the wander state machine (idle, walk a tile path, graze); journals nothing.
void update_cow_state(Cow& cow, f32 dt);
// The entity comparison plus target_p, state, eatingspeed and eatingtimer; the think timer, the
// path and the behaviour are not compared.
bool cow_domain_state_changed(const Cow& before, const Cow& after);
