// The steering rule the walk and the attack share: accelerate towards a point, damped by the
// velocity, with the waypoint radius at which a path's next tile counts as reached. Touches only
// the entity it is given, on the thread that steps the entity's chunk group.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/behaviour/behaviour_node.h"

struct Elf;
struct Entity;

// A waypoint closer than this is popped from the path.
inline constexpr f32 waypoint_radius = 0.2f;
// `a` is divided by this when a waypoint is popped.
inline constexpr f32 waypoint_acceleration_divisor = 40.0f;
// a = direction * gain - v * damping; the top speed is gain / damping, about 66.7 units per second.
inline constexpr f32 steering_gain = 1000.0f;
inline constexpr f32 velocity_damping = 15.0f;

// One step towards the point: a, v and p change; nothing when the entity stands on it.
void steer_towards(Entity& entity, world_pos destination, f32 dt);
// One walk step along Elf::path (next waypoint last): target_p becomes the waypoint's centre; a
// waypoint within the radius is popped without moving, otherwise the worker steers to it. RUNNING.
BehaviourReturnType steer_along_path(Elf& elf, f32 dt);
