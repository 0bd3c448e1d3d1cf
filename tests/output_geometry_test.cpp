// Output buffers of exactly the size the header gives, placed against an inaccessible page,
// across changes of the output size and format: the planar layouts follow the output size in
// force, packed output writes the picture's columns only, and no write leaves the buffer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "api/release.h"
#include "common/cpu_features.h"
#include "decode_util.h"

namespace {

constexpr uint8_t kUntouched = 0xee;

// An anonymous mapping of which everything from a chosen page boundary on can be made
// inaccessible, so that a buffer ending there faults on the first byte written past it.
class GuardedRegion {
public:
    explicit GuardedRegion(size_t bytes) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        length_ = (bytes + page_ - 1) / page_ * page_ + 2 * page_;
        void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    }
    ~GuardedRegion() {
        if (base_) munmap(base_, length_);
    }
    bool ok() const { return base_ != nullptr; }
    // The page boundary `offset` bytes (rounded up to a page) into the mapping.
    uint8_t* boundary(size_t offset) const { return base_ + (offset + page_ - 1) / page_ * page_; }
    // Pages before `end` accessible, `end` and the rest not; `end` is a page boundary.
    void guard_from(uint8_t* end) {
        mprotect(base_, length_, PROT_READ | PROT_WRITE);
        mprotect(end, static_cast<size_t>(base_ + length_ - end), PROT_NONE);
    }
    // A buffer of `size` bytes ending at the guard page, filled with kUntouched.
    uint8_t* buffer_ending_at_guard(size_t size) {
        uint8_t* end = boundary(size);
        guard_from(end);
        std::memset(end - size, kUntouched, size);
        return end - size;
    }

private:
    uint8_t* base_ = nullptr;
    size_t page_ = 0, length_ = 0;
};

std::vector<uint8_t> sample_frame(int k) {
    std::ifstream in(std::string(TAVLIN_SAMPLES_DIR) + "/sample_720p_422.bin", std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kFrame = 236032;  // mode 40
    if (all.size() < (static_cast<size_t>(k) + 1) * kFrame) return {};
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(k * kFrame),
                                all.begin() + static_cast<std::ptrdiff_t>((k + 1) * kFrame));
}

void* open_release(bool r10, int threads) {
    return open_decoder_instance(40, threads, detect_cpu_features(), r10 ? release_1_0() : release_1_1());
}

// The output of one decode call of a fresh instance with the given output size, into a buffer
// pre-filled with kUntouched.
std::vector<uint8_t> fresh_output(bool r10, int width, int height, std::vector<uint8_t>& frame, int format, int depth) {
    void* h = open_release(r10, 2);
    EXPECT_EQ(TavlinSetPictureSize(h, width, height), 0);
    std::vector<uint8_t> out(testutil::output_size(static_cast<DecoderInstance*>(h), format, depth), kUntouched);
    EXPECT_EQ(TavlinDecodeAFrame(h, frame.data(), out.data(), format, depth), 0);
    TavlinCloseDecoder(h);
    return out;
}

struct ReuseCase {
    const char* name;
    bool r10;
    int first_width, first_height;    // size of the first planar call
    int second_width, second_height;  // size of the second one, at the same address
};

