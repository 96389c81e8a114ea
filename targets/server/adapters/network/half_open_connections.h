// Connections of a host still in their handshake. A CONNECT takes a slot of the connection
// table as it comes, before its sender has shown that it reads the answer, and the network library
// would keep the slot for as long as it resends that answer, up to half a minute; a sender of forged
// source addresses never reads it. So a connection that has not finished its handshake within
// `handshake_timeout_s` of when this first saw it is dropped at once, without a word to its sender,
// and its slot is free again: CONNECTs at any rate one sender keeps up then hold at most the slots
// they make within the deadline, and newcomers still find room.
//
// The node port has the same door. What must stay true: a connection that has finished its
// handshake is never touched here (the login time-out, or the node port's HELLO deadline, is its
// deadline), nor is an attempt of the server's own, and a new attempt in a slot starts its own
// clock. Main thread only, once a frame after each host was serviced.
#pragma once

#include "engine/types.h"

typedef struct _ENetHost ENetHost;

void drop_stalled_handshakes(ENetHost* host, f64 now_s);
