// One handle shared by several host threads, null output pointers and picture-size limits:
// calls a careless host can make, each answered without a crash, a hang or a wrong picture.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "corpus.h"
#include "decode_util.h"
#include "TavlinDecoder.h"

namespace {

// Four host threads decode the corpus frames of one file on one handle at the same time;
// every output must be the manifest's, every call must return 0, and all must end.
TEST(HandleSharing, FourHostThreadsOnOneHandleGetCorrectPictures) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"m35_forest.bin", "m01_forest.bin"}) {
        corpus::File file = corpus::load(name);
        ASSERT_GE(file.frame_count(), 2) << name;
        testutil::Handle dec(file.mode, 3);
        ASSERT_NE(dec.h, nullptr);
        const size_t size = testutil::output_size(dec.inst(), 0, 10);
        std::atomic<int> wrong{0}, failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                std::vector<uint8_t> out(size);
                for (int round = 0; round < 6; ++round) {
                    const int k = (t + round) % 2;
                    if (TavlinDecodeAFrame(dec.h, file.frame(k), out.data(), 0, 10) != 0) failed++;
                    if (md5_hex(out.data(), out.size()) != corpus::manifest_md5(file.name, k, "yuy2_10")) wrong++;
                }
            });
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(failed.load(), 0) << name;
        EXPECT_EQ(wrong.load(), 0) << name;
    }
}

// Getters with a null output pointer fail and write nothing; TavlinGetStype of a null frame
// still writes 0.
TEST(HandleSharing, NullOutputPointersAreRefused) {
    testutil::Handle dec(40, 1);
    ASSERT_NE(dec.h, nullptr);
    int v = 5;
    EXPECT_EQ(TavlinGetDecoderMode(dec.h, nullptr), 1);
    EXPECT_EQ(TavlinGetCodedFrameSize(dec.h, nullptr), 1);
    EXPECT_EQ(TavlinGetPictureWidth(dec.h, nullptr), 1);
    EXPECT_EQ(TavlinGetPictureHeight(dec.h, nullptr), 1);
    EXPECT_EQ(TavlinGetDecoderVersion(dec.h, nullptr, &v), 1);
    EXPECT_EQ(TavlinGetDecoderVersion(dec.h, &v, nullptr), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(TavlinGetDecoderLocalVersion(dec.h, nullptr), 1);
    std::vector<uint8_t> frame(64, 0);
    frame[55] = 40;
    EXPECT_EQ(TavlinGetStype(frame.data(), nullptr), 1);
    CompressionType t = static_cast<CompressionType>(7);
    EXPECT_EQ(TavlinGetStype(nullptr, &t), 1);
    EXPECT_EQ(t, 0);
}

// Sizes beyond 16384 in either direction are refused and change nothing (the 10-bit packed
// buffer of 16384 x 16384, 1 GiB, is the largest one accepted); accepted sizes are kept.
TEST(HandleSharing, PictureSizeLimits) {
    testutil::Handle dec(35, 1);
    ASSERT_NE(dec.h, nullptr);
    struct Case {
        int width, height, result;
    };
    const Case cases[] = {
        {INT_MAX, INT_MAX, 1}, {16385, 1080, 1}, {1920, 16385, 1}, {65536, 65536, 1},
        {16384, 1080, 0},      {16384, 8192, 0},  {16384, 16384, 0}, {16385, 16384, 1},
    };
    for (const Case& c : cases) {
        int w0 = 0, h0 = 0, w = 0, h = 0;
        TavlinGetPictureWidth(dec.h, &w0);
        TavlinGetPictureHeight(dec.h, &h0);
        EXPECT_EQ(TavlinSetPictureSize(dec.h, c.width, c.height), c.result) << c.width << "x" << c.height;
        TavlinGetPictureWidth(dec.h, &w);
        TavlinGetPictureHeight(dec.h, &h);
        if (c.result == 0) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        } else {
            EXPECT_EQ(w, w0) << c.width << "x" << c.height;
            EXPECT_EQ(h, h0) << c.width << "x" << c.height;
        }
    }
}

}  // namespace
