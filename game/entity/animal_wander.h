// The wander state machine that cows and pigs share: idle for one to three seconds, pick a tile up
// to ten tiles away on each axis, walk there along a tile path, graze, and start again. Included
// only by cow.cpp and pig.cpp, which instantiate it for their record.
//
// Threads: the thread of the animal's chunk group, inside the tick. The path search and the
// traversability tests only read the world store; the draws come from the thread's own generator.
#pragma once

#include <type_traits>

#include "engine/random.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/entity/entity.h"
#include "game/navigation/open_tile_memo.h"
#include "game/navigation/tile_path.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

inline constexpr f32 wander_reach_waypoint_units = 0.2f;
inline constexpr f32 wander_reach_goal_units = 0.1f;
inline constexpr f32 wander_steering_gain = 1000.0f;
inline constexpr f32 wander_velocity_damping = 15.0f;
inline constexpr f32 wander_waypoint_acceleration_divisor = 40.0f;
inline constexpr f32 wander_coasting_factor_per_s = 100.0f;
inline constexpr f32 wander_eating_time_s = 5.0f;

// u in [0, 1], both ends possible: the low 24 bits of one draw.
inline f32 wander_unit_draw() {
    return static_cast<f32>(random_next_u64() & 0xFFFFFFu) / 16777215.0f;
}

// 1 to 3 seconds.
inline f32 wander_think_time() {
    return 1.0f + 2.0f * wander_unit_draw();
}

// What clients see of an animal: the entity's visible members and the wander members whose change
// journals the step. The think timer, the path and the behaviour are left out.
struct AnimalDomainState {
    EntityDomainState entity;
    world_pos target_p{};
    u8 state = 0;
    f32 eatingspeed = 0;
    f32 eatingtimer = 0;
};

template <class Animal>
AnimalDomainState animal_domain_state(const Animal& animal) {
    return {entity_domain_state(animal), animal.target_p, to_underlying(animal.state), animal.eatingspeed,
            animal.eatingtimer};
}

inline bool animal_domain_state_differs(const AnimalDomainState& before, const AnimalDomainState& after) {
    return entity_domain_states_differ(before.entity, after.entity) || !vec2_equal(before.target_p, after.target_p) ||
           before.state != after.state || before.eatingspeed != after.eatingspeed ||
           before.eatingtimer != after.eatingtimer;
}

// Stops where the animal stands; `state` is the caller's.
template <class Animal>
void wander_stop(Animal& animal) {
    animal.a = vec2{};
    animal.v = vec2{};
    animal.target_p = animal.p;
}

template <class Animal>
void wander_idle(Animal& animal, f32 dt) {
    using State = decltype(animal.state);
    if (animal.wander_think_timer < 0.0f) {
        animal.wander_think_timer = wander_think_time();
        return;
    }
    animal.wander_think_timer -= dt;
    if (animal.wander_think_timer > 0.0f) return;
    animal.wander_think_timer = wander_think_time();
    // Drawn in this order: x, then y.
    const f32 offset_x = (20.0f * wander_unit_draw() - 10.0f) * 32.0f;
    const f32 offset_y = (20.0f * wander_unit_draw() - 10.0f) * 32.0f;
    const world_tile start = world_to_tile(animal.p);
    const world_tile goal = world_to_tile(vec2_add(animal.p, make_vec2(offset_x, offset_y)));
    if (vec2l_equal(goal, start) || !is_traversable(goal)) return;
    PathSearchResult found = a_star(start, goal);
    if (found.ok) {
        animal.path = std::move(found.path);
        animal.path.pop_back();  // the start tile: the animal stands on it
    }
    // A failed search still walks: with an empty path the animal settles where it is.
    animal.state = State::WALKING;
}

// With the path used up: arrive, or coast on a fraction of the velocity.
template <class Animal>
void wander_settle(Animal& animal, f32 dt) {
    using State = decltype(animal.state);
    if (distance(animal.p, animal.target_p) < wander_reach_goal_units) {
        wander_stop(animal);
        animal.state = State::EATING;
        return;
    }
    const world_pos before = animal.p;
    animal.v = vec2_scale(animal.v, wander_coasting_factor_per_s * dt);
    animal.p = vec2_add(animal.p, vec2_scale(animal.v, dt));
    // A coast that no longer moves the animal is an arrival: otherwise an animal whose search failed
    // far from its target, or that was restored mid-walk without its path, would walk for ever.
    if (vec2_equal(animal.p, before)) {
        wander_stop(animal);
        animal.state = State::EATING;
    }
}

template <class Animal>
void wander_walk(Animal& animal, f32 dt) {
    using State = decltype(animal.state);
    const world_tile check = animal.path.empty() ? world_to_tile(animal.target_p) : animal.path.back();
    if (!tile_traversable_remembered(animal.next_tile, check)) {
        animal.path.clear();
        wander_stop(animal);
        animal.state = State::IDLE;
        return;
    }
    if (animal.path.empty()) {
        wander_settle(animal, dt);
        return;
    }
    // An animal steers to the tile's corner of smallest x and y, not its centre.
    const world_pos waypoint = tile_to_world(animal.path.back());
    if (!vec2_equal(animal.target_p, waypoint)) animal.target_p = waypoint;
    if (distance(animal.p, animal.target_p) < wander_reach_waypoint_units) {
        // A step without movement; the velocity carries on into the next waypoint.
        animal.path.pop_back();
        animal.a = vec2_divide(animal.a, wander_waypoint_acceleration_divisor);
        return;
    }
    const vec2 direction = korbu_normalize(vec2_sub(animal.target_p, animal.p), 0.0f, vec2{});
    animal.a = vec2_sub(vec2_scale(direction, wander_steering_gain), vec2_scale(animal.v, wander_velocity_damping));
    animal.v = vec2_add(animal.v, vec2_scale(animal.a, dt));
    animal.p = vec2_add(animal.p, vec2_scale(animal.v, dt));
}

template <class Animal>
void wander_eat(Animal& animal, f32 dt) {
    using State = decltype(animal.state);
    animal.eatingtimer -= animal.eatingspeed * dt;
    if (animal.eatingtimer <= 0.0f) {
        animal.eatingtimer = wander_eating_time_s;
        animal.state = State::IDLE;
    }
}

template <class Animal>
void update_animal_state(Animal& animal, f32 dt) {
    using State = decltype(animal.state);
    switch (animal.state) {
        case State::IDLE:
            wander_idle(animal, dt);
            break;
        case State::WALKING:
            wander_walk(animal, dt);
            break;
        case State::EATING:
            wander_eat(animal, dt);
            break;
        default:
            break;
    }
}
