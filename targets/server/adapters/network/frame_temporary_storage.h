// The frame's temporary storage: the main thread's bump allocator for everything that lives only
// until the end of the frame (the copies of received messages, labels, formatted texts).
//
// An allocation never fails: a full page is followed by a new one from the heap. Nothing is freed
// piecemeal; `end_of_frame` releases it all at once, after the publish phase. A block handed out
// stays valid and unmoved until then, and growing a block returns a new one holding the old bytes
// (the old block is not reused before the reset). Main thread only.
#pragma once

#include <cstddef>

#include "engine/types.h"

// `bytes` bytes, aligned for any scalar type; a request of 0 bytes still returns a distinct block.
void* frame_temporary_allocate(s64 bytes);
// A block of `new_bytes` holding the first min(old, new) bytes of `block` (which may be null).
void* frame_temporary_grow(void* block, s64 old_bytes, s64 new_bytes);

// How many times the storage was reset: a value kept beside frame memory tells whether that memory
// is still valid.
u64 frame_temporary_generation();
// Bytes handed out since the last reset.
s64 frame_temporary_bytes_used();

// Resets the frame's temporary storage, once per frame at the end of the frame (after the publish
// phase). Every block, and every queued received message, is invalid afterwards. The first page is
// kept for the next frame; the others go back to the heap.
void end_of_frame();
