#include "game/behaviour/steering.h"

#include "game/behaviour/behaviour_node.h"
#include "game/entity/elf.h"
#include "game/world/tile_geometry.h"

void steer_towards(Entity& entity, world_pos destination, f32 dt) {
    if (destination == entity.p) return;
    const vec2 direction = korbu_normalize(destination - entity.p, 0.0f, vec2{});
    entity.a = direction * steering_gain - entity.v * velocity_damping;
    entity.v = entity.v + entity.a * dt;
    entity.p = entity.p + entity.v * dt;
}

BehaviourReturnType steer_along_path(Elf& elf, f32 dt) {
    elf.target_p = tile_to_world_center(elf.path.back());
    if (distance(elf.p, elf.target_p) < waypoint_radius) {
        elf.path.pop_back();
        elf.a = elf.a / waypoint_acceleration_divisor;
        return BehaviourReturnType::RUNNING;
    }
    steer_towards(elf, elf.target_p, dt);
    return BehaviourReturnType::RUNNING;
}
