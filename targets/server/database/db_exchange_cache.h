// An exchange cache: the main connection's copy of every stored order of one side, or of the newest
// stored transactions of each book, with an index by id so that a create (or a retried create), a volume update
// and a delete each touch one record. Records stay in the order they were added, except that a
// delete moves the last record into the freed place. Main thread only; no lock.
//
// What must stay true: `index` maps exactly the id of every record to its position, so an id is
// cached at most once.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"

// `id_of(record)` answers a record's id as a u64.
template <class Record, auto id_of>
struct Db_Exchange_Cache {
    std::vector<Record> records;
    boost::unordered_flat_map<u64, std::size_t> index;

    // Adds the record, or replaces the record of the same id in its place.
    void put(const Record& record) {
        auto [found, added] = index.try_emplace(id_of(record), records.size());
        if (added) {
            records.push_back(record);
        } else {
            records[found->second] = record;
        }
    }
    Record* find(u64 id) {
        auto found = index.find(id);
        return found == index.end() ? nullptr : &records[found->second];
    }
    void remove(u64 id) {
        auto found = index.find(id);
        if (found == index.end()) return;
        std::size_t place = found->second;
        index.erase(found);
        if (place + 1 != records.size()) {
            records[place] = std::move(records.back());
            index[id_of(records[place])] = place;
        }
        records.pop_back();
    }
    // The rows in order; a repeated id keeps its first record.
    void replace_all(std::vector<Record> rows) {
        clear();
        records.reserve(rows.size());
        for (const Record& row : rows) {
            if (index.try_emplace(id_of(row), records.size()).second) records.push_back(row);
        }
    }
    void clear() {
        std::vector<Record>{}.swap(records);
        boost::unordered_flat_map<u64, std::size_t>{}.swap(index);
    }
};
