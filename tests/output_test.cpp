// Band writers: packing, clamping, 10-to-8-bit rounding, 4:2:0 chroma interpolation, band
// independence, buffer geometry, SIMD forms against the plain forms, and the corpus outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/lifecycle.h"
#include "common/cpu_features.h"
#include "corpus.h"
#include "frame/worker_pool.h"
#include "modes.h"
#include "output/output.h"
#include "output/output_kernels.h"
#include "output/output_writers.h"
#include "simd_forms.h"

namespace {

// Checks the functions that turn decoded planes into packed output rows, by running them directly
// on hand-made pictures instead of decoding a stream. A TestPicture owns the 16-bit planes, their
// 8-bit copies and an output buffer. A test fills the planes, calls prepare_output for one kind,
// picks a writer by kind and CPU flags, runs it over bands and reads samples back. prepare_output
// has to follow any change of the output size and precede the run, since it sizes the buffer and
// hands its address to the instance. Expected values come from small models in the tests, from the
// plain writer form or from corpus checksums.
constexpr uint8_t kUntouched = 0xA5;

// The caller-visible output kinds as (output_format, bit_depth).
struct KindRequest {
    // Also serves as an index: first_column_chroma looks up kKinds[kind], so the table must keep
    // the order of the enum values.
    OutputKind kind;
    int format;
    int depth;
    // Printed in failure messages and passed to the corpus manifest as a lookup key, so renaming a
    // kind here changes which checksum is looked up.
    const char* name;
};
// ReferenceValuesOfTheEdgeCases takes v216 as entry 2, and KindsAgree indexes its results by enum
// value after filling them in this order; a reordered table would compare the wrong kinds.
constexpr KindRequest kKinds[] = {
    {kYuy2_10, 0, 10, "yuy2_10"}, {kUyvy_10, 1, 10, "uyvy_10"}, {kV216, 3, 10, "v216"},
    {kYuy2_8, 0, 8, "yuy2_8"},    {kUyvy_8, 1, 8, "uyvy_8"},
};

// A decoder instance with planes and an output buffer of its own, and nothing else.
struct TestPicture {
    // Declared first because planes is bound to a member of this object. Being on the heap, the
    // instance keeps its address when the TestPicture is moved.
    std::unique_ptr<DecoderInstance> inst{new DecoderInstance{}};
    std::unique_ptr<StreamMode> own_mode{new StreamMode{}};  // for pictures of any geometry
    // A reference into the instance, so pointers set through it are the ones the writers see.
    PicturePlanes& planes = inst->picture;
    // Y, then Cb, then Cr in one block without gaps. fill, make_8bit_planes and the corpus test
    // rely on luma_size() being the index of the first chroma sample.
    std::vector<uint16_t> block16;
    std::vector<uint8_t> block8;
    std::vector<uint8_t> output;
    // Kept apart from geometry.output_height because tests enlarge that value later, while the
    // bands must still cover the height known at construction.
    int open_height = 0;  // output_height at open: the band table's height
    // Bytes of output that lie before the address given to the writer; bytes() leaves them out.
    size_t misalign = 0;

    // The geometry must be set up by prepare_instance before open_height and the plane sizes are
    // read from it.
    explicit TestPicture(int mode) {
        prepare_instance(inst.get(), *find_stream_mode(mode), detect_cpu_features());
        open_height = inst->geometry.output_height;
        allocate_planes();
    }
    // A picture of any geometry (4:2:2 when chroma_height equals luma_height).
    TestPicture(int luma_width, int luma_height, int chroma_height, int entropy_coding_mode_flag, int progressive) {
        // Output size starts equal to the picture size, so rows have no padding until a test
        // widens them.
        OutputGeometry& g = inst->geometry;
        g.luma_width = g.output_width = luma_width;
        g.luma_height = g.output_height = luma_height;
        g.chroma_width = luma_width / 2;
        g.chroma_height = chroma_height;
        // These two flags steer writer selection: the first chooses between direct 4:2:2 output
        // and 4:2:0 upsampling, the second between interlaced and progressive interpolation.
        own_mode->entropy_coding_mode_flag = entropy_coding_mode_flag;
        own_mode->frame_mbs_only_flag = progressive;
        // The instance holds a plain pointer to the mode, so own_mode must live as long as inst;
        // keeping both in one TestPicture ensures that.
        inst->mode = own_mode.get();
        open_height = luma_height;
        allocate_planes();
    }

    // Makes p->geometry reach the decoder instance while p.fill reaches the picture itself;
    // through a pointer to a TestPicture this becomes (*p)->geometry.
    DecoderInstance* operator->() { return inst.get(); }
    size_t luma_size() const { return static_cast<size_t>(inst->geometry.luma_width) * inst->geometry.luma_height; }
    size_t chroma_size() const { return static_cast<size_t>(inst->geometry.chroma_width) * inst->geometry.chroma_height; }

