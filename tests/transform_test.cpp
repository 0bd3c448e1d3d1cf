// Residual kernels: plain forms against a direct transcription of clauses 8.5.12.2 and
// 8.5.13.2, and every SIMD form bit-exact against the plain form on padded buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "common/cpu_features.h"
#include "recon/inverse_transform.h"
#include "simd_forms.h"

namespace {

// Straightforward 8x8 inverse transform in 64-bit arithmetic on c[y][x] (valid input range).
void reference_idct8(const int32_t* coeffs, int64_t r[8][8]) {
    // The even inputs build b0, b2, b4 and b6, the odd ones b1, b3, b5 and b7, and out[k] and
    // out[7 - k] differ only in the sign of the odd term. Halvings and quarterings round towards
    // minus infinity, so shifting before negating matters: -(-3 >> 1) is 2, while 3 >> 1 is 1.
    auto transform = [](const int64_t d[8], int64_t out[8]) {
        const int64_t a0 = d[0] + d[4], a4 = d[0] - d[4];
        const int64_t a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
        const int64_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
        const int64_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
        const int64_t a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
        const int64_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
        const int64_t a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
        const int64_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
        const int64_t b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
        const int64_t o[8] = {b0 + b7, b2 + b5, b4 + b3, b6 + b1, b6 - b1, b4 - b3, b2 - b5, b0 - b7};
        std::memcpy(out, o, sizeof o);
    };
    int64_t g[8][8];
    // Rows go first and columns second. The shifts inside the transform drop low bits, so swapping
    // the passes can change the result.
    for (int i = 0; i < 8; ++i) {
        int64_t d[8];
        // The vertical frequency varies fastest in storage: coeffs[17] = coeffs[8 * 2 + 1] is
        // horizontal frequency 2 of row 1.
        for (int j = 0; j < 8; ++j) d[j] = coeffs[8 * j + i];  // row i: horizontal frequencies j
        transform(d, g[i]);
    }
    for (int j = 0; j < 8; ++j) {
        int64_t col[8], m[8];
        for (int i = 0; i < 8; ++i) col[i] = g[i][j];
        transform(col, m);
        // Rounding happens once, after both passes. A lone DC of 64 leaves 64 in every m, and (64
        // + 32) >> 6 gives a residual of 1 everywhere.
        for (int i = 0; i < 8; ++i) r[i][j] = (m[i] + 32) >> 6;
    }
}

// Same storage order, pass order and final rounding as the 8x8 reference, with the coefficient at
// 4 * x + y.
void reference_idct4(const int32_t* coeffs, int64_t r[4][4]) {
    auto transform = [](const int64_t d[4], int64_t out[4]) {
        const int64_t e0 = d[0] + d[2], e1 = d[0] - d[2], e2 = (d[1] >> 1) - d[3], e3 = d[1] + (d[3] >> 1);
        out[0] = e0 + e3;
        out[1] = e1 + e2;
        out[2] = e1 - e2;
        out[3] = e0 - e3;
    };
    int64_t f[4][4];
    for (int i = 0; i < 4; ++i) {
        const int64_t d[4] = {coeffs[i], coeffs[4 + i], coeffs[8 + i], coeffs[12 + i]};
        transform(d, f[i]);
    }
    for (int j = 0; j < 4; ++j) {
        const int64_t col[4] = {f[0][j], f[1][j], f[2][j], f[3][j]};
        int64_t h[4];
        transform(col, h);
        for (int i = 0; i < 4; ++i) r[i][j] = (h[i] + 32) >> 6;
    }
}

// Gives the 10-bit sample a kernel must store, in three steps whose order matters: saturate the
// residual to 16 bits, add the prediction with 16-bit wraparound, then clip to 0..1023.
int expected_sample(int pred, int64_t r) {
    const int64_t s = r < -32768 ? -32768 : (r > 32767 ? 32767 : r);
    // The detour through uint16_t reduces the sum modulo 65536: 1000 + 32000 = 33000 becomes
    // -32536, which clips to 0 rather than 1023.
    const int u = static_cast<int16_t>(static_cast<uint16_t>(pred + s));
    return u < 0 ? 0 : (u > 1023 ? 1023 : u);
}

// Output buffers with a border around an n x n block at stride kStride, for border checks.
constexpr int kStride = 32, kRows = 12, kBorder = 2;
// Lies above 1023, so no clipped sample can be mistaken for an untouched element.
constexpr uint16_t kGuard16 = 0xbeef;
constexpr uint8_t kGuard8 = 0xa5;

// Both planes share one geometry: the block starts at row 2, column 2 (element 66), and an 8x8
// block leaves two guard rows below it. Filling every element up front also lets two outputs be
// compared whole, since places that no kernel writes are equal.
struct Output {
    uint16_t d16[kRows * kStride];
    uint8_t d8[kRows * kStride];
    Output() {
        for (auto& v : d16) v = kGuard16;
        std::memset(d8, kGuard8, sizeof d8);
    }
    uint16_t* block16() { return d16 + kBorder * kStride + kBorder; }
    uint8_t* block8(int y) { return d8 + (kBorder + y) * kStride + kBorder; }
};

// Checks that a kernel wrote nothing outside its n x n block. A failing ASSERT returns from this
// helper only, so the calling test records the failure and carries on.
void expect_borders(const Output& o, int n, bool with8) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kStride; ++c) {
            const bool inside = r >= kBorder && r < kBorder + n && c >= kBorder && c < kBorder + n;
            if (inside) continue;
            ASSERT_EQ(o.d16[r * kStride + c], kGuard16) << r << "," << c;
            ASSERT_EQ(o.d8[r * kStride + c], kGuard8) << r << "," << c;
        }
    // With 8-bit output off, the block's own area in d8 must still hold the guard as well.
    if (!with8)
        for (int r = kBorder; r < kBorder + n; ++r)
            for (int c = kBorder; c < kBorder + n; ++c) ASSERT_EQ(o.d8[r * kStride + c], kGuard8);
}

