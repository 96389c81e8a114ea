// `reset_world_state`: drops every piece of the running world, in memory only, and disconnects every
// player, leaving a fresh empty world store with running chunk-group threads and no generation
// workers. The debug clear-world request runs it before it empties and re-creates the schema and
// loads the world again. Main thread, outside the chunk-group window.
#pragma once

// Players with a session are asked to disconnect with this data value ("EVRS").
inline constexpr unsigned world_reset_disconnect_data = 0x45565253;

void reset_world_state();
