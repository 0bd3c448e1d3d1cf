// Host threads against the library (built and run under ThreadSanitizer in CI): several
// handles decoding at once, and handles opened and closed beside a decoding handle. Every
// picture must be the one a lone handle gives. Calls go through the exported interface of
// the library under test (hostile/decoder_api.h).
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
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

// Damaged frames in one order on handles of several worker counts: every call must give the
// bytes and codes of a one-worker handle. A refused slice stops every later one; slices set
// up meanwhile on other workers must then be left as they were, which the call after shows
// (slice 5 marks non-reference in frame 1, behind a refused slice 2, and is refused itself in
// frame 2: frame 2 must report its own code, as on a fresh handle).
TEST_F(Threads, RefusedSlicesAtEveryWorkerCount) {
    const DecoderApi& api = decoder_api();
    for (int mode : {8, 35}) {
        MbGeometry g(mode);
        auto frame_with = [&](auto edit) {
            FrameDesc desc = generate_frame(mode, 11, g);
            edit(desc);
            return write_coded_frame(desc, g).bytes;
        };
        std::vector<std::vector<uint8_t>> frames;
        frames.push_back(frame_with([](FrameDesc&) {}));
        frames.push_back(frame_with([](FrameDesc& d) {
            d.slices[2].slice_qp_delta = 30;  // SliceQPY out of range: set-up fails
            d.slices[5].nal_ref_idc = 0;
        }));
        frames.push_back(frame_with([](FrameDesc& d) { d.slices[5].slice_qp_delta = 30; }));
        std::vector<uint8_t> f3 = frames[0];
        std::vector<size_t> starts;  // slice start codes (the header area holds none past byte 55)
        for (size_t p = 56; p + 4 < f3.size() && starts.size() < 10; ++p)
            if (f3[p] == 0 && f3[p + 1] == 0 && f3[p + 2] == 0 && f3[p + 3] == 1) starts.push_back(p);
        ASSERT_EQ(starts.size(), 10u);
        f3[starts[6] + 4] = 0x61;  // not an IDR slice
        for (size_t i = 0; i < 48; ++i) f3[starts[8] + 24 + i] = 0xa5;  // damaged payload
        // Slice 4 damaged half-way: bands above the damage may be written by other workers
        // while slice 4 still decodes.
        const size_t middle = starts[4] + (starts[5] - starts[4]) / 2;
        for (size_t i = 0; i < 48; ++i) f3[middle + i] = 0x5a;
        frames.push_back(f3);
        const int order[] = {1, 2, 0, 3, 2, 1, 3, 0, 2};

        struct Call {
            int result;
            ErrorCode code;
            std::vector<uint8_t> out;
        };
        auto run = [&](int workers) {
            std::vector<Call> calls;
            void* h = api.open(static_cast<CompressionType>(mode), workers);
            if (!h) return calls;
            int w = 0, hh = 0;
            api.width(h, &w);
            api.height(h, &hh);
            for (int f : order) {
                std::vector<uint8_t> frame = frames[f], out(output_bytes(w, hh, 0, 10), 0);
                const int result = api.decode(h, frame.data(), out.data(), 0, 10);
                calls.push_back({result, api.error_code(h), std::move(out)});
            }
            api.close(h);
            return calls;
        };
        const std::vector<Call> want = run(1);
        ASSERT_EQ(want.size(), std::size(order));
        {  // frame 2 after frame 1 reports what it reports on a fresh handle
            void* h = api.open(static_cast<CompressionType>(mode), 1);
            std::vector<uint8_t> frame = frames[2], out(want[1].out.size());
            EXPECT_EQ(api.decode(h, frame.data(), out.data(), 0, 10), want[1].result);
            EXPECT_EQ(api.error_code(h), want[1].code) << "mode " << mode;
            EXPECT_NE(api.error_code(h), TAVLIN_OK);
            api.close(h);
        }
        for (int workers : {2, 3, 10, 16})
            for (int round = 0; round < 3; ++round) {
                const std::vector<Call> got = run(workers);
                ASSERT_EQ(got.size(), want.size());
                for (size_t i = 0; i < want.size(); ++i) {
                    EXPECT_EQ(got[i].result, want[i].result) << mode << " workers " << workers << " call " << i;
                    EXPECT_EQ(got[i].code, want[i].code) << mode << " workers " << workers << " call " << i;
                    EXPECT_TRUE(got[i].out == want[i].out) << mode << " workers " << workers << " call " << i;
                }
            }
    }
}

}  // namespace
