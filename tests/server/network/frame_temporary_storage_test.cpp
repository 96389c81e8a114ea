// The frame's temporary storage: blocks stay put and apart until the end of the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "targets/server/adapters/network/frame_temporary_storage.h"

namespace {

TEST(FrameTemporaryStorageTest, BlocksKeepTheirBytesUntilTheEndOfTheFrame) {
    end_of_frame();
    const u64 generation = frame_temporary_generation();
    // Small blocks, one larger than a page, and grown blocks, each filled with its own byte.
    struct Block {
        u8* bytes;
        s64 size;
        u8 fill;
    };
    std::vector<Block> blocks;
    for (s64 size : {s64{1}, s64{0}, s64{100}, s64{3 << 20}, s64{7}, s64{300 * 1024}}) {
        auto* bytes = static_cast<u8*>(frame_temporary_allocate(size));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
        const u8 fill = static_cast<u8>(blocks.size() + 1);
        std::memset(bytes, fill, static_cast<std::size_t>(size));
        blocks.push_back({bytes, size, fill});
    }
    auto* grown = static_cast<u8*>(frame_temporary_grow(blocks[2].bytes, blocks[2].size, 5000));
    EXPECT_NE(grown, blocks[2].bytes);
    for (s64 i = 0; i < blocks[2].size; ++i) ASSERT_EQ(grown[i], blocks[2].fill);
    std::memset(grown, 0xEE, 5000);

    for (const Block& block : blocks) {
        for (s64 i = 0; i < block.size; ++i) ASSERT_EQ(block.bytes[i], block.fill) << "block of " << block.size;
    }
    EXPECT_GE(frame_temporary_bytes_used(), (3 << 20) + 300 * 1024 + 5000);

    end_of_frame();
    EXPECT_EQ(frame_temporary_bytes_used(), 0);
    EXPECT_EQ(frame_temporary_generation(), generation + 1);
}

}  // namespace
