// Whether the server has dropped a connection that was open: the frame tests the main connection
// once a frame, since there is no reconnect of it and a server that plays on without it would save
// nothing. Main thread, for the main connection.
#pragma once

struct Db_Connection;

// True when the record holds a connection whose status is bad (the socket closed, the backend
// ended) or that a barrier could not take back into pipeline mode. A record that was never
// connected, or was disconnected, is not lost.
bool db_connection_lost(const Db_Connection& connection);
