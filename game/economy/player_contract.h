// PlayerContract: a liege and vassal bond between two players, with up to sixteen terms. A contract
// travels to its parties as its exact memory image, and terms arrive in proposals the same way, so
// both records must stay plain: no padding, every byte a value. Contracts are kept by value in the
// server's contract table and changed only on the main thread.
//
// Terms are opaque here: they are stored, persisted and sent, and no rule reads their kind or
// values. Terms past `term_count` are all zero.
#pragma once

#include <array>
#include <type_traits>

#include <boost/describe/enum.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/ids.h"

enum class CONTRACT_STATUS : s64 {
    NONE = 0,
    PENDING = 1,
    ACTIVE = 2,
    REJECTED = 3,
    BROKEN = 4,
    EXPIRED = 5,
    SUPERSEDED = 6,
};
BOOST_DESCRIBE_ENUM(CONTRACT_STATUS, NONE, PENDING, ACTIVE, REJECTED, BROKEN, EXPIRED, SUPERSEDED)

enum class CONTRACT_TERM_KIND : s64 {
    NONE = 0,
    TRIBUTE = 1,
    DURATION = 2,
    BREAK_PENALTY = 3,
    OBLIGATION = 4,
    RIGHT = 5,
    NOTE = 6,
    RENEWAL = 7,
};
BOOST_DESCRIBE_ENUM(CONTRACT_TERM_KIND, NONE, TRIBUTE, DURATION, BREAK_PENALTY, OBLIGATION, RIGHT, NOTE, RENEWAL)

inline constexpr std::size_t player_contract_term_text_bytes = 256;
inline constexpr std::size_t player_contract_term_limit = 16;

struct PlayerContractTerm {
    CONTRACT_TERM_KIND kind = CONTRACT_TERM_KIND::NONE;
    s64 value_a = 0;
    s64 value_b = 0;
    s64 text_length = 0;  // bytes of `text` in use, 0 to 256; all 256 travel whatever it says
    std::array<u8, player_contract_term_text_bytes> text{};
};
constexpr auto describe(Tag<PlayerContractTerm>) {
    return record("PlayerContractTerm", member("kind", &PlayerContractTerm::kind),
                  member("value_a", &PlayerContractTerm::value_a), member("value_b", &PlayerContractTerm::value_b),
                  member("text_length", &PlayerContractTerm::text_length), member("text", &PlayerContractTerm::text));
}
static_assert(sizeof(PlayerContractTerm) == 288 && std::has_unique_object_representations_v<PlayerContractTerm>,
              "a contract term travels as its 288-byte image, with no padding");

struct PlayerContract {
    player_contract_id id{};  // never 0 for a stored contract
    player_id liege_id{};
    player_id vassal_id{};
    player_id proposed_by{};  // the liege or the vassal
    CONTRACT_STATUS status = CONTRACT_STATUS::NONE;
    // The ACTIVE contract between the same liege and vassal that this one is to replace; 0 for none.
    player_contract_id supersedes_contract_id{};
    s64 term_count = 0;  // 0 to 16
    std::array<PlayerContractTerm, player_contract_term_limit> terms{};
};
constexpr auto describe(Tag<PlayerContract>) {
    return record("PlayerContract", member("id", &PlayerContract::id), member("liege_id", &PlayerContract::liege_id),
                  member("vassal_id", &PlayerContract::vassal_id), member("proposed_by", &PlayerContract::proposed_by),
                  member("status", &PlayerContract::status),
                  member("supersedes_contract_id", &PlayerContract::supersedes_contract_id),
                  member("term_count", &PlayerContract::term_count), member("terms", &PlayerContract::terms));
}
static_assert(sizeof(PlayerContract) == 4664 && std::has_unique_object_representations_v<PlayerContract>,
              "a contract travels as its 4664-byte image, with no padding");