    // Sizes both blocks from the current luma and chroma geometry. The plane pointers are taken
    // after assign because assigning may move the storage.
    void allocate_planes() {
        block16.assign(luma_size() + 2 * chroma_size(), 0);
        block8.assign(luma_size() + 2 * chroma_size(), 0);
        planes.y16 = block16.data();
        planes.cb16 = planes.y16 + luma_size();
        planes.cr16 = planes.cb16 + chroma_size();
        planes.y8 = block8.data();
        planes.cb8 = planes.y8 + luma_size();
        planes.cr8 = planes.cb8 + chroma_size();
    }

    // Rows are luma_width samples apart, whatever the output width. Writing through these
    // accessors leaves the 8-bit copies as they were, so a test that needs them in step calls
    // make_8bit_planes afterwards.
    uint16_t& y(int r, int x) { return planes.y16[static_cast<size_t>(r) * inst->geometry.luma_width + x]; }
    uint16_t& cb(int r, int i) { return planes.cb16[static_cast<size_t>(r) * inst->geometry.chroma_width + i]; }
    uint16_t& cr(int r, int i) { return planes.cr16[static_cast<size_t>(r) * inst->geometry.chroma_width + i]; }

    // Gives both chroma planes the same value and refreshes the 8-bit copies, so individual
    // samples can then be overridden.
    void fill(uint16_t luma, uint16_t chroma) {
        std::fill(block16.begin(), block16.begin() + luma_size(), luma);
        std::fill(block16.begin() + luma_size(), block16.end(), chroma);
        make_8bit_planes();
    }
    // Values 0..1023, a third of them at the extremes or around the mid-level.
    void fill_random(uint32_t seed) {
        // The generator's sequence is fixed by the standard, so a seed gives the same planes on
        // each run.
        std::mt19937 rng(seed);
        // Values on both sides of the clamp limits 4 and 1019 and of the mid-level 512, where
        // rounding and clamping mistakes show.
        constexpr uint16_t kEdges[] = {0, 1, 2, 3, 4, 5, 510, 511, 512, 513, 514, 1018, 1019, 1020, 1021, 1022, 1023};
        for (uint16_t& v : block16) {
            const uint32_t x = rng();
            v = (x % 3 == 0) ? kEdges[(x >> 8) % std::size(kEdges)] : static_cast<uint16_t>((x >> 8) & 1023);
        }
        make_8bit_planes();
    }
    // The 8-bit copies as reconstruction makes them.
    void make_8bit_planes() {
        // Luma and chroma go through different conversion functions; the index alone tells them
        // apart, thanks to the plane order in block16.
        for (size_t i = 0; i < block16.size(); ++i) {
            const int v = block16[i];
            block8[i] = static_cast<uint8_t>(i < luma_size() ? luma_to_8bit(v) : chroma_to_8bit(v));
        }
    }

    // Output buffer for the current output size, every byte kUntouched.
    void prepare_output(OutputKind k, size_t offset = 0) {
        // The writer's address is taken after assign, which may reallocate. With offset 3 the
        // buffer starts three bytes into the vector, and the vector is three bytes longer to make
        // room.
        misalign = offset;
        output.assign(offset + stride(k) * inst->geometry.output_height, kUntouched);
        inst->call.output_buffer = output.data() + offset;
    }
    // Bytes from one output row to the next, taken from the output width and not the picture
    // width. At width 2000 a 10-bit kind gives 2000 * 4 = 8000.
    size_t stride(OutputKind k) const { return static_cast<size_t>(inst->geometry.output_width) * bytes_per_pixel(k); }

    // Runs the writer over the 24 bands of the open-time height, or over one band.
    void run_bands(WriteBandFn fn) {
        // Bands are computed from open_height, so enlarging the output afterwards adds no rows to
        // them. They run one after another on the calling thread.
        OutputBand bands[kOutputBandCount];
        compute_output_bands(bands, open_height);
        for (const OutputBand& b : bands) fn(inst.get(), b.first_row, b.end_row);
    }
    // The same over the pool's band tasks (each band in two halves).
    void run_band_tasks(WriteBandFn fn) {
        // The halves are derived from the same band table as in run_bands, so both ways should
        // produce identical bytes.
        OutputBand bands[kOutputBandCount], tasks[kBandTaskCount];
        compute_output_bands(bands, open_height);
        split_output_bands(tasks, bands);
        for (const OutputBand& t : tasks) fn(inst.get(), t.first_row, t.end_row);
    }
    // One call over the full open-time height, with no band edges inside the picture; the
    // reference for the banded runs.
    void run_whole(WriteBandFn fn) { fn(inst.get(), 0, open_height); }

