// Slice location and set-up on the corpus frames, and decode calls on damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/error_codes.h"
#include "corpus.h"
#include "decode_util.h"
#include "frame/bitstream.h"
#include "frame/image.h"
#include "frame/slice_header.h"
#include "frame/slice_scan.h"
#include "frame/worker_pool.h"
#include "modes.h"
#include "output/output_kernels.h"
#include "simd_forms.h"

namespace {

TEST(FrameDriver, LocateSlicesScanRules) {
    std::vector<uint8_t> frame(20000, 0);
    const int S = 5120;
    auto put_start = [&](int p) { frame[p] = frame[p + 1] = frame[p + 2] = 0, frame[p + 3] = 1; };
    put_start(S - 1);  // begins before the scan start: not found
    int32_t pos[11];
    EXPECT_EQ(locate_slices(frame.data(), S, 20000, pos), 0);  // bytes S..S+3 = 00 00 01 00 are no start code
    std::fill(frame.begin(), frame.end(), 0);
    put_start(S);
    for (int k = 1; k < 12; ++k) put_start(S + 1000 * k);
    EXPECT_EQ(locate_slices(frame.data(), S, 20000, pos), 10);  // only the first ten are used
    EXPECT_EQ(pos[0], S);
    EXPECT_EQ(pos[9], S + 9000);
    EXPECT_EQ(pos[10], 20000 - 256);  // the tenth slice ends at the end position
    std::fill(frame.begin(), frame.end(), 0);
    EXPECT_EQ(locate_slices(frame.data(), S, 20000, pos), 0);
    EXPECT_EQ(pos[0], 20000 - 256);
    put_start(20000 - 4);  // the last possible position
    EXPECT_EQ(locate_slices(frame.data(), S, 20000, pos), 1);
    EXPECT_EQ(pos[0], 20000 - 4);
}

// Against the definition (every p from the scan start with bytes p..p+3 = 00 00 00 01, the
// first ten), whole and range by range, on buffers of zero runs of every length, 01 bytes and other bytes, so that runs
// start and end at every position relative to the scan's steps and to the buffer's end.
TEST(FrameDriver, LocateSlicesMatchesTheDefinition) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int trial = 0; trial < 3000; ++trial) {
        const int size = 4 + static_cast<int>(next() % 300);
        std::vector<uint8_t> frame;
        while (static_cast<int>(frame.size()) < size) {
            const uint32_t kind = next() % 4;
            if (kind == 0) frame.insert(frame.end(), next() % 24, 0);
            else if (kind == 1) frame.push_back(1);
            else frame.push_back(static_cast<uint8_t>(next() % 4 == 0 ? 0 : 1 + next() % 255));
        }
        frame.resize(size);
        const int scan_start = static_cast<int>(next() % size);
        std::vector<int32_t> expected;
        for (int p = scan_start; p + 3 < size && expected.size() < 10; ++p)
            if (frame[p] == 0 && frame[p + 1] == 0 && frame[p + 2] == 0 && frame[p + 3] == 1) expected.push_back(p);
        int32_t pos[11];
        const int n = locate_slices(frame.data(), scan_start, size, pos);
        ASSERT_EQ(std::vector<int32_t>(pos, pos + n), expected) << "trial " << trial;
        ASSERT_EQ(pos[n], size - 256);
        // The same from consecutive ranges of every length (empty ones too), as the pool
        // scans a frame: a run of zeros may cross any number of range ends.
        std::vector<int32_t> merged;
        for (int lo = scan_start; lo < size;) {
            const int hi = std::min(size, lo + static_cast<int>(next() % 12));
            int32_t found[10];
            const int m = find_start_codes(frame.data(), lo, hi, size, found, 10);
            merged.insert(merged.end(), found, found + m);
            lo = hi;
        }
        if (merged.size() > 10) merged.resize(10);
        ASSERT_EQ(merged, expected) << "ranges, trial " << trial;
    }
}

