#include "game/exchange/order_book.h"

#include <cstddef>

#include "engine/record/type_info.h"
#include "game/exchange/book_side.h"

void custom_type_info(Tag<OrderBookSet>, TypeInfo& info) {
    info.kind = TypeKind::PROCEDURE;
    info.name = "OrderBookSet";
}

OrderBook* orderbook_for_item_type(OrderBookSet* books, ITEM_TYPE item_type) {
    if (books == nullptr) return nullptr;
    switch (item_type) {
        case ITEM_TYPE::BERRY:
            return &books->berry;
        case ITEM_TYPE::ITEMBED:
            return &books->itembed;
        case ITEM_TYPE::ITEMWHEAT:
            return &books->itemwheat;
        case ITEM_TYPE::LOG:
            return &books->log;
        case ITEM_TYPE::IRONOREITEM:
            return &books->ironoreitem;
        case ITEM_TYPE::RAWMEAT:
            return &books->rawmeat;
        case ITEM_TYPE::BREAD:
            return &books->bread;
        case ITEM_TYPE::FLOUR:
            return &books->flour;
        default:
            return nullptr;
    }
}

OrderBook* get_orderbook(Exchange* exchange, ITEM_TYPE item_type) {
    return exchange == nullptr ? nullptr : orderbook_for_item_type(&exchange->books, item_type);
}

BidOrder* get_best_bid(const OrderBook& book) {
    return best_order<BidOrder>(book);
}
AskOrder* get_best_ask(const OrderBook& book) {
    return best_order<AskOrder>(book);
}

namespace {

template <class Set, class Visit>
void for_each_book(Set& books, Visit&& visit) {
    for (auto* book : {&books.berry, &books.ironoreitem, &books.itembed, &books.itemwheat, &books.log, &books.rawmeat,
                       &books.bread, &books.flour}) {
        visit(*book);
    }
}

}  // namespace

BidOrder* get_bid_order(Exchange* exchange, bid_order_id id) {
    return find_order<BidOrder>(exchange, id);
}
AskOrder* get_ask_order(Exchange* exchange, ask_order_id id) {
    return find_order<AskOrder>(exchange, id);
}

BidLimitLevel* find_bid_level(OrderBook& book, s64 price) {
    return find_level<BidOrder>(book, price);
}
AskLimitLevel* find_ask_level(OrderBook& book, s64 price) {
    return find_level<AskOrder>(book, price);
}

void unlink_bid_order(OrderBook& book, BidOrder& order) {
    unlink_order(book, order);
}
void unlink_ask_order(OrderBook& book, AskOrder& order) {
    unlink_order(book, order);
}

void reset_order_book_set(OrderBookSet& books) {
    for_each_book(books, [](OrderBook& book) {
        book.bidbook.tree = {};
        book.askbook.tree = {};
        book.bid_levels = {};
        book.ask_levels = {};
        book.fillbook = {};
    });
}

void forget_old_fills(OrderBookSet& books) {
    for_each_book(books, [](OrderBook& book) {
        if (book.fillbook.size() <= order_book_fills_kept) return;
        const auto old = static_cast<std::ptrdiff_t>(book.fillbook.size() - order_book_fills_kept);
        book.fillbook.erase(book.fillbook.begin(), book.fillbook.begin() + old);
    });
}

bool order_book_set_is_empty(const OrderBookSet& books) {
    bool empty = true;
    for_each_book(books, [&](const OrderBook& book) {
        empty = empty && book.bidbook.tree.empty() && book.askbook.tree.empty() && book.fillbook.empty();
    });
    return empty;
}

std::string_view order_type_name(ORDER_TYPE value) {
    switch (value) {
        case ORDER_TYPE::ASKORDER:
            return "AskOrder";
        case ORDER_TYPE::BIDORDER:
            return "BidOrder";
        default:
            return "";
    }
}

ORDER_TYPE order_type_from_index(s64 index) {
    if (index == 0) return ORDER_TYPE::ASKORDER;
    if (index == 1) return ORDER_TYPE::BIDORDER;
    return ORDER_TYPE::NONE;
}
