// WirePlan: a record type's wire form as a flat list of steps, found once per type from its
// description (engine/packet/serializer.h builds it) and then replayed for every value.
//
// A step is a run of plain members that lie back to back in memory (one copy), one kind byte, or a
// counted string or array. Runs are made only of members' own bytes, so padding never travels and
// no uninitialised byte is sent. A plan is immutable once built; any thread may replay it.
#pragma once

#include <vector>

#include "engine/packet/packet.h"
#include "engine/types.h"

enum class WireStepKind : u8 { RUN, KIND, COUNTED };

struct WireStep {
    WireStepKind kind = WireStepKind::RUN;
    u32 offset = 0;  // of the first byte within the record
    u32 size = 0;    // RUN: bytes copied; KIND: the enumeration's width in memory

    // RUN: the bools inside it, as indices into WirePlan::bool_offsets.
    u32 first_bool = 0;
    u32 bool_count = 0;

    // KIND: the family's last value; a value past it, in memory or on the wire, is NONE (0).
    u8 kind_last = 0;

    // COUNTED: the string's or array's own writer and reader.
    void (*write)(Packet& packet, const void* member) = nullptr;
    bool (*read)(Packet& packet, void* member) = nullptr;
};

struct WirePlan {
    std::vector<WireStep> steps;
    std::vector<u32> bool_offsets;
    // The fewest bytes a value can take: its runs and kind bytes and the counts of empty strings
    // and arrays. A counted array of these records is checked against it before it is allocated.
    s64 min_wire_bytes = 0;
};

// Building: a run that begins where the previous step, also a run, ended extends it.
void wire_plan_add_run(WirePlan& plan, u32 offset, u32 size, std::span<const u32> bool_offsets);
void wire_plan_add_kind(WirePlan& plan, u32 offset, u32 width, u8 kind_last);
void wire_plan_add_counted(WirePlan& plan, u32 offset, void (*write)(Packet&, const void*),
                           bool (*read)(Packet&, void*));

void wire_plan_write(Packet& packet, const WirePlan& plan, const void* record);
// Stops at the first step that fails: the steps before keep what they stored, the failing run
// stores nothing and later members keep their values.
bool wire_plan_read(Packet& packet, const WirePlan& plan, void* record);