    const uint8_t* row(OutputKind k, int r) const { return inst->call.output_buffer + stride(k) * r; }
    // Sample j of output row r (0..2*luma_width-1), in the kind's unit.
    int sample(OutputKind k, int r, int j) const {
        // For 16-bit kinds j counts words, stored low byte first: bytes 00 80 read as 0x8000.
        const uint8_t* p = row(k, r);
        return is_8bit_kind(k) ? p[j] : p[2 * j] | (p[2 * j + 1] << 8);
    }
    // Cb of pixel pair i, taken from the packing order.
    int out_cb(OutputKind k, int r, int i) const { return sample(k, r, 4 * i + (is_yuy2_kind(k) ? 1 : 0)); }
    // Y0 sits where Cb does not: sample 4i in YUY2 order, 4i + 1 in UYVY order, which v216 shares.
    int out_y0(OutputKind k, int r, int i) const { return sample(k, r, 4 * i + (is_yuy2_kind(k) ? 0 : 1)); }
    // Copies from the writer's address to the end of the vector, so runs with different offsets
    // give vectors of equal length that can be compared directly.
    std::vector<uint8_t> bytes() const { return {inst->call.output_buffer, inst->call.output_buffer + output.size() - misalign}; }
};

// The writer table built for `cpu_flags`, as open builds it.
BandWriterTable band_writers(uint32_t cpu_flags) {
    // Filled entirely by init_band_writers; flags of 0 select the plain forms.
    BandWriterTable t;
    init_band_writers(&t, cpu_flags);
    return t;
}

// Takes the coding flags from the picture's mode, so one request yields a direct or an upsampling
// writer depending on the picture.
WriteBandFn writer(const TestPicture& p, const KindRequest& k, uint32_t cpu_flags) {
    return select_band_writer(band_writers(cpu_flags), k.format, k.depth, p.inst->mode->entropy_coding_mode_flag,
                              p.inst->mode->frame_mbs_only_flag);
}

// Instruction sets with a writer form of their own, each with the flags that select it.
std::vector<std::pair<const char*, uint32_t>> simd_levels() {
    return simd_forms::band_writer_levels();
}

// ---------------------------------------------------------------------------------------

TEST(OutputSelect, WriterForEveryRequest) {
    // The depth does not matter for format 3, formats 2 and 5 give the writer that does nothing,
    // and format 4 picks its 4:2:0 or 4:2:2 form by the cabac field.
    struct Case {
        int format, depth, cabac, progressive;
        WriteBandFn expected;
    };
    const Case cases[] = {
        {0, 10, 0, 1, write_out_picture_YUY2_10bit},
        {0, 8, 0, 0, write_out_picture_YUY2_8bit},
        {1, 10, 0, 1, write_out_picture_UYVY_10bit},
        {1, 8, 0, 1, write_out_picture_UYVY_8bit},
        {3, 10, 0, 1, write_out_picture_v216_10bit},
        {3, 8, 0, 0, write_out_picture_v216_10bit},
        {0, 10, 1, 0, write_out_picture_YUY2_10bits_Upsampling_Interlaced},
        {0, 10, 1, 1, write_out_picture_YUY2_10bits_Upsampling_Progressive},
        {0, 8, 1, 0, write_out_picture_YUY2_8bits_Upsampling_Interlaced},
        {0, 8, 1, 1, write_out_picture_YUY2_8bits_Upsampling_Progressive},
        {1, 10, 1, 0, write_out_picture_UYVY_10bits_Upsampling_Interlaced},
        {1, 10, 1, 1, write_out_picture_UYVY_10bits_Upsampling_Progressive},
        {1, 8, 1, 0, write_out_picture_UYVY_8bits_Upsampling_Interlaced},
        {1, 8, 1, 1, write_out_picture_UYVY_8bits_Upsampling_Progressive},
        {3, 10, 1, 0, write_out_picture_v216_10bits_Upsampling_Interlaced},
        {3, 8, 1, 1, write_out_picture_v216_10bits_Upsampling_Progressive},
        {2, 8, 0, 1, write_out_picture_none},
        {2, 10, 1, 0, write_out_picture_none},
        {4, 10, 1, 0, write_out_picture_planar10_420},
        {4, 10, 0, 1, write_out_picture_planar10_422},
        {5, 10, 1, 0, write_out_picture_none},
    };
    // With flags of 0 the table holds the plain functions, which is what lets the result be
    // compared with their names.
    for (const Case& c : cases)
        EXPECT_EQ(select_band_writer(band_writers(0), c.format, c.depth, c.cabac, c.progressive), c.expected)
            << "format " << c.format << " depth " << c.depth << " cabac " << c.cabac << " progressive " << c.progressive;
}

TEST(OutputSelect, NoneWritesNothing) {
    TestPicture p(40);
    // Random planes make an accidental write likely to differ from the fill byte.
    p.fill_random(1);
    p.prepare_output(kYuy2_10);
    p.run_bands(select_band_writer(band_writers(CPU_SSE2), 2, 8, 0, 1));
    for (uint8_t b : p.output) ASSERT_EQ(b, kUntouched);
}

// ---------------------------------------------------------------------------------------
// 4:2:2 sources

TEST(OutputPacked422, PackingOrderAndClamps) {
    // Each column holds one (Y0, Y1, Cb, Cr) case; every row repeats it.
    struct Case {
        // Raw 10-bit inputs, before any clamping.
        int y0, y1, cb, cr;
    };
    // The second case in 10-bit YUY2 gives 4, 512, 1019, 4: Y0 = 0 and Cr = 0 rise to 4, and Y1 =
    // 1023 falls to 1019. In v216 the same case reads 32768, 256, 65216, 256.
    const Case cases[] = {{10, 20, 30, 40}, {0, 1023, 512, 0}, {1023, 0, 1023, 512}, {4, 1019, 3, 1020}, {511, 513, 514, 510}};
    TestPicture p(40);
    for (int r = 0; r < p->geometry.luma_height; ++r)
        for (int i = 0; i < p->geometry.chroma_width; ++i) {
            // The five cases repeat along the row, so vector code meets them at different
            // positions within a register.
            const Case& c = cases[i % std::size(cases)];
            p.y(r, 2 * i) = c.y0, p.y(r, 2 * i + 1) = c.y1, p.cb(r, i) = c.cb, p.cr(r, i) = c.cr;
        }
    // The samples were set through the accessors, so the 8-bit copies must be rebuilt before the
    // 8-bit kinds are checked.
    p.make_8bit_planes();
    auto c10 = [](int v) { return std::clamp(v, 4, 1019); };
    // Rounding to 8 bits comes first and the clamp to 1..254 second, so 1023 ends at 254.
    auto y8 = [](int v) { return std::clamp<int>(luma_to_8bit(v), 1, 254); };
    auto c8 = [](int v) { return std::clamp<int>(chroma_to_8bit(v), 1, 254); };
    for (const KindRequest& k : kKinds) {
        // Level 0 is the plain form; the instruction-set forms follow and must meet the same
        // expectations.
        std::vector<uint32_t> levels{0u};
        for (const auto& level : simd_levels()) levels.push_back(level.second);
        for (uint32_t flags : levels) {
            p.prepare_output(k.kind);
            p.run_bands(writer(p, k, flags));
            // First, middle and last row of the 720-line picture.
            for (int r : {0, 359, 719})
                for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
                    const Case& c = cases[i];
                    int e[4];  // Y0 Cb Y1 Cr
                    if (is_8bit_kind(k.kind)) {
                        e[0] = y8(c.y0), e[1] = c8(c.cb), e[2] = y8(c.y1), e[3] = c8(c.cr);
                    } else {
                        // v216 is the clamped 10-bit value times 64, so 1019 becomes 65216 and
                        // still fits in 16 bits.
                        const int s = k.kind == kV216 ? 64 : 1;
                        e[0] = s * c10(c.y0), e[1] = s * c10(c.cb), e[2] = s * c10(c.y1), e[3] = s * c10(c.cr);
                    }
                    // Maps an output position to an index in e. The UYVY order {1, 0, 3, 2} yields
                    // Cb, Y0, Cr, Y1.
                    const int order_yuy2[4] = {0, 1, 2, 3}, order_uyvy[4] = {1, 0, 3, 2};
                    const int* order = is_yuy2_kind(k.kind) ? order_yuy2 : order_uyvy;
                    for (int j = 0; j < 4; ++j)
                        ASSERT_EQ(p.sample(k.kind, r, 4 * i + j), e[order[j]])
                            << k.name << " flags " << flags << " row " << r << " case " << i << " sample " << j;
                }
        }
    }
}

