// `shutdown_server`: ends the server in order once the main loop has stopped, on the main thread,
// called once. It copes with a start-up that stopped part-way.
#pragma once

void shutdown_server();
