// The lines a client's requests cause, whatever comes of them: a command queued, a request refused,
// dropped or ignored, an id or a place that names nothing there is. Each such line is said at most
// once per address per `bound_log_interval_s`: the first at once, the later ones counted, and the
// next line once the interval has passed stands for all of them. The players of one address then cost
// the log a few lines per interval however fast they send, and a player at play still has the first
// of each kind of line in an interval said at once.
//
//   if (const s64 times = client_line_due(peer, RPC_CLIENT_ID::SELECT_TREE, 0, now_s)) {
//       log_info(TASKS, "CUT_TREE_TARGET queued: ...; % from % since the last line", ..., times, address);
//   }
//
// A line belongs to the sender's address, not to its connection or player, so that a household's
// players and a client that connects again for each batch share it. What must stay true: an
// address's line is forgotten only once its interval is over and nothing of it is left unsaid, so
// that a count is never lost. Main thread only.
#pragma once

#include "engine/types.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

typedef struct _ENetPeer ENetPeer;

// Counts one occurrence of the request's line `line` (a request with several lines numbers them)
// for the peer's address: the occurrences it stands for when it is due (this one included), else 0.
// A null peer (a handler called without a connection) counts as an address of its own.
s64 client_line_due(const ENetPeer* peer, RPC_CLIENT_ID request, u8 line, f64 now_s);
// Forgets every line (tests).
void reset_client_lines();
// The lines kept now, said or with occurrences unsaid.
s64 client_line_count();