TEST(OutputPacked422, ReferenceValuesOfTheEdgeCases) {
    // Luma 0 -> 4 / 1, 1023 -> 1019 / 254, 512 -> 512 / 128 and v216 bytes 00 80.
    struct Case {
        int luma;
        int out10, out8;
    };
    for (const Case c : {Case{0, 4, 1}, Case{1023, 1019, 254}, Case{512, 512, 128}}) {
        TestPicture p(36);
        // Chroma stays at 512, the value the v216 byte check below depends on.
        p.fill(static_cast<uint16_t>(c.luma), 512);
        for (const KindRequest& k : kKinds) {
            p.prepare_output(k.kind);
            p.run_bands(writer(p, k, detect_cpu_features()));
            const int expect = is_8bit_kind(k.kind) ? c.out8 : k.kind == kV216 ? c.out10 << 6 : c.out10;
            // The last pixel pair of the last row, so a writer that stops short fails here on the
            // fill byte.
            EXPECT_EQ(p.out_y0(k.kind, 1079, 959), expect) << k.name << " luma " << c.luma;
        }
        p.prepare_output(kV216);
        p.run_bands(writer(p, kKinds[2], detect_cpu_features()));
        // 512 * 64 = 32768 = 0x8000, stored low byte first. Cb leads the row in v216.
        EXPECT_EQ(p.row(kV216, 5)[0], 0x00);  // Cb 512
        EXPECT_EQ(p.row(kV216, 5)[1], 0x80);
    }
}