// A slice payload ending in a zero run (the padding after the last slice of a frame, zero
// bytes after the stop bit, a 0x03 after a zero pair just before it) leaves the same RBSP and
// the same end in a zeroed buffer as a copy of every byte, and nothing is written past the
// bytes returned.
TEST(FrameDriver, TrailingZerosLeaveTheSameRbsp) {
    auto full_copy = [](const std::vector<uint8_t>& in) {
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : in) {
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    };
    const std::vector<std::vector<uint8_t>> payloads = {
        {0x25, 0x88, 0x80}, {0x25, 0x00, 0x00, 0x03, 0x01, 0x80}, {0x25, 0x00, 0x00, 0x03}, {0x00}, {}};
    for (RbspExtractFn extract : simd_forms::all_extract_rbsp())
        for (const std::vector<uint8_t>& payload : payloads)
            for (int tail : {0, 1, 2, 7, 8, 9, 40, 35000}) {
                std::vector<uint8_t> in = payload;
                in.resize(payload.size() + tail, 0);
                const std::vector<uint8_t> want = full_copy(in);
                std::vector<uint8_t> got(in.size() + 16, 0xee);
                const int32_t n = extract(in.data(), static_cast<int32_t>(in.size()), got.data());
                ASSERT_LE(n, static_cast<int32_t>(want.size()));
                ASSERT_TRUE(std::all_of(got.begin() + n, got.end(), [](uint8_t b) { return b == 0xee; }));
                std::fill(got.begin() + n, got.end(), 0);
                got.resize(want.size());
                EXPECT_EQ(got, want) << payload.size() << " + " << tail;
                EXPECT_EQ(find_rbsp_end(got.data(), n), find_rbsp_end(got.data(), static_cast<int32_t>(want.size())));
            }
}

// A band task is written as soon as the macroblocks it reads are final, so its run set and its
// end address must hold every sample row its writer reads: the luma row and the chroma rows of each output row (4:2:0: the two
// interpolation rows, within the field in interlaced pictures; 4:2:2: the same row).
TEST(FrameDriver, BandRunsCoverTheRowsWritersRead) {
    for (int mode : kAllModes) {
        testutil::Handle dec(mode, 1);
        const DecoderInstance* inst = dec.inst();
        ASSERT_NE(inst, nullptr);
        const StreamMode& m = *inst->mode;
        const int unit_rows = 16 * (1 + m.MbaffFrameFlag);
        const int chroma_unit_rows = unit_rows * m.MbHeightC / 16;
        int needed_end_mb = 0;  // of the task being checked
        auto runs_of_unit = [&](int unit) {
            needed_end_mb = std::max(needed_end_mb, (unit + 1) * m.mbs_per_row_unit);
            uint32_t bits = 0;
            for (int r = unit * m.mbs_per_row_unit / m.MbsPerSlice; r <= ((unit + 1) * m.mbs_per_row_unit - 1) / m.MbsPerSlice; ++r)
                bits |= 1u << r;
            return bits;
        };
        const int H = inst->geometry.output_height;
        for (int b = 0; b < kBandTaskCount; ++b) {
            const OutputBand band = inst->pool->band_tasks[b];
            uint32_t needed = 0;
            needed_end_mb = 0;
            for (int r = band.first_row; r < band.end_row; ++r) {
                needed |= runs_of_unit(r / unit_rows);
                if (m.chroma_format_idc == 2) continue;
                const ChromaRows c = m.frame_mbs_only_flag ? progressive_chroma_rows(r, H, band.end_row, inst->geometry.chroma_height)
                                                           : interlaced_chroma_rows(r, H, band.end_row, inst->geometry.chroma_height);
                needed |= runs_of_unit(c.row_a / chroma_unit_rows) | runs_of_unit(c.row_b / chroma_unit_rows);
            }
            EXPECT_EQ(needed & ~inst->pool->task_runs[b], 0u) << "mode " << mode << " task " << b;
            EXPECT_LE(needed_end_mb, inst->pool->task_end_mb[b]) << "mode " << mode << " task " << b;
        }
    }
}

