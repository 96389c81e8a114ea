// The shutdown: `shutdown_server` ends the server in order once the main loop has stopped, and
// `store_world_at_stop` is its last writes. Main thread, once. It copes with a start-up that stopped
// part-way.
#pragma once

void shutdown_server();
// The stop's last writes, on the main connection: everything the world holds goes out, blocks and
// entities forced, and a batch that was rolled back is written once more. True when everything was
// stored; the caller's exit code says whether the stop lost data. For a world loaded whole only.
bool store_world_at_stop();
