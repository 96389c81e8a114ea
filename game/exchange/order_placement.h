// Order placement and matching: a player's limit order to buy (bid) or sell (ask) units of one
// tradeable kind at an exchange reserves what it may spend (gold for a bid, the items for an ask),
// joins its book and trades at once against the other side, best price first and, within a price,
// oldest first, always at the resting order's price. Every fill is settled wholly, appended to the
// book's fills and journalled. Main thread only (the exchange commands).
//
// What a resting order holds in reserve, kept true by placement, fills and cancels: a bid
// price x volume gold, an ask volume units of its item.
#pragma once

#include <memory>

#include "engine/types.h"
#include "game/exchange/exchange_action_result.h"
#include "game/object/ids.h"
#include "game/object/object.h"

struct AskOrder;
struct BidOrder;
struct Exchange;
struct OrderBook;
struct Transaction;

// Whether an order of these terms may rest, as placed or as stored: a price and volume of at least
// 1 and, for a bid, a reserve of price x volume gold that an s64 holds (its cancel and its fills
// reckon with that product).
bool bid_terms_valid(s64 price, s64 volume);
bool ask_terms_valid(s64 price, s64 volume);

// Places a bid: INVALID_REQUEST for a null exchange, an unknown player, a kind that is not
// tradeable, a price or volume below 1, a price x volume past s64, or a level that could not sum
// the volume; INSUFFICIENT_GOLD when price x volume gold cannot be reserved; INTERNAL_FAILURE when
// a fill could not be settled (the fills before it stand, the rest of the bid is withdrawn and its
// reserve released, so the book is never left crossed); else OK. A refusal changes nothing.
EXCHANGE_ACTION_RESULT exchange_place_bid(Exchange* exchange, player_id player, ITEM_TYPE item_type, s64 price,
                                          s64 volume);
// Places an ask: as a bid, except that `volume` units of the kind are reserved (INSUFFICIENT_ITEMS)
// and there is no product to test.
EXCHANGE_ACTION_RESULT exchange_place_ask(Exchange* exchange, player_id player, ITEM_TYPE item_type, s64 price,
                                          s64 volume);

// A new order under a fresh id, stamped now, entered in the exchange's table and rested at the tail
// of its price level. Nothing is reserved or journalled. The caller has validated the arguments.
BidOrder& add_and_insert_bid(Exchange& exchange, ITEM_TYPE item_type, player_id owner, s64 price, s64 volume);
AskOrder& add_and_insert_ask(Exchange& exchange, ITEM_TYPE item_type, player_id owner, s64 price, s64 volume);

// Trades the freshly rested order against the other side while the prices cross, then journals it
// with CREATE when it still rests. OK, or INTERNAL_FAILURE when a fill could not be settled (see
// `exchange_place_bid`).
EXCHANGE_ACTION_RESULT match_and_update(Exchange& exchange, BidOrder& bid);
EXCHANGE_ACTION_RESULT match_and_update(Exchange& exchange, AskOrder& ask);

// Appends a fill {fresh id, buyer, seller, kind, price, units, now, world-clock seconds} to the
// book and journals it.
void insert_and_add_transaction(OrderBook& book, s64 price, s64 units, Exchange& exchange, ITEM_TYPE item_type,
                                player_id buyer, player_id seller);

// Rebuilding from stored rows: a stored resting order joins the exchange's table and the tail of
// its level, in the order given, with nothing reserved or journalled (its reserve is among the
// stored stacks). Its id raises the counter. Refused (false, the order dropped) for a null
// exchange or order, id 0, an id already in the table, a removed order, a kind that is not
// tradeable, terms that may not rest (above), or a level that could not sum the volume.
bool restore_bid_order(Exchange* exchange, std::unique_ptr<BidOrder> order);
bool restore_ask_order(Exchange* exchange, std::unique_ptr<AskOrder> order);
// A stored fill appended to its book, which keeps the newest `order_book_fills_kept`; its id
// raises the counter. False for a null exchange or a kind without a book.
bool restore_exchange_transaction(Exchange* exchange, const Transaction& transaction);