// Every corpus frame holds ten IDR slices starting at k x MbsPerSlice with a valid QP.
TEST(FrameDriver, CorpusSlicesSetUp) {
    SKIP_WITHOUT_CORPUS();
    for (int mode : kAllModes) {
        testutil::Handle dec(mode, 1);
        DecoderInstance* inst = dec.inst();
        for (const std::string& name : corpus::file_names(mode)) {
            corpus::File file = corpus::load(name);
            for (int f = 0; f < file.frame_count(); ++f) {
                int32_t pos[11];
                ASSERT_EQ(locate_slices(file.frame(f), inst->mode->slice_scan_start, inst->mode->coded_frame_size, pos), 10) << name;
                for (int k = 0; k < 10; ++k) {
                    SliceContext* s = &inst->pool->slices[k];
                    s->slice_error = 0;
                    s->slice_coded_size = pos[k + 1] - pos[k];
                    ASSERT_EQ(setup_slice(*inst->mode, inst->kernels.extract_rbsp, s, file.frame(f), pos[k], pos[k + 1]), 1) << name << " slice " << k;
                    EXPECT_EQ(s->slice_error, 0);
                    EXPECT_EQ(s->first_mb_in_slice, k * inst->mode->MbsPerSlice / (1 + inst->mode->MbaffFrameFlag));
                    EXPECT_EQ(s->CurrMbAddr, k * inst->mode->MbsPerSlice);
                    EXPECT_GE(s->QPY, -12);
                    EXPECT_LE(s->QPY, 51);
                    EXPECT_EQ(s->nal_ref_idc, 3);
                }
            }
        }
    }
}

struct Damage {
    const char* name;
    void (*apply)(std::vector<uint8_t>& frame, const int32_t pos[11], int N);
    int result;
    ErrorCode error;
};

const Damage kDamages[] = {
    {"nine start codes", [](std::vector<uint8_t>& f, const int32_t p[11], int) { f[p[4] + 3] = 2; }, 1,
     TAVLIN_ERR_SLICE_STRUCTURE},
    {"eleven start codes",
     [](std::vector<uint8_t>& f, const int32_t*, int N) {
         f[N - 300] = f[N - 299] = f[N - 298] = 0;
         f[N - 297] = 1;
         f[N - 296] = 0x65;
     },
     0, TAVLIN_OK},
    {"no start code", [](std::vector<uint8_t>& f, const int32_t p[11], int) { for (int k = 0; k < 10; ++k) f[p[k] + 3] = 2; }, 1,
     TAVLIN_ERR_SLICE_STRUCTURE},
    {"first slice not IDR", [](std::vector<uint8_t>& f, const int32_t p[11], int) { f[p[0] + 4] = 0x61; }, 1,
     TAVLIN_ERR_SLICE_STRUCTURE},
    {"fifth slice not IDR", [](std::vector<uint8_t>& f, const int32_t p[11], int) { f[p[4] + 4] = 0x41; }, 1,
     TAVLIN_ERR_SLICE_STRUCTURE},
    {"other mode byte", [](std::vector<uint8_t>& f, const int32_t*, int) { f[55] ^= 0x01; }, 1, TAVLIN_ERR_MODE_MISMATCH},
    {"upper bits of mode byte", [](std::vector<uint8_t>& f, const int32_t*, int) { f[55] |= 0xc0; }, 0, TAVLIN_OK},
};