// The row pointers aim into this object's own pred, so pass it by reference: a copy would still
// point at the original's samples.
struct Block8 {
    alignas(16) int32_t coeffs[64];
    alignas(16) int16_t pred[8][16];  // rows read at odd offsets to exercise unaligned loads
    const int16_t* rows[8];
};

// Random block; `range` bounds the coefficients (full 32-bit range when 0).
void random_block8(std::mt19937& rng, int32_t range, Block8* b) {
    for (auto& c : b->coeffs) {
        c = static_cast<int32_t>(rng());
        // Gives -range..range inclusive: a range of 4096 draws from 8193 values. The range must
        // stay below 2^30, or 2 * range + 1 overflows.
        if (range) c = static_cast<int32_t>(rng() % (2 * range + 1)) - range;
        // About a quarter of the coefficients become zero, which mixes sparse positions into the
        // dense noise.
        if (rng() % 4 == 0) c = 0;
    }
    for (int y = 0; y < 8; ++y) {
        for (auto& p : b->pred[y]) p = static_cast<int16_t>(rng() & 1023);
        // Odd rows start one sample in, so eight samples end at index 8, well within the 16
        // stored.
        b->rows[y] = b->pred[y] + (y & 1);
    }
}

// Runs one kernel into `o`. A null entry in dst8 switches that 8-bit row off, so only the first
// rows8 rows get 8-bit output, and none do when with8 is false.
void run8(Add8x8Fn fn, const Block8& b, Output* o, bool with8, int rows8 = 8) {
    uint8_t* dst8[8] = {};
    if (with8)
        for (int y = 0; y < rows8; ++y) dst8[y] = o->block8(y);
    fn(b.coeffs, b.rows, o->block16(), kStride, dst8);
}

TEST(Transform, Idct8x8PlainMatchesClause) {
    // The fixed seed repeats the same blocks on each run, so the iteration number in a failure
    // message is enough to find the block again.
    std::mt19937 rng(81);
    for (int iter = 0; iter < 2000; ++iter) {
        Block8 b;
        // Levels of conforming streams stay far below 2^20 after scaling.
        random_block8(rng, iter % 2 ? 1 << 16 : 1 << 20, &b);
        int64_t r[8][8];
        reference_idct8(b.coeffs, r);
        Output o;
        run8(add_idct8x8_c, b, &o, true);
        expect_borders(o, 8, true);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The prediction must be read through rows, not pred, because odd rows are shifted
                // by one sample.
                const int u = expected_sample(b.rows[y][x], r[y][x]);
                ASSERT_EQ(o.block16()[y * kStride + x], u) << iter << " " << y << "," << x;
                ASSERT_EQ(o.block8(y)[x], luma_to_8bit(u));
            }
    }
}