// A planar buffer reused at the same address after the output size changed. Release 1.0
// stores a smaller size again (what a host that reallocates to the smaller size does);
// release 1.1 only grows.
TEST(OutputGeometry, PlanarLayoutFollowsTheOutputSizeAtTheSameAddress) {
    std::vector<uint8_t> frame = sample_frame(0);
    ASSERT_FALSE(frame.empty());
    const ReuseCase cases[] = {
        {"release 1.0, enlarged then back to the picture size", true, 1408, 800, 1280, 720},
        {"release 1.1, the picture size then enlarged", false, 1280, 720, 1408, 800},
        {"release 1.1, enlarged twice", false, 1300, 730, 1408, 800},
    };
    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        void* h = open_release(c.r10, 3);
        ASSERT_NE(h, nullptr);
        DecoderInstance* inst = static_cast<DecoderInstance*>(h);
        ASSERT_EQ(TavlinSetPictureSize(h, c.first_width, c.first_height), 0);
        const size_t first = testutil::output_size(inst, 2, 8);
        ASSERT_EQ(TavlinSetPictureSize(h, c.second_width, c.second_height), 0);
        const size_t second = testutil::output_size(inst, 2, 8);
        ASSERT_EQ(TavlinSetPictureSize(h, c.first_width, c.first_height), c.r10 || c.first_width == c.second_width ? 0 : 1);
        if (!c.r10) {  // release 1.1 cannot go back: start from the first size with a new instance
            TavlinCloseDecoder(h);
            h = open_release(false, 3);
            inst = static_cast<DecoderInstance*>(h);
            ASSERT_EQ(TavlinSetPictureSize(h, c.first_width, c.first_height), 0);
        }
        // The buffer of the second size ends at the guard page; the first, at the same
        // address, may reach beyond it, where the pages are still accessible at first.
        GuardedRegion region(first + second);
        ASSERT_TRUE(region.ok());
        uint8_t* end = region.boundary(second);
        uint8_t* p = end - second;
        region.guard_from(region.boundary(second + first));
        std::memset(p, kUntouched, first);
        ASSERT_EQ(TavlinDecodeAFrame(h, frame.data(), p, 2, 8), 0);
        ASSERT_EQ(TavlinSetPictureSize(h, c.second_width, c.second_height), 0);
        region.guard_from(end);
        std::memset(p, kUntouched, second);
        ASSERT_EQ(TavlinDecodeAFrame(h, frame.data(), p, 2, 8), 0);
        const std::vector<uint8_t> want = fresh_output(c.r10, c.second_width, c.second_height, frame, 2, 8);
        ASSERT_EQ(want.size(), second);
        EXPECT_EQ(std::memcmp(p, want.data(), second), 0) << "planes not where the output size puts them";
        TavlinCloseDecoder(h);
    }
}

// After planar output at an enlarged width (which lays the planes out with that width), the
// packed formats and format 4 write the picture's columns only: the bytes right of the
// picture keep what the caller supplied, and nothing is written past the buffer.
TEST(OutputGeometry, AfterWidePlanarOutputOtherFormatsWriteThePictureOnly) {
    std::vector<uint8_t> frame = sample_frame(1);
    ASSERT_FALSE(frame.empty());
    constexpr int W = 1408, H = 760, kPictureW = 1280, kPictureH = 720;
    struct Request {
        int format, depth;
    };
    const Request requests[] = {{0, 10}, {1, 8}, {3, 10}, {0, 8}, {4, 10}};
    for (const Request& rq : requests) {
        SCOPED_TRACE("format " + std::to_string(rq.format) + " depth " + std::to_string(rq.depth));
        void* h = open_release(false, 4);
        ASSERT_NE(h, nullptr);
        DecoderInstance* inst = static_cast<DecoderInstance*>(h);
        ASSERT_EQ(TavlinSetPictureSize(h, W, H), 0);
        std::vector<uint8_t> planar(testutil::output_size(inst, 2, 8));
        ASSERT_EQ(TavlinDecodeAFrame(h, frame.data(), planar.data(), 2, 8), 0);
        const size_t size = testutil::output_size(inst, rq.format, rq.depth);
        GuardedRegion region(size);
        ASSERT_TRUE(region.ok());
        uint8_t* out = region.buffer_ending_at_guard(size);
        ASSERT_EQ(TavlinDecodeAFrame(h, frame.data(), out, rq.format, rq.depth), 0);
        // The same request on an instance that never wrote planar output.
        const std::vector<uint8_t> want = fresh_output(false, W, H, frame, rq.format, rq.depth);
        ASSERT_EQ(want.size(), size);
        EXPECT_EQ(std::memcmp(out, want.data(), size), 0);
        if (rq.format != 4) {
            const size_t bpp = rq.format == 3 || rq.depth == 10 ? 4 : 2;
            for (int r = 0; r < H; ++r)
                for (size_t x = (r < kPictureH ? kPictureW : 0) * bpp; x < W * bpp; ++x)
                    ASSERT_EQ(out[r * W * bpp + x], kUntouched) << "row " << r << " byte " << x;
        }
        TavlinCloseDecoder(h);
    }
}

}  // namespace