// Damaged frames give the code of their damage (10 for a wrong slice count or a slice that is
// not IDR, 8 for a mode byte of another mode, 0 for damage the decoder ignores), never crash,
// and still write the output bands.
TEST(FrameDriver, DamagedFramesGiveTheirCodes) {
    SKIP_WITHOUT_CORPUS();
    for (int mode : {1, 35}) {
        corpus::File file = corpus::load(corpus::file_names(mode).front());
        testutil::Handle dec(mode, 3);
        DecoderInstance* inst = dec.inst();
        int32_t pos[11];
        ASSERT_EQ(locate_slices(file.frame(0), inst->mode->slice_scan_start, inst->mode->coded_frame_size, pos), 10);
        for (const Damage& d : kDamages) {
            std::vector<uint8_t> frame(file.frame(0), file.frame(0) + file.coded_frame_size);
            d.apply(frame, pos, file.coded_frame_size);
            std::vector<uint8_t> out(testutil::output_size(inst, 0, 10), 0);
            EXPECT_EQ(TavlinDecodeAFrame(dec.h, frame.data(), out.data(), 0, 10), d.result) << mode << " " << d.name;
            EXPECT_EQ(TavlinGetErrorCode(dec.h), d.error) << mode << " " << d.name;
        }
    }
}

}  // namespace

namespace {

// Output format 2 lays the planes over the caller's buffer once per buffer, never touches an
// earlier buffer, and a later packed call gets the library's own 8-bit planes back.
TEST(FrameDriver, PlanarBufferLifecycle) {
    SKIP_WITHOUT_CORPUS();
    corpus::File file = corpus::load(corpus::file_names(40).front());
    testutil::Handle dec(40, 2);
    DecoderInstance* inst = dec.inst();
    const size_t planar = testutil::output_size(inst, 2, 8);
    std::vector<uint8_t> a(planar, 0x11), b(planar, 0x22), packed(testutil::output_size(inst, 0, 8));

    ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(0), a.data(), 2, 8), 0);
    const uint16_t* planes_after_first = inst->picture.y16;
    EXPECT_EQ(inst->picture.y8, a.data());
    EXPECT_EQ(inst->picture.cr8, a.data() + 1280 * 720);
    EXPECT_EQ(inst->picture.cb8, a.data() + 1280 * 720 + 640 * 360);
    EXPECT_EQ(inst->picture.own_8bit_block, nullptr);
    ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(1), a.data(), 2, 10), 0);
    EXPECT_EQ(inst->picture.y16, planes_after_first);  // same buffer: no new set-up

    const std::vector<uint8_t> a_before = a;
    ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(0), b.data(), 2, 8), 0);
    EXPECT_EQ(inst->picture.y8, b.data());
    EXPECT_EQ(a, a_before);  // the earlier caller buffer is neither written nor released

    const std::vector<uint8_t> b_before = b;
    ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(0), packed.data(), 0, 8), 0);
    EXPECT_NE(inst->picture.own_8bit_block, nullptr);
    EXPECT_EQ(inst->picture.y8, inst->picture.own_8bit_block);
    EXPECT_EQ(b, b_before);
}

// A planar set-up that cannot allocate reports code 7 and leaves the instance as it was.
TEST(FrameDriver, FailedPlanarAllocationLeavesInstanceUsable) {
    testutil::Handle dec(8, 2);
    DecoderInstance* inst = dec.inst();
    const PicturePlanes before = inst->picture;
    const int lw = inst->geometry.luma_width, cw = inst->geometry.chroma_width;
    // An output size no allocation can serve (TavlinSetPictureSize refuses one this large, so
    // the geometry is set directly) makes the planar set-up fail.
    inst->geometry.output_width = inst->geometry.output_height = 1 << 30;
    std::vector<uint8_t> frame(inst->mode->coded_frame_size, 0), small(64);
    frame[55] = 8;
    EXPECT_EQ(TavlinDecodeAFrame(dec.h, frame.data(), small.data(), 2, 8), 1);
    EXPECT_EQ(TavlinGetErrorCode(dec.h), TAVLIN_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(inst->picture.y16, before.y16);
    EXPECT_EQ(inst->picture.y8, before.y8);
    EXPECT_EQ(inst->picture.own_8bit_block, before.own_8bit_block);
    EXPECT_EQ(inst->geometry.luma_width, lw);
    EXPECT_EQ(inst->geometry.chroma_width, cw);
}

}  // namespace
