// The block templates: the class default objects of the block kinds, one per BLOCK_TYPE value;
// nothing reads them yet; their files are kept. Filled once on the main thread during start-up, read-only afterwards by
// any thread.
#pragma once

#include "game/object/object.h"

struct Block;

// Fills the registry the first time, reading (or writing) the kinds' files in BLOCK_TYPE order.
void register_block_cdos();

// The kind's template, or none for NONE and for a type outside the family (a base record included).
// A template is only read or copied, never changed; a concrete kind's template is of its own record
// type, reached through its Block.
const Block* block_cdo(BLOCK_TYPE kind);
const Block* block_cdo(const TypeInfo* type);
