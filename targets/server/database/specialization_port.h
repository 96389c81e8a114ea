// The specialization port: what the row writers and injectors need of the persistence adapters to
// turn the members that only one kind has into the `data` text of a row and back, and to lay a row
// over a live object (declared here, defined in adapters/persistence/). The texts are JSON objects
// of the kind's own members in declaration order, tab-indented, keys through `rename_by_note`.
//
// Threads: the caller's; each call works on the records it is given. The workshop reader also
// moves the world's craft-order counters, which are atomic.
#pragma once

#include <string>
#include <string_view>

struct Bed;
struct Block;
struct Bush;
struct CraftHaulTask;
struct CraftTask;
struct Door;
struct Entity;
struct Exchange;
struct IronOre;
struct Task;
struct Tree;
struct Wall;
struct Wheat;
struct Workshop;

// A block's, entity's or task's own members as the text of its row's `data` column. The record
// must be one of its kind (as every stored record is): its kind tag selects the members. Left out:
// the base record, members noted JsonIgnore (unless kept by a "Json" note) and members that hold no
// storable value. A workshop writes its WorkshopData, the craft kinds their _CraftTaskData and
// _CraftHaulTaskData with the product by its record name; a kind outside the family gives "{}".
std::string block_specialization_to_json(const Block& block);
std::string entity_specialization_to_json(const Entity& entity);
std::string task_specialization_to_json(const Task& task);

// The stored WorkshopData laid over a workshop. An empty text: true, nothing changes. A text that
// does not read as WorkshopData: false, nothing changes. Otherwise the type, state, active recipe
// and progress are set and the craft orders replaced by the stored ones whose product is a known
// item kind; the live craft-order count and the craft-order id counter follow.
bool workshop_apply_specialization_from_json(Workshop& workshop, std::string_view text);
// The stored _CraftTaskData / _CraftHaulTaskData laid over a craft task. An empty text: true,
// nothing changes; a text that does not read: false, nothing changes.
bool crafttask_apply_specialization_from_json(CraftTask& task, std::string_view text);
bool crafthaultask_apply_specialization_from_json(CraftHaulTask& task, std::string_view text);

// A task restored from a row holds no claimed tool and restarts any haul: the claimed tool, and by
// kind the haul state, the found flag and the carried stack, are cleared. Null does nothing.
void clear_injected_task_runtime_fields(Task* task);

// Copies what clients see of a block (the header but its revision, and the kind's networked
// members) from `from` onto the live block; false, nothing changed, when their ids or tiles differ.
bool copy_replicated_block_fields(Bed& live, const Bed& from);
bool copy_replicated_block_fields(Bush& live, const Bush& from);
bool copy_replicated_block_fields(Door& live, const Door& from);
bool copy_replicated_block_fields(Exchange& live, const Exchange& from);
bool copy_replicated_block_fields(Tree& live, const Tree& from);
bool copy_replicated_block_fields(Wall& live, const Wall& from);
bool copy_replicated_block_fields(Wheat& live, const Wheat& from);
bool copy_replicated_block_fields(Workshop& live, const Workshop& from);
bool copy_replicated_block_fields(IronOre& live, const IronOre& from);