TEST(OutputPacked422, EnlargedPictureLeavesTheRestUntouched) {
    // 2000x1100 on a 1920x1080 picture: rows 8000 bytes apart (10-bit), bytes 7680..7999 of
    // each row and every row from 1080 on keep the caller's contents; coded rows 1080..1087
    // are never output.
    TestPicture p(35);
    p.fill_random(7);
    // Only the output size changes; the planes and open_height keep their construction values, as
    // the bands should still end at row 1080.
    p->geometry.output_width = 2000;
    p->geometry.output_height = 1100;
    for (const KindRequest& k : kKinds) {
        p.prepare_output(k.kind);
        p.run_bands(writer(p, k, detect_cpu_features()));
        // Bytes of picture per row: 7680 of 8000 for the 10-bit kinds, 3840 of 4000 for the 8-bit
        // ones.
        const size_t written = 1920 * bytes_per_pixel(k.kind);
        ASSERT_EQ(p.stride(k.kind), 2000u * bytes_per_pixel(k.kind));
        for (int r = 0; r < 1100; ++r) {
            const uint8_t* row = p.row(k.kind, r);
            // Picture rows are checked from their right edge on, the rows below the picture from
            // their first byte.
            const size_t from = r < 1080 ? written : 0;
            for (size_t b = from; b < p.stride(k.kind); ++b)
                ASSERT_EQ(row[b], kUntouched) << k.name << " row " << r << " byte " << b;
        }
    }
}

// ---------------------------------------------------------------------------------------
// 4:2:0 sources

TEST(OutputUpsampling, FlatPicture) {
    // Interlaced and progressive sources. The interpolation weights add up to 8, so flat chroma
    // must survive: 8 * 512 = 4096, and (4096 + 3) >> 3 = 512.
    for (int mode : {1, 3, 8}) {
        TestPicture p(mode);
        p.fill(64, 512);
        for (const KindRequest& k : kKinds) {
            p.prepare_output(k.kind);
            p.run_bands(writer(p, k, detect_cpu_features()));
            const bool b8 = is_8bit_kind(k.kind);
            // The same mid-level in each unit: 128, 512, or 512 * 64 = 0x8000.
            const int chroma = b8 ? 128 : k.kind == kV216 ? 0x8000 : 512;
            const int luma = b8 ? 16 : k.kind == kV216 ? 64 << 6 : 64;
            // Chroma falls on odd samples in YUY2 order and on even ones otherwise; the comparison
            // below picks the expected value by that parity.
            for (int r = 0; r < p->geometry.output_height; ++r)
                for (int j = 0; j < 2 * p->geometry.luma_width; ++j)
                    ASSERT_EQ(p.sample(k.kind, r, j), (j & 1) == (is_yuy2_kind(k.kind) ? 1 : 0) ? chroma : luma)
                        << "mode " << mode << " " << k.name << " row " << r << " sample " << j;
        }
    }
}

// Output chroma of pixel pair 0 in rows [0, rows) of a 10-bit YUY2 conversion.
std::vector<int> first_column_chroma(TestPicture& p, OutputKind kind, int rows, uint32_t flags) {
    // Relies on kKinds being in enum order. The buffer is prepared here, so callers must change
    // the output size before the call.
    const KindRequest& k = kKinds[kind];
    p.prepare_output(kind);
    p.run_bands(writer(p, k, flags));
    std::vector<int> out;
    for (int r = 0; r < rows; ++r) out.push_back(p.out_cb(kind, r, 0));
    return out;
}

TEST(OutputUpsampling, WorkedInterpolationExamples) {
    // The same numbers are required from the plain form and from the best forms this processor
    // offers.
    for (uint32_t flags : {0u, detect_cpu_features()}) {
        {   // Progressive: C[0] = 100, C[1] = 900, elsewhere 512.
            TestPicture p(3);
            p.fill(64, 512);
            p.cb(0, 0) = 100, p.cb(1, 0) = 900;
            // Row 1 is (6 * 100 + 2 * 900 + 3) >> 3 = 300, row 2 is (2 * 100 + 6 * 900 + 4) >> 3 =
            // 700 and row 3 is 6428 >> 3 = 803. Row 0 has no chroma row above it and copies C[0].
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 4, flags);
            EXPECT_EQ(rows, (std::vector<int>{100, 300, 700, (6 * 900 + 2 * 512 + 4) >> 3}));
        }
        {   // Interlaced: C[0] = 0, C[2] = 1000, C[1] = C[3] = 512. Odd rows see odd chroma only.
            TestPicture p(1);
            p.fill(64, 512);
            p.cb(0, 0) = 0, p.cb(2, 0) = 1000;
            // Even rows blend C[0], C[2] and C[4]: row 2 is (5 * 0 + 3 * 1000 + 3) >> 3 = 375, row
            // 4 is (7 * 1000 + 1 * 0 + 4) >> 3 = 875, row 6 is 6540 >> 3 = 817. Row 0 copies 0,
            // which the clamp lifts to 4. Odd rows stay at 512, which shows the fields do not mix.
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 8, flags);
            EXPECT_EQ(rows, (std::vector<int>{4, 512, 375, 512, 875, 512, (5 * 1000 + 3 * 512 + 4) >> 3, 512}));
        }
    }
}

