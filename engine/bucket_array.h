// BucketArray: a growable array of records at stable addresses, made of buckets of N slots (20 by
// default). The per-kind storages of blocks, entities, tasks and orders keep their records in
// them, so a caller may hold a record's address across the adds and removals of other records.
//
// What must stay true: a stored record never moves; a removed record's slot is free and the next
// add takes the lowest free slot of the lowest bucket that has one, before a new bucket is made; a
// walk visits buckets in creation order and, within a bucket, slots 0 to N-1, skipping free slots.
// Buckets are released only by `clear`.
//
// Threads: none of its own; the owner of the storage that holds it decides who may touch it.
#pragma once

#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/assert.h"
#include "engine/types.h"

// Where a record sits: its bucket (in creation order) and its slot in the bucket.
struct BucketSlot {
    u32 bucket = 0;
    u32 slot = 0;

    friend constexpr bool operator==(BucketSlot, BucketSlot) = default;
    friend constexpr auto operator<=>(BucketSlot, BucketSlot) = default;
};

template <class T, u32 N = 20>
    requires(N > 0 && N <= 64)
class BucketArray {
public:
    static constexpr u32 bucket_slots = N;

    BucketArray() = default;
    BucketArray(const BucketArray&) = delete;
    BucketArray& operator=(const BucketArray&) = delete;
    BucketArray(BucketArray&&) noexcept = default;
    BucketArray& operator=(BucketArray&&) noexcept = default;
    ~BucketArray() { clear(); }

    // Moves the record into the lowest free slot and answers where it went.
    BucketSlot add(T record) {
        const u32 bucket = first_bucket_with_room();
        if (bucket == buckets_.size()) {
            buckets_.push_back(std::make_unique<Bucket>());
            set_room(bucket, true);
        }
        Bucket& b = *buckets_[bucket];
        const u32 slot = static_cast<u32>(std::countr_zero(~b.occupied));
        std::construct_at(b.at(slot), std::move(record));
        b.occupied |= u64{1} << slot;
        if (b.occupied == full_mask) set_room(bucket, false);
        ++size_;
        return BucketSlot{bucket, slot};
    }

    // Destroys the record in an occupied slot and frees the slot; no other record moves.
    void remove(BucketSlot place) {
        ASSERT(occupied(place), "bucket array slot %/% removed while free", place.bucket, place.slot);
        Bucket& b = *buckets_[place.bucket];
        std::destroy_at(b.at(place.slot));
        b.occupied &= ~(u64{1} << place.slot);
        set_room(place.bucket, true);
        --size_;
    }

    bool occupied(BucketSlot place) const {
        if (place.bucket >= buckets_.size() || place.slot >= N) return false;
        return (buckets_[place.bucket]->occupied >> place.slot) & 1;
    }
    // The record in the slot, or null when the slot is free or beyond the buckets.
    T* get(BucketSlot place) { return occupied(place) ? buckets_[place.bucket]->at(place.slot) : nullptr; }
    const T* get(BucketSlot place) const { return occupied(place) ? buckets_[place.bucket]->at(place.slot) : nullptr; }

    // Stored records; buckets made since the last clear.
    u32 size() const { return size_; }
    u32 bucket_count() const { return static_cast<u32>(buckets_.size()); }
    bool empty() const { return size_ == 0; }

    // Destroys every record and releases every bucket.
    void clear() {
        for (auto& bucket : buckets_) {
            for (u64 bits = bucket->occupied; bits != 0; bits &= bits - 1) {
                std::destroy_at(bucket->at(static_cast<u32>(std::countr_zero(bits))));
            }
            bucket->occupied = 0;
        }
        buckets_.clear();
        room_.clear();
        size_ = 0;
    }

    // Calls visit(record, place) for every stored record in walk order. The visitor may remove the
    // record it was given (a bucket's occupancy is read before its records are visited), but no
    // other record, and must not add records.
    template <class Visit>
    void for_each(Visit&& visit) {
        walk_until([&](T& record, BucketSlot place) {
            visit(record, place);
            return false;
        });
    }
    template <class Visit>
    void for_each(Visit&& visit) const {
        walk_until([&](const T& record, BucketSlot place) {
            visit(record, place);
            return false;
        });
    }

    // The same walk, ended by the first visit that returns true; the answer is whether one did.
    template <class Visit>
    bool walk_until(Visit&& visit) {
        for (u32 bucket = 0; bucket < buckets_.size(); ++bucket) {
            Bucket& b = *buckets_[bucket];
            for (u64 bits = b.occupied; bits != 0; bits &= bits - 1) {
                const u32 slot = static_cast<u32>(std::countr_zero(bits));
                if (visit(*b.at(slot), BucketSlot{bucket, slot})) return true;
            }
        }
        return false;
    }
    template <class Visit>
    bool walk_until(Visit&& visit) const {
        for (u32 bucket = 0; bucket < buckets_.size(); ++bucket) {
            const Bucket& b = *buckets_[bucket];
            for (u64 bits = b.occupied; bits != 0; bits &= bits - 1) {
                const u32 slot = static_cast<u32>(std::countr_zero(bits));
                if (visit(static_cast<const T&>(*b.at(slot)), BucketSlot{bucket, slot})) return true;
            }
        }
        return false;
    }

private:
    static constexpr u64 full_mask = N == 64 ? ~u64{0} : (u64{1} << N) - 1;

    struct Bucket {
        alignas(T) std::byte bytes[sizeof(T) * N];
        u64 occupied = 0;

        T* at(u32 slot) { return std::launder(reinterpret_cast<T*>(bytes + sizeof(T) * slot)); }
        const T* at(u32 slot) const { return std::launder(reinterpret_cast<const T*>(bytes + sizeof(T) * slot)); }
    };

    // One bit per bucket, set while the bucket has a free slot, so an add finds room without
    // walking full buckets.
    u32 first_bucket_with_room() const {
        for (u32 word = 0; word < room_.size(); ++word) {
            if (room_[word] != 0) return word * 64 + static_cast<u32>(std::countr_zero(room_[word]));
        }
        return static_cast<u32>(buckets_.size());
    }
    void set_room(u32 bucket, bool room) {
        if (bucket / 64 >= room_.size()) room_.resize(bucket / 64 + 1, 0);
        if (room) {
            room_[bucket / 64] |= u64{1} << (bucket % 64);
        } else {
            room_[bucket / 64] &= ~(u64{1} << (bucket % 64));
        }
    }

    std::vector<std::unique_ptr<Bucket>> buckets_;
    std::vector<u64> room_;
    u32 size_ = 0;
};