TEST(Transform, Idct4x4PlainMatchesClause) {
    std::mt19937 rng(44);
    for (int iter = 0; iter < 2000; ++iter) {
        alignas(16) int32_t coeffs[16];
        // Spans -2^20 to 2^20 - 1. The references are only used up to this magnitude; full 32-bit
        // values appear only where two kernels are compared with each other.
        for (auto& c : coeffs) c = static_cast<int32_t>(rng() % (1 << 21)) - (1 << 20);
        uint16_t pred[4][4];
        const uint16_t* rows[4];
        for (int y = 0; y < 4; ++y) {
            for (auto& p : pred[y]) p = rng() & 1023;
            rows[y] = pred[y];
        }
        int64_t r[4][4];
        reference_idct4(coeffs, r);
        Output o;
        uint8_t* dst8[4] = {o.block8(0), o.block8(1), o.block8(2), o.block8(3)};
        add_idct4x4_c(coeffs, rows, o.block16(), kStride, dst8);
        expect_borders(o, 4, true);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int u = expected_sample(pred[y][x], r[y][x]);
                ASSERT_EQ(o.block16()[y * kStride + x], u);
                ASSERT_EQ(o.block8(y)[x], chroma_to_8bit(u));
            }
    }
}

TEST(Transform, ConversionsTo8Bit) {
    // The two conversions differ on halves. Luma rounds them up, so 510 / 4 = 127.5 gives 128;
    // chroma rounds them away from 512, so 510 gives 127 and 514 gives 129. Near the top, 1022 / 4
    // = 255.5 is held at 255.
    const struct {
        int u, luma, chroma;
    } cases[] = {{0, 0, 0},       {1, 0, 0},       {2, 1, 0},       {3, 1, 1},       {510, 128, 127},
                 {511, 128, 128}, {512, 128, 128}, {513, 128, 128}, {514, 129, 129}, {1022, 255, 255},
                 {1023, 255, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(luma_to_8bit(c.u), c.luma) << c.u;
        EXPECT_EQ(chroma_to_8bit(c.u), c.chroma) << c.u;
    }
    // The kernels convert the same way: a zero residual reproduces the prediction.
    std::vector<Add8x8Fn> luma_kernels{add_idct8x8_c};
    for (const auto& f : simd_forms::idct8x8()) luma_kernels.push_back(f.fn);
    std::vector<Add4x4Fn> chroma_kernels{add_idct4x4_c};
    for (const auto& f : simd_forms::idct4x4()) chroma_kernels.push_back(f.fn);
    Block8 b{};
    for (int y = 0; y < 8; ++y) {
        // The visible 8x8 samples run through indices 0..63 modulo 11, so every listed case
        // reaches each luma kernel; the sixteen 4x4 samples below do the same for chroma.
        for (int x = 0; x < 16; ++x) b.pred[y][x] = static_cast<int16_t>(cases[(8 * y + x) % 11].u);
        b.rows[y] = b.pred[y];
    }
    for (Add8x8Fn fn : luma_kernels) {
        Output o;
        run8(fn, b, &o, true);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(o.block16()[y * kStride + x], b.pred[y][x]);
                ASSERT_EQ(o.block8(y)[x], luma_to_8bit(b.pred[y][x]));
            }
    }
    alignas(16) int32_t zero[16] = {};
    uint16_t pred[4][4];
    const uint16_t* rows[4];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) pred[y][x] = static_cast<uint16_t>(cases[(4 * y + x) % 11].u);
        rows[y] = pred[y];
    }
    for (Add4x4Fn fn : chroma_kernels) {
        Output o;
        uint8_t* dst8[4] = {o.block8(0), o.block8(1), o.block8(2), o.block8(3)};
        fn(zero, rows, o.block16(), kStride, dst8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(o.block8(y)[x], chroma_to_8bit(pred[y][x])) << pred[y][x];
    }
}

// A residual of +32000 on a prediction of 1000 wraps to a negative 16-bit sum: stored as 0.
TEST(Transform, LargeResidualWrapsBeforeClipping) {
    std::vector<Add8x8Fn> kernels{add_idct8x8_c};
    for (const auto& f : simd_forms::idct8x8()) kernels.push_back(f.fn);
    Block8 b{};
    b.coeffs[0] = 32000 * 64;  // DC only: every h = c[0][0], r = 32000
    for (int y = 0; y < 8; ++y) {
        // The sum of 33000 tells a wrapping addition from a saturating one: the latter would stop
        // at 32767 and clip to 1023 instead of 0.
        for (auto& p : b.pred[y]) p = 1000;
        b.rows[y] = b.pred[y];
    }
    for (Add8x8Fn fn : kernels) {
        Output o;
        run8(fn, b, &o, true);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(o.block16()[y * kStride + x], 0);
                ASSERT_EQ(o.block8(y)[x], 0);
            }
    }
    alignas(16) int32_t c4[16] = {32000 * 64};
    const uint16_t p4[4] = {1000, 1000, 1000, 1000};
    // All four rows can share one array because the kernel receives them as const.
    const uint16_t* rows4[4] = {p4, p4, p4, p4};
    std::vector<Add4x4Fn> kernels4{add_idct4x4_c};
    for (const auto& f : simd_forms::idct4x4()) kernels4.push_back(f.fn);
    for (Add4x4Fn fn : kernels4) {
        Output o;
        uint8_t* dst8[4] = {};
        fn(c4, rows4, o.block16(), kStride, dst8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(o.block16()[y * kStride + x], 0);
    }
}