TEST(OutputUpsampling, RoundingAroundTheMidLevel) {
    // Progressive row 1 = 6 C[0] + 2 C[1]; row 0 copies C[0].
    struct Case {
        int c0, c1;
        int row0_10, row0_8, row1_10, row1_8;
    };
    // A weighted sum above 4096 gets 4 added before the shift, any other gets 3, so halves round
    // away from 512. Sum 4100 gives 4104 >> 3 = 513, while 4092 gives 4095 >> 3 = 511; adding 4
    // there would give 512.
    const Case cases[] = {
        {514, 514, 514, 129, 514, 129},  // copied 514 -> 129
        {510, 510, 510, 127, 510, 127},  // copied 510 -> 127
        {512, 520, 512, 128, 514, 129},  // sum 4112 (t = 514) -> 129
        {512, 512, 512, 128, 512, 128},  // sum 4096 stays 512
        {512, 514, 512, 128, 513, 128},  // sum 4100: half rounded up, 8-bit t = 512
        {512, 510, 512, 128, 511, 128},  // sum 4092: half rounded down, 8-bit t = 511
        {0, 4, 4, 1, 4, 1},              // sum 8: 1 -> clamped to 4 / 1
        {1023, 1023, 1019, 254, 1019, 254},
    };
    for (uint32_t flags : {0u, detect_cpu_features()})
        for (const Case& c : cases) {
            TestPicture p(8);
            p.fill(64, 512);
            // The 8-bit copies still hold the flat chroma from fill, so the 8-bit results expected
            // below, such as 129 for 514, have to be computed from the 16-bit chroma.
            for (int i = 0; i < p->geometry.chroma_width; ++i) p.cb(0, i) = p.cr(0, i) = c.c0, p.cb(1, i) = p.cr(1, i) = c.c1;
            const std::vector<int> r10 = first_column_chroma(p, kYuy2_10, 2, flags);
            // The 8-bit check uses the UYVY kind, so both packing orders are exercised; out_cb
            // finds Cb in either.
            const std::vector<int> r8 = first_column_chroma(p, kUyvy_8, 2, flags);
            EXPECT_EQ(r10, (std::vector<int>{c.row0_10, c.row1_10})) << c.c0 << " " << c.c1;
            EXPECT_EQ(r8, (std::vector<int>{c.row0_8, c.row1_8})) << c.c0 << " " << c.c1;
            // Every column has the same chroma; the last pair of the row checks the SIMD tail.
            EXPECT_EQ(p.out_cb(kUyvy_8, 1, p->geometry.chroma_width - 1), c.row1_8);
        }
}

// Chroma of one column where chroma row k holds a distinct value (k * 7 + 3) % 1024, so each
// output row tells which rows and weights made it.
TestPicture ramp_picture(int mode) {
    // Steps of 7 modulo 1024 do not repeat within 1024 rows, so values stay distinct. Row 146 is
    // the first to wrap: 1025 becomes 1.
    TestPicture p(mode);
    p.fill(64, 512);
    for (int k = 0; k < p->geometry.chroma_height; ++k) p.cb(k, 0) = static_cast<uint16_t>((k * 7 + 3) % 1024);
    // The result stays usable even if it is moved: the planes live in vector storage and the
    // instance on the heap, and neither changes address.
    return p;
}

TEST(OutputUpsampling, TopAndBottomRows) {
    // Models one interpolated output sample: weighted sum, rounding away from the mid-level, then
    // the 10-bit clamp.
    auto interp = [](int wa, int a, int wb, int b) {
        const int s = wa * a + wb * b;
        return std::clamp((s + (s > 4096 ? 4 : 3)) >> 3, 4, 1019);
    };
    // Clamped because copied rows are clamped on output: chroma row 0 holds 3 and comes out as 4.
    // Using 4 as an input to row 1 changes nothing, as 47 >> 3 and 41 >> 3 are both 5.
    auto C = [](int k) { return std::clamp((k * 7 + 3) % 1024, 4, 1019); };
    for (uint32_t flags : {0u, detect_cpu_features()}) {
        {   // 1440x1080 progressive: rows 0 and 1079 copy, 1078 interpolates.
            TestPicture p = ramp_picture(3);
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 1080, flags);
            EXPECT_EQ(rows[0], C(0));
            EXPECT_EQ(rows[1], interp(6, C(0), 2, C(1)));
            // With C(538) = 697 and C(539) = 704 this is (1394 + 4224 + 4) >> 3 = 702.
            EXPECT_EQ(rows[1078], interp(2, C(538), 6, C(539)));
            EXPECT_EQ(rows[1079], C(539));
        }
        {   // 1440x1080 interlaced: rows 0, 1, 1078, 1079 copy.
            TestPicture p = ramp_picture(1);
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 1080, flags);
            EXPECT_EQ(rows[0], C(0));
            EXPECT_EQ(rows[1], C(1));
            // The row two above in chroma, 537, belongs to the same field: (5 * 704 + 3 * 690 + 4)
            // >> 3 = 699.
            EXPECT_EQ(rows[1077], interp(5, C(539), 3, C(537)));  // 1077 = 4 * 269 + 1
            EXPECT_EQ(rows[1078], C(538));
            EXPECT_EQ(rows[1079], C(539));
        }
        {   // 960x720: row 719 copies chroma row 359.
            TestPicture p = ramp_picture(8);
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 720, flags);
            // (2 * 461 + 6 * 468 + 3) >> 3 = 466; the sum 3730 is below 4096, so 3 is added.
            EXPECT_EQ(rows[718], interp(2, C(358), 6, C(359)));
            EXPECT_EQ(rows[719], C(359));
        }
    }
}

