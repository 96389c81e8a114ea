// Stockpile rows: one row of `stockpiles` per stockpile and one row of `stockpile_slots` per slot
// that is not free. The flush writes a dirty stockpile's row and then replaces all its slot rows
// (a delete, then one upsert per used slot) in the frame's batch, so the two commit together; the
// load restores every stockpile with its slots into the stockpile table at start-up and after the
// debug world reset.
//
// Main thread, on the main connection. While the pipeline is active and no frame flush runs, the
// two upserts send nothing and only mark the stockpile dirty; the next flush rewrites it whole. A
// pipelined write of a rolled-back batch marks the stockpile dirty again (db_requeue.h).
#pragma once

#include "game/item/item_slot.h"
#include "game/object/ids.h"
#include "targets/server/database/db_status.h"

struct Db_Connection;
struct Stockpile;

// "upsert" "stockpiles". Refused, nothing sent: no stockpile ("upsert.stockpiles null stockpile").
// In pipeline mode ok means queued (a refusal of the pipeline has an empty error).
Db_Status db_upsert_stockpile(Db_Connection& connection, const Stockpile* stockpile);
// "upsert" "stockpile_slots" with the stockpile id as row id. Deferred (pipeline active, no flush):
// the stockpile is marked dirty, or, when the table has no such stockpile, not ok with an empty error.
Db_Status db_upsert_stockpile_slot(Db_Connection& connection, stockpile_id stockpile, const ItemSlot& slot);
// Deletes the stockpile's slot rows ("delete" "stockpile_slots" when queued) and upserts each slot
// whose state is not NONE, in slot order. Pipelined: "could not queue stockpile slot replacement"
// when the delete is refused. Blocking: in one transaction, so a failure keeps the stored slots.
Db_Status db_replace_stockpile_slots(Db_Connection& connection, const Stockpile* stockpile);

// "delete" "stockpiles"; the slot rows go with it. Never deferred.
Db_Status db_delete_stockpile(Db_Connection& connection, stockpile_id id);

// Blocking, outside pipeline mode. Every row becomes a stockpile of the stockpile table (saved, not
// dirty, the id counter raised past it) with its slots rebuilt from the slot rows; then every
// stockpile's `current` is recounted and its row written back. A row that cannot be restored, a
// slot of a missing stockpile and a slot outside its area are skipped (with a warning for the first
// two) and left in the table. Fails when a query fails: after the slot query, the stockpiles
// stay loaded with free slots.
Db_Status db_read_stockpiles(Db_Connection& connection);
