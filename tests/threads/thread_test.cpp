// Host threads against the library (built and run under ThreadSanitizer in CI): several
// handles decoding at once, and handles opened and closed beside a decoding handle. Every
// picture must be the one a lone handle gives. Calls go through the exported interface of
// the library under test (hostile/decoder_api.h).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "frame_writer.h"
#include "hostile/decoder_api.h"
#include "random_streams.h"

namespace {

struct Sample {
    int mode;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> picture;  // YUY2 10-bit output of a lone one-worker handle
    size_t out_size;
};

// A generated valid frame of each mode used here, and its picture.
const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        const DecoderApi& api = decoder_api();
        std::vector<Sample> out;
        for (int mode : {8, 40, 1, 35}) {
            MbGeometry g(mode);
            Sample s{mode, write_coded_frame(generate_frame(mode, 11, g), g).bytes, {}, 0};
            void* h = api.open(static_cast<CompressionType>(mode), 1);
            int w = 0, hh = 0;
            api.width(h, &w);
            api.height(h, &hh);
            s.out_size = output_bytes(w, hh, 0, 10);
            s.picture.resize(s.out_size);
            if (api.decode(h, s.frame.data(), s.picture.data(), 0, 10) != 0) s.picture.clear();
            api.close(h);
            out.push_back(std::move(s));
        }
        return out;
    }();
    return all;
}

class Threads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(decoder_api().error.empty()) << decoder_api().path << ": " << decoder_api().error;
        for (const Sample& s : samples()) ASSERT_FALSE(s.picture.empty()) << "mode " << s.mode;
    }
};

// Four host threads, each with its own handle (its own workers), decode at the same time.
TEST_F(Threads, SeveralHandlesDecodeAtOnce) {
    const DecoderApi& api = decoder_api();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (const Sample& s : samples())
        threads.emplace_back([&api, &s, &wrong] {
            void* h = api.open(static_cast<CompressionType>(s.mode), 3);
            if (!h) {
                wrong++;
                return;
            }
            std::vector<uint8_t> frame = s.frame, out(s.out_size);
            for (int round = 0; round < 3; ++round)
                if (api.decode(h, frame.data(), out.data(), 0, 10) != 0 || out != s.picture) wrong++;
            api.close(h);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Handles of every thread count are opened and closed (some after a decode call) by two
// threads while a third keeps decoding on its own handle.
TEST_F(Threads, OpenCloseStormBesideADecodingHandle) {
    const DecoderApi& api = decoder_api();
    const Sample& s = samples()[0];
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, decodes{0};
    std::thread decoder([&] {
        void* h = api.open(static_cast<CompressionType>(s.mode), 4);
        if (!h) {
            wrong++;
            return;
        }
        std::vector<uint8_t> frame = s.frame, out(s.out_size);
        do {
            if (api.decode(h, frame.data(), out.data(), 0, 10) != 0 || out != s.picture) wrong++;
            decodes++;
        } while (!done);
        api.close(h);
    });
    std::vector<std::thread> storm;
    for (int t = 0; t < 2; ++t)
        storm.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const Sample& o = samples()[static_cast<size_t>(i + t) % 2];
                void* h = api.open(static_cast<CompressionType>(o.mode), 1 + (i + 3 * t) % 10);
                if (!h) {
                    wrong++;
                    continue;
                }
                if (i % 3 == 0) {
                    std::vector<uint8_t> frame = o.frame, out(o.out_size);
                    if (api.decode(h, frame.data(), out.data(), 0, 10) != 0 || out != o.picture) wrong++;
                }
                api.close(h);
            }
        });
    for (std::thread& t : storm) t.join();
    done = true;
    decoder.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(decodes.load(), 0);
}

// Three host threads decode on one handle: the handle serialises the calls.
TEST_F(Threads, OneHandleSeveralHostThreads) {
    const DecoderApi& api = decoder_api();
    const Sample& s = samples()[1];
    void* h = api.open(static_cast<CompressionType>(s.mode), 3);
    ASSERT_NE(h, nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            std::vector<uint8_t> frame = s.frame, out(s.out_size);
            for (int round = 0; round < 3; ++round)
                if (api.decode(h, frame.data(), out.data(), 0, 10) != 0 || out != s.picture) wrong++;
        });
    for (std::thread& t : threads) t.join();
    api.close(h);
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
