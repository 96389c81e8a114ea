#include "engine/packet/wire_plan.h"

#include <cstring>

namespace {

// A kind enumeration of any width as its family's byte. A negative value read as unsigned is past
// the last kind too.
u8 kind_byte(const u8* member, const WireStep& step) {
    u64 value = 0;
    std::memcpy(&value, member, step.size);
    return value <= step.kind_last ? static_cast<u8>(value) : u8{0};
}

void store_kind(u8* member, const WireStep& step, u8 byte) {
    u64 value = byte <= step.kind_last ? byte : 0;
    std::memcpy(member, &value, step.size);
}

}  // namespace

void wire_plan_add_run(WirePlan& plan, u32 offset, u32 size, std::span<const u32> bool_offsets) {
    if (size == 0) return;
    plan.min_wire_bytes += size;
    bool extends = !plan.steps.empty() && plan.steps.back().kind == WireStepKind::RUN &&
                   plan.steps.back().offset + plan.steps.back().size == offset;
    if (!extends) {
        WireStep step;
        step.kind = WireStepKind::RUN;
        step.offset = offset;
        step.first_bool = static_cast<u32>(plan.bool_offsets.size());
        plan.steps.push_back(step);
    }
    WireStep& run = plan.steps.back();
    run.size += size;
    run.bool_count += static_cast<u32>(bool_offsets.size());
    plan.bool_offsets.insert(plan.bool_offsets.end(), bool_offsets.begin(), bool_offsets.end());
}

void wire_plan_add_kind(WirePlan& plan, u32 offset, u32 width, u8 kind_last) {
    WireStep step;
    step.kind = WireStepKind::KIND;
    step.offset = offset;
    step.size = width;
    step.kind_last = kind_last;
    plan.steps.push_back(step);
    plan.min_wire_bytes += 1;
}

void wire_plan_add_counted(WirePlan& plan, u32 offset, void (*write)(Packet&, const void*),
                           bool (*read)(Packet&, void*)) {
    WireStep step;
    step.kind = WireStepKind::COUNTED;
    step.offset = offset;
    step.write = write;
    step.read = read;
    plan.steps.push_back(step);
    plan.min_wire_bytes += sizeof(s64);
}

void wire_plan_write(Packet& packet, const WirePlan& plan, const void* record) {
    const u8* base = static_cast<const u8*>(record);
    for (const WireStep& step : plan.steps) {
        switch (step.kind) {
            case WireStepKind::RUN:
                pw_bytes(packet, base + step.offset, step.size);
                break;
            case WireStepKind::KIND: {
                u8 byte = kind_byte(base + step.offset, step);
                pw_bytes(packet, &byte, 1);
                break;
            }
            case WireStepKind::COUNTED:
                step.write(packet, base + step.offset);
                break;
        }
    }
}

bool wire_plan_read(Packet& packet, const WirePlan& plan, void* record) {
    u8* base = static_cast<u8*>(record);
    for (const WireStep& step : plan.steps) {
        switch (step.kind) {
            case WireStepKind::RUN: {
                if (!pr_bytes(packet, base + step.offset, step.size)) return false;
                for (u32 i = 0; i < step.bool_count; ++i) {
                    normalise_bool_byte(base + plan.bool_offsets[step.first_bool + i]);
                }
                break;
            }
            case WireStepKind::KIND: {
                u8 byte = 0;
                if (!pr_bytes(packet, &byte, 1)) return false;
                store_kind(base + step.offset, step, byte);
                break;
            }
            case WireStepKind::COUNTED:
                if (!step.read(packet, base + step.offset)) return false;
                break;
        }
    }
    return true;
}