TEST(OutputUpsampling, EnlargedHeight) {
    // No clamp is needed here: the chroma rows used hold 461, 468 and 697 to 718, well inside
    // 4..1019.
    auto interp = [](int wa, int a, int wb, int b) {
        const int s = wa * a + wb * b;
        return (s + (s > 4096 ? 4 : 3)) >> 3;
    };
    auto C = [](int k) { return (k * 7 + 3) % 1024; };
    for (uint32_t flags : {0u, detect_cpu_features()}) {
        {   // Interlaced 1080 enlarged: 1078 and 1079 interpolate from 538, 540 and 539, 541.
            TestPicture p = ramp_picture(2);
            // Set before the conversion, which reads it. At the normal height these two bottom
            // rows are copies; the greater height makes the writer blend in chroma rows 540 and
            // 541.
            p->geometry.output_height = 1100;
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 1080, flags);
            // (5 * 697 + 3 * 711 + 4) >> 3 = 702, where a copy would give 697.
            EXPECT_EQ(rows[1078], interp(5, C(538), 3, C(540)));
            // (7 * 704 + 718 + 4) >> 3 = 706, where a copy would give 704.
            EXPECT_EQ(rows[1079], interp(7, C(539), 1, C(541)));
            for (int r = 1080; r < 1100; ++r)
                for (size_t b = 0; b < p.stride(kYuy2_10); ++b) ASSERT_EQ(p.row(kYuy2_10, r)[b], kUntouched) << r;
        }
        {   // 720 lines enlarged: row 719 asks for chroma row 360, clamped to 359.
            TestPicture p = ramp_picture(9);
            p->geometry.output_height = 800;
            p->geometry.output_width = 1000;
            const std::vector<int> rows = first_column_chroma(p, kYuy2_10, 720, flags);
            // With both inputs equal to row 359 the blend returns it unchanged: (8 * 468 + 3) >> 3
            // = 468.
            EXPECT_EQ(rows[719], C(359));
            EXPECT_EQ(rows[718], interp(2, C(358), 6, C(359)));
            for (int r = 720; r < 800; ++r)
                for (size_t b = 0; b < p.stride(kYuy2_10); ++b) ASSERT_EQ(p.row(kYuy2_10, r)[b], kUntouched) << r;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Every writer and form

// The 24 bands, and their halves, give the bytes of one whole-picture band, whichever form
// converts them.
TEST(OutputBands, BandsMatchOneWholeBand) {
    // Covers interlaced and progressive 4:2:0 as well as 4:2:2. For 4:2:0, rows at a band's edge
    // may need chroma that lies beside another band's rows, so a writer must not treat a band edge
    // as a picture edge.
    for (int mode : {1, 3, 8, 33, 40}) {
        TestPicture p(mode);
        p.fill_random(static_cast<uint32_t>(mode));
        for (const KindRequest& k : kKinds)
            for (uint32_t flags : {0u, detect_cpu_features()}) {
                const WriteBandFn fn = writer(p, k, flags);
                p.prepare_output(k.kind);
                p.run_whole(fn);
                const std::vector<uint8_t> whole = p.bytes();
                // The buffer is refilled before each run; otherwise rows a band skipped would
                // still show the bytes of the previous run.
                p.prepare_output(k.kind);
                p.run_bands(fn);
                ASSERT_TRUE(p.bytes() == whole) << "mode " << mode << " " << k.name << " flags " << flags;
                p.prepare_output(k.kind);
                p.run_band_tasks(fn);
                ASSERT_TRUE(p.bytes() == whole) << "halves, mode " << mode << " " << k.name << " flags " << flags;
            }
    }
}

// checkasm: each SIMD form against the plain form on random planes, on an odd output
// address with a wider stride, on the stream geometries and on rows with a remainder.
TEST(OutputSimd, BitExactAgainstPlain) {
    struct Geometry {
        int mode;                                     // 0: custom
        int width, height, chroma_height, cabac, progressive;
    };
    // The custom sizes give 50, 49 and 1 pixel pairs per row. The 98x12 picture has full-height
    // chroma and is therefore 4:2:2; the others are upsampled.
    const Geometry geometries[] = {
        {1, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}, {8, 0, 0, 0, 0, 0}, {33, 0, 0, 0, 0, 0}, {40, 0, 0, 0, 0, 0},
        {0, 100, 40, 20, 1, 1}, {0, 100, 40, 20, 1, 0}, {0, 98, 12, 12, 0, 1}, {0, 2, 8, 4, 1, 1},
    };
    const auto levels = simd_levels();
    if (levels.empty()) GTEST_SKIP() << "no SIMD forms on this processor";
    uint32_t seed = 11;
    for (const Geometry& g : geometries) {
        auto p = g.mode ? std::make_unique<TestPicture>(g.mode)
                        : std::make_unique<TestPicture>(g.width, g.height, g.chroma_height, g.cabac, g.progressive);
        // A new seed for each geometry, so no two share their plane contents by construction.
        p->fill_random(seed++);
        (*p)->geometry.output_width += 3;
        for (const KindRequest& k : kKinds) {
            // The reference is made after the output is widened by 3 pixels, so it includes the
            // untouched tail of each row. A SIMD form that overruns the picture's right edge then
            // fails the comparison too.
            p->prepare_output(k.kind);
            p->run_whole(writer(*p, k, 0));
            const std::vector<uint8_t> plain = p->bytes();
            for (const auto& [name, flags] : levels)
                for (size_t offset : {0, 1, 3}) {
                    p->prepare_output(k.kind, offset);
                    // Runs as one band, so a mismatch points at the conversion and not at the band
                    // split.
                    p->run_whole(writer(*p, k, flags));
                    ASSERT_TRUE(p->bytes() == plain) << name << " " << k.name << " width " << (*p)->geometry.luma_width
                                                     << " offset " << offset;
                }
        }
    }
}

// Same frame in every kind: YUY2 and UYVY permute each 4-sample group, v216 is UYVY x 64.
TEST(OutputBands, KindsAgree) {
    for (int mode : {2, 36}) {
        TestPicture p(mode);
        p.fill_random(99);
        std::vector<std::vector<uint8_t>> out;
        for (const KindRequest& k : kKinds) {
            p.prepare_output(k.kind);
            p.run_bands(writer(p, k, detect_cpu_features()));
            // Appended in kKinds order, which makes the enum value the index in the comparisons
            // below.
            out.push_back(p.bytes());
        }
        // Reads word j of a buffer, low byte first.
        auto word = [](const std::vector<uint8_t>& v, size_t j) { return v[2 * j] | (v[2 * j + 1] << 8); };
        for (size_t j = 0; j < out[kYuy2_10].size() / 2; ++j) {
            // Flipping the lowest bit swaps neighbours, so word 4 (Y0 of pair 1) in YUY2 matches
            // word 5 in UYVY.
            const size_t u = j ^ 1;  // Y0 Cb Y1 Cr <-> Cb Y0 Cr Y1
            ASSERT_EQ(word(out[kYuy2_10], j), word(out[kUyvy_10], u)) << mode << " word " << j;
            // The clamp keeps the 10-bit value at 1019 or less, so the product is at most 65216
            // and no bits are lost.
            ASSERT_EQ(word(out[kV216], j), word(out[kUyvy_10], j) * 64) << mode << " word " << j;
        }
        for (size_t j = 0; j < out[kYuy2_8].size(); ++j) ASSERT_EQ(out[kYuy2_8][j], out[kUyvy_8][j ^ 1]) << mode;
    }
}

// ---------------------------------------------------------------------------------------
// The corpus reference planes through every writer give the manifest's outputs.

TEST(OutputCorpus, ReferencePlanesGiveManifestOutputs) {
    SKIP_WITHOUT_CORPUS();
    for (int mode : kAllModes) {
        TestPicture p(mode);
        const std::vector<uint16_t> ref = corpus::reference_planes(mode);
        ASSERT_EQ(ref.size(), p.block16.size()) << "mode " << mode;
        // Copies into the existing storage, whose plane pointers are already set; the size check
        // above guarantees the fit. It works because the reference uses the same plane order as
        // block16.
        std::copy(ref.begin(), ref.end(), p.block16.begin());
        p.make_8bit_planes();
        char file[32];
        // Two-digit mode number, so mode 3 gives m03_testsrc2.bin.
        std::snprintf(file, sizeof file, "m%02d_testsrc2.bin", mode);
        for (const KindRequest& k : kKinds)
            for (uint32_t flags : {0u, detect_cpu_features()}) {
                p.prepare_output(k.kind);
                p.run_bands(writer(p, k, flags));
                // Hashes the complete buffer, including any byte a writer left at the fill value,
                // so a missed row changes the checksum.
                EXPECT_EQ(md5_hex(p.output.data(), p.output.size()), corpus::manifest_md5(file, 0, k.name))
                    << file << " " << k.name << " flags " << flags;
            }
    }
}

// Manual timing of every form: --gtest_also_run_disabled_tests --gtest_filter='*Timing*'.
TEST(OutputSimd, DISABLED_Timing) {
    std::vector<std::pair<const char*, uint32_t>> all{{"c", 0u}};
    for (const auto& level : simd_levels()) all.push_back(level);
    for (int mode : {1, 3, 35}) {
        TestPicture p(mode);
        p.fill_random(5);
        for (const KindRequest& k : kKinds) {
            // Offset 1 times the writers on an unaligned address. The buffer is prepared once,
            // outside the timed section, and overwritten by each run.
            p.prepare_output(k.kind, 1);
            for (const auto& [name, flags] : all) {
                // Skips a level that needs a flag this processor does not report, since running it
                // could fault.
                if (flags & ~detect_cpu_features()) continue;
                const WriteBandFn fn = writer(p, k, flags);
                double best = 1e9;  // best of 40 frames: the machine may be shared
                for (int i = 0; i < 40; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    p.run_bands(fn);
                    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                }
                std::printf("mode %2d %-8s %-5s %7.3f ms/frame\n", mode, k.name, name, best);
            }
        }
    }
}

}  // namespace
