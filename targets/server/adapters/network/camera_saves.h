// Camera saves: where each player last left its camera, kept in memory as the client moves it and
// written to the player's user row once a frame at most, with the last position the frame saw. A
// client may send SAVE_CAMERA_POSITION with every message of its budget; it costs the database one
// statement a frame, never one per message, so that it cannot crowd the other players' writes out of
// the pipeline.
//
// What must stay true: the stored camera is the last one a frame saved, and a player whose camera
// did not move this frame writes nothing. Main thread only.
#pragma once

#include "engine/vector_math.h"

// SAVE_CAMERA_POSITION of the authenticated client; no answer. A position that is not finite is
// ignored.
void handle_rpc_save_camera_position(vec2 camera_position);
// Writes the camera of every player whose camera moved since the last call; the front end calls it
// at the end of each dispatch.
void write_moved_camera_positions();
// Forgets the cameras waiting for their write (the host's end, tests).
void reset_camera_saves();
