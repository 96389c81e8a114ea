// A small number per thread: 0 for the first thread that asks (the main thread, at start-up), then
// 1, 2, ... in the order in which threads first ask. Stable for the thread's life and never reused,
// so two threads never compare equal. Any thread.
#pragma once

#include "engine/types.h"

u32 current_thread_index();
