// RetryList: writes waiting for a retry, each once, in the order in which they were first queued.
// Queueing one that waits already, taking one out and asking whether one waits cost the same
// however many wait, so a frame of retries during an outage costs what waits, not its square.
//
// Threads: none of its own; the persistence state's lock guards every list in it.
//
// What must stay true: `index` holds exactly the values that wait, each with its place in `slots`;
// a place whose value was taken holds nothing until the list is compacted.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

template <class Value, class Hash = std::hash<Value>>
class RetryList {
public:
    // False when the value waits already (it keeps its place).
    bool add(const Value& value) {
        if (!index.try_emplace(value, slots.size()).second) return false;
        slots.emplace_back(value);
        return true;
    }
    // False when the value does not wait.
    bool take(const Value& value) {
        auto found = index.find(value);
        if (found == index.end()) return false;
        slots[found->second].reset();
        index.erase(found);
        compact_if_sparse();
        return true;
    }
    bool contains(const Value& value) const { return index.contains(value); }
    // Every waiting value in order; the list is left empty.
    std::vector<Value> take_all() {
        std::vector<Value> taken = values();
        clear();
        return taken;
    }
    // The waiting values that satisfy the test, in order, taken out.
    template <class Test>
    std::vector<Value> take_if(Test test) {
        std::vector<Value> taken;
        for (std::optional<Value>& slot : slots) {
            if (!slot || !test(*slot)) continue;
            taken.push_back(*slot);
            index.erase(*slot);
            slot.reset();
        }
        compact_if_sparse();
        return taken;
    }
    std::vector<Value> values() const {
        std::vector<Value> waiting;
        waiting.reserve(index.size());
        for (const std::optional<Value>& slot : slots) {
            if (slot) waiting.push_back(*slot);
        }
        return waiting;
    }
    // The value that waits longest; null when none does.
    const Value* first() const {
        for (const std::optional<Value>& slot : slots) {
            if (slot) return &*slot;
        }
        return nullptr;
    }
    std::size_t size() const { return index.size(); }
    bool empty() const { return index.empty(); }
    void clear() {
        slots.clear();
        index.clear();
    }

private:
    // Once most places are empty, the waiting values close up in order: each take costs a constant
    // share of the compaction.
    void compact_if_sparse() {
        if (index.size() * 2 >= slots.size()) return;
        std::size_t kept = 0;
        for (std::optional<Value>& slot : slots) {
            if (!slot) continue;
            index[*slot] = kept;
            if (&slots[kept] != &slot) slots[kept] = std::move(slot);
            ++kept;
        }
        slots.resize(kept);
    }

    std::vector<std::optional<Value>> slots;
    boost::unordered_flat_map<Value, std::size_t, Hash> index;
};
