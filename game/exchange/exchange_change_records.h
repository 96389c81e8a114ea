// The change records of an exchange: everything that happens there (a player's goods changing, an
// order resting, filling or leaving, a trade) is made known to persistence, replication and the
// economy as one committed change per object, with `scope_id` the exchange's id so that the
// consumers find the exchange again. Exchange-scoped changes always carry revision 1; the journal
// merges the changes of one object at one exchange within a frame into one entry.
//
// Threads: the main thread, and a chunk-group thread through the asset ledger. The journal is the
// one of the chunk group holding the exchange's chunk (the host journal when there is none), or
// the journal of the group scope open on the calling thread, which the group threads always use.
#pragma once

#include "game/object/ids.h"
#include "game/object/object.h"
#include "game/simulation/committed_change_journal.h"

struct Exchange;
struct ItemStack;
struct Task;
struct Transaction;

// Refused (false, nothing recorded) for a null exchange, an exchange id of 0, an id of 0 or
// operation NONE.
bool record_exchange_committed_change(const Exchange* exchange, CommittedWorldObjectKind kind, u64 id,
                                      CommittedWorldOperation operation);
// EXCHANGE_ASSETS UPDATE of the owner; refused also for owner 0.
bool record_exchange_assets_changed(const Exchange* exchange, player_id owner);
// EXCHANGE_BID_ORDER for BIDORDER, EXCHANGE_ASK_ORDER for ASKORDER; refused for any other order
// type, and as above.
bool record_exchange_order_changed(const Exchange* exchange, ORDER_TYPE order_type, u64 order_id,
                                   CommittedWorldOperation operation);
// EXCHANGE_TRANSACTION CREATE of the transaction's id; refused also for a null transaction.
bool record_exchange_transaction_created(const Exchange* exchange, const Transaction* transaction);
// TASK_TREE CREATE of the root, revision 1, in the host journal (main thread only); the exchange
// is only a presence check.
bool record_exchange_task_tree_created(const Exchange* exchange, const Task* root);
// An ITEM change of an asset stack (UPDATE: count or reservation changed; DESTROY: consumed). A
// null stack or a change that cannot be journalled stops the server: the ledger has already
// changed the stack and must not hide it.
void publish_exchange_item_change(ItemStack* stack, CommittedWorldOperation operation);