// checkasm: each SIMD form against the plain form, damaged-stream magnitudes included, with
// some 8-bit rows switched off.
TEST(Transform, SimdFormsMatchPlain8x8) {
    // The generator is seeded once for all forms, so each form continues the sequence and sees
    // different blocks. The 4x4 test reseeds per form instead.
    std::mt19937 rng(8);
    for (const auto& form : simd_forms::idct8x8()) {
        for (int iter = 0; iter < 3000; ++iter) {
            Block8 b;
            // Cycles through full 32-bit values, up to 2^12 and up to 2^22.
            random_block8(rng, iter % 3 == 0 ? 0 : (iter % 3 == 1 ? 1 << 12 : 1 << 22), &b);
            // Runs from 0 (no 8-bit output) to 8 (every row), so the switch-off point falls at
            // each possible row.
            const int rows8 = iter % 9;
            Output ref, got;
            run8(add_idct8x8_c, b, &ref, true, rows8);
            run8(form.fn, b, &got, true, rows8);
            // The whole buffer is compared, guards included, so a stray write by just one of the
            // two kernels shows up here too.
            ASSERT_EQ(std::memcmp(ref.d16, got.d16, sizeof ref.d16), 0) << form.name << " " << iter;
            ASSERT_EQ(std::memcmp(ref.d8, got.d8, sizeof ref.d8), 0) << form.name << " " << iter;
            // Checking one output is enough, because the comparisons above have shown both to be
            // identical.
            expect_borders(got, 8, true);
        }
    }
}

TEST(Transform, SimdFormsMatchPlain4x4) {
    for (const auto& form : simd_forms::idct4x4()) {
        std::mt19937 rng(4);
        for (int iter = 0; iter < 5000; ++iter) {
            alignas(16) int32_t coeffs[16];
            for (auto& c : coeffs) {
                c = static_cast<int32_t>(rng());
                if (iter % 2) c = static_cast<int32_t>(rng() % (1 << 17)) - (1 << 16);
                if (rng() % 3 == 0) c = 0;
            }
            // Blocks with only a DC coefficient, or none, take their own path in the SIMD forms.
            if (iter % 4 == 0) std::memset(coeffs + 1, 0, 15 * sizeof(int32_t));
            // Holds when iter % 16 is 8. The line above has already cleared the other 15
            // coefficients, so the block is entirely zero.
            if (iter % 8 == 0 && iter % 16 != 0) coeffs[0] = 0;
            // These are DC-only blocks too, as iter is a multiple of 4. Even the smallest value,
            // INT32_MAX - 31, passes INT32_MAX once 32 is added.
            if (iter % 32 == 4) coeffs[0] = INT32_MAX - static_cast<int32_t>(rng() % 32);  // + 32 wraps
            // The fifth sample leaves room for odd rows to start one sample in.
            uint16_t pred[4][5];
            const uint16_t* rows[4];
            for (int y = 0; y < 4; ++y) {
                for (auto& p : pred[y]) p = rng() & 1023;
                rows[y] = pred[y] + (y & 1);
            }
            Output ref, got;
            uint8_t* ref8[4] = {};
            uint8_t* got8[4] = {};
            // The low four bits of iter choose the 8-bit rows, covering all 16 combinations: iter
            // 5 turns on rows 0 and 2. Both kernels must get the same choice, or the d8 comparison
            // would fail.
            for (int y = 0; y < 4; ++y)
                if ((iter >> y) & 1) {
                    ref8[y] = ref.block8(y);
                    got8[y] = got.block8(y);
                }
            add_idct4x4_c(coeffs, rows, ref.block16(), kStride, ref8);
            form.fn(coeffs, rows, got.block16(), kStride, got8);
            ASSERT_EQ(std::memcmp(ref.d16, got.d16, sizeof ref.d16), 0) << form.name << " " << iter;
            ASSERT_EQ(std::memcmp(ref.d8, got.d8, sizeof ref.d8), 0) << form.name << " " << iter;
        }
    }
}

}  // namespace
