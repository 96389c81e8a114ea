// ExchangeAssetIndex: where each player's goods lie in an exchange's slots, by owner and item kind:
// the live free and the live reserved stacks, each list in slot order with the stacks' counts, and
// running totals. With it the asset ledger finds the first free or reserved stack and a holding's
// amount without walking every slot of the exchange.
//
// Only the asset ledger (game/exchange/exchange_assets.h) reads or writes it. Every ledger operation
// keeps it in step with what it changes. A slot added or removed by anything else (a deposit, a
// consumer taking out a DESTROYED stack, a stored row put back) changes the slot count or the last
// slot's stack, which the ledger notices before it believes the index, and it rebuilds the index
// from the slots. Every stack an operation touches is also checked against its slot and its
// listed count first, and a stale entry makes the ledger rebuild before it changes anything. What
// must stay true: goods held at an exchange change count or state only through the ledger.
//
// Threads: as the exchange's slots (the main thread, or a chunk-group thread under the world mutex).
#pragma once

#include <cstddef>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// A live stack of a holding: the position of its slot in the exchange's slot list, its id, and its
// count as the ledger last left it.
struct IndexedAssetStack {
    s64 slot = 0;
    item_id id{};
    s64 count = 0;
};

struct AssetHoldingKey {
    player_id owner{};
    ITEM_TYPE item_type = ITEM_TYPE::NONE;

    friend bool operator==(const AssetHoldingKey&, const AssetHoldingKey&) = default;
};

struct AssetHoldingKeyHash {
    std::size_t operator()(const AssetHoldingKey& key) const noexcept {
        return static_cast<std::size_t>(key.owner.value * 0x9E3779B97F4A7C15ull) ^ to_underlying(key.item_type);
    }
};

// One player's goods of one kind. The totals are wider than a count, so that they cannot overflow
// however many full stacks a player holds.
struct AssetHolding {
    std::vector<IndexedAssetStack> free;      // in slot order
    std::vector<IndexedAssetStack> reserved;  // in slot order
    __int128 free_total = 0;
    __int128 reserved_total = 0;
};

struct ExchangeAssetIndex {
    boost::unordered_flat_map<AssetHoldingKey, AssetHolding, AssetHoldingKeyHash> holdings;
    // The slot list as the index last saw it: its length and the stack in its last slot.
    std::size_t slot_count = 0;
    item_id last_slot_stack{};
    bool built = false;
};
