// tavlin_checkasm: every SIMD kernel bit-exact against its plain C++ form.
//
//   tavlin_checkasm [--isa NAME] [--bench] [--seed N] [--iterations N] [--filter TEXT] [--list]
//
// The kernel tables are filled as open fills them (init_recon_kernels, init_band_writers)
// for each instruction set in ascending order, with the processor's flags masked down to
// that set; every table entry that differs from the entry of the set below is checked
// against the entry of the plain table, so that a kernel added to a table is covered without
// a change here. The residual kernels are also checked by name (they sit below the store
// variants of the table, and add_idct4x4_sse2 in no table at all), and so are the payload
// extraction and the start-code scan's search for zero pairs, which are chosen outside the
// tables.
//
// Inputs are random and extreme (all 10-bit values 0..1023, flat 0 and 1023 areas, maximal
// gradients, damaged-stream coefficient magnitudes), in buffers whose every byte the kernel
// must not write holds a guard value: the SIMD result must equal the plain result on the
// whole buffer, and the plain result must change exactly the block or rows it is given.
// --isa caps the instruction set (e.g. sse2 tests the tables as an SSE2-only processor gets
// them); --bench prints the time per call of the plain and the SIMD form (band writers: one
// 1920x1080 picture per call).
// Exit status: 0 all checks passed, 1 a check failed, 2 usage error.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/lifecycle.h"
#include "common/cpu_features.h"
#include "frame/bitstream.h"
#include "frame/image.h"
#include "frame/slice_scan.h"
#include "mb/worker_context.h"
#include "output/output.h"
#include "output/output_kernels.h"
#include "recon/chroma_intra.h"
#include "recon/intra8x8_pred.h"
#include "recon/inverse_transform.h"
#include "recon/kernel_table.h"
#include "tables/stream_modes.h"

namespace {

// Every slot of the tables is listed below; a new slot must be added to the checks.
static_assert(sizeof(ReconKernels) == kLumaOutputCount * sizeof(LumaStoreFn) +
                                          kChromaOutputCount * sizeof(ChromaBlockStore) +
                                          kPcmOutputCount * sizeof(PcmStoreFn) + 2 * sizeof(ChromaPlaneFn) +
                                          sizeof(Intra8x8PredictFn),
              "a reconstruction kernel slot is not checked by tavlin_checkasm");
static_assert(sizeof(BandWriterTable) == (3 * kOutputKindCount + 2) * sizeof(WriteBandFn),
              "a band writer slot is not checked by tavlin_checkasm");

// Instruction sets in ascending order, each with the flags of itself and every set below.
struct Isa {
    const char* name;
    uint32_t flags;
};
// The sets of the build's architecture (none in a build of plain forms).
constexpr Isa kIsas[] = {
#if defined(TAVLIN_SIMD_X86)
    {"sse2", CPU_SSE2},
    {"sse3", CPU_SSE2 | CPU_SSE3},
    {"ssse3", CPU_SSE2 | CPU_SSE3 | CPU_SSSE3},
    {"sse41", CPU_SSE2 | CPU_SSE3 | CPU_SSSE3 | CPU_SSE41},
    {"avx2", CPU_SSE2 | CPU_SSE3 | CPU_SSSE3 | CPU_SSE41 | CPU_AVX2},
#elif defined(TAVLIN_SIMD_NEON)
    {"neon", CPU_NEON},
#endif
    {nullptr, 0},  // end
};

struct Settings {
    uint32_t flags = 0;  // the processor's, masked by --isa
    bool bench = false;
    bool list = false;
    uint32_t seed = 0;
    int iterations = 1;  // multiplier of the random cases
    std::string filter;
};
Settings g;
int g_checked = 0, g_failed = 0;

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of `call`: the best of several batches (the machine may be shared).
template <class F>
double time_call(F&& call) {
    int n = 1;
    for (;;) {  // a batch of about a millisecond
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < n; ++i) call();
        if (std::chrono::duration<double>(Clock::now() - t0).count() > 1e-3 || n >= (1 << 24)) break;
        n *= 2;
    }
    double best = 1e30;
    for (int batch = 0; batch < 15; ++batch) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < n; ++i) call();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n);
    }
    return best;
}

bool selected(const std::string& name) { return g.filter.empty() || name.find(g.filter) != std::string::npos; }

// One line per kernel and instruction set; the timing with --bench.
template <class Plain, class Simd>
void report(const std::string& name, const char* isa, const std::string& failure, Plain&& plain, Simd&& simd) {
    ++g_checked;
    if (!failure.empty()) ++g_failed;
    std::printf("  %-44s %-6s %s", name.c_str(), isa, failure.empty() ? "ok" : "FAILED");
    if (!failure.empty()) std::printf(": %s", failure.c_str());
    if (g.bench && failure.empty()) {
        const double p = time_call(plain), s = time_call(simd);
        // Band writers convert a whole picture per call: microseconds.
        const bool us = p > 1e5;
        const char* unit = us ? "us" : "ns";
        const double scale = us ? 1e-3 : 1.0;
        std::printf("   c %9.1f %s  %-5s %9.1f %s  x%.2f", p * scale, unit, isa, s * scale, unit, p / s);
    }
    std::printf("\n");
    std::fflush(stdout);
}

std::string where(const char* what, size_t index) { return std::string(what) + " differs at " + std::to_string(index); }

template <class T>
size_t first_difference(const T* a, const T* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// 10-bit samples: a third at the ends of the range or around the mid-level, the rest uniform.
uint16_t sample10(std::mt19937& rng) {
    static constexpr uint16_t kEdges[] = {0, 1, 2, 3, 4, 5, 510, 511, 512, 513, 514, 1018, 1019, 1020, 1021, 1022, 1023};
    const uint32_t x = rng();
    return x % 3 == 0 ? kEdges[(x >> 8) % std::size(kEdges)] : static_cast<uint16_t>((x >> 8) & 1023);
}

// Sample patterns: 0 random, 1 every value 0..1023 in turn from `phase`, 2 all 0, 3 all 1023,
// 4 alternating 0 and 1023.
constexpr int kPatterns = 5;
uint16_t pattern_sample(int pattern, std::mt19937& rng, size_t i, uint32_t phase) {
    switch (pattern) {
        case 1: return static_cast<uint16_t>((i + phase) & 1023);
        case 2: return 0;
        case 3: return 1023;
        case 4: return (i + phase) & 1 ? 1023 : 0;
        default: return sample10(rng);
    }
}

// Coefficients: 0 full 32-bit range, 1 small, 2 conforming magnitudes, 3 DC only, 4 none,
// 5 DC near INT32_MAX (the rounding wraps), 6 every coefficient at +-2^20.
constexpr int kCoeffKinds = 7;
void fill_coeffs(std::mt19937& rng, int kind, int32_t* c, int n) {
    for (int i = 0; i < n; ++i) {
        switch (kind) {
            case 0: c[i] = static_cast<int32_t>(rng()); break;
            case 1: c[i] = static_cast<int32_t>(rng() % 8193) - 4096; break;
            case 6: c[i] = rng() & 1 ? (1 << 20) : -(1 << 20); break;
            default: c[i] = static_cast<int32_t>(rng() % (1 << 21)) - (1 << 20); break;
        }
        if (kind <= 2 && rng() % 4 == 0) c[i] = 0;
    }
    if (kind == 3 || kind == 4 || kind == 5) std::fill(c + 1, c + n, 0);
    if (kind == 4) c[0] = 0;
    if (kind == 5) c[0] = INT32_MAX - static_cast<int32_t>(rng() % 32);
}

// ---------------------------------------------------------------------------------------
// Residual kernels by name: n x n block at stride kStride inside guarded 16-bit and 8-bit
// buffers; the prediction rows start at odd offsets (unaligned loads).

constexpr int kStride = 40, kRows = 20, kBorder = 4;
constexpr uint16_t kGuard16 = 0xbeef;  // never a 10-bit sample
constexpr uint8_t kGuard8 = 0xa5;

struct BlockOutput {
    uint16_t d16[kRows * kStride];
    uint8_t d8[kRows * kStride];
    void reset() {
        std::fill(std::begin(d16), std::end(d16), kGuard16);
        std::memset(d8, kGuard8, sizeof d8);
    }
    uint16_t* block16() { return d16 + kBorder * kStride + kBorder; }
    uint8_t* block8(int y) { return d8 + (kBorder + y) * kStride + kBorder; }
};

// Samples the plain form wrote must be exactly the n x n block (16-bit plane); bytes outside
// it must keep the guard (8-bit plane).
std::string check_block_area(const BlockOutput& o, int n) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kStride; ++c) {
            const bool inside = r >= kBorder && r < kBorder + n && c >= kBorder && c < kBorder + n;
            if (inside != (o.d16[r * kStride + c] != kGuard16)) return "plain form wrote row " + std::to_string(r) + " col " + std::to_string(c);
            if (!inside && o.d8[r * kStride + c] != kGuard8) return "plain form wrote 8-bit row " + std::to_string(r) + " col " + std::to_string(c);
        }
    return {};
}

struct Idct8Case {
    alignas(16) int32_t coeffs[64];
    int16_t pred[8][12];
    const int16_t* rows[8];
    unsigned rows8;  // bit y: row y gets an 8-bit copy
    bool null_rows8;  // no copies asked for by a null row array (rows8 is 0)
};

void make_idct8_case(std::mt19937& rng, int iter, Idct8Case& c) {
    fill_coeffs(rng, iter % kCoeffKinds, c.coeffs, 64);
    const int pattern = (iter / kCoeffKinds) % kPatterns;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x) c.pred[y][x] = static_cast<int16_t>(pattern_sample(pattern, rng, 8 * y + x, iter * 64));
        c.rows[y] = c.pred[y] + 1 + (y & 1);
    }
    c.rows8 = iter % 3 == 0 ? 0xff : (iter % 3 == 1 ? 0 : rng() & 0xff);
    c.null_rows8 = iter % 6 == 1;
}

void run_idct8(Add8x8Fn fn, const Idct8Case& c, BlockOutput& o) {
    uint8_t* dst8[8];
    for (int y = 0; y < 8; ++y) dst8[y] = (c.rows8 >> y) & 1 ? o.block8(y) : nullptr;
    fn(c.coeffs, c.rows, o.block16(), kStride, c.null_rows8 ? nullptr : dst8);
}

// A residual kernel (n x n transform added to a prediction) against its plain form on `cases`
// random cases, then timed on one case with every 8-bit row present (`all_rows8`).
template <class Case, class Fn, class Make, class Run>
void check_residual(const std::string& name, const char* isa, uint32_t seed, int cases, int n, unsigned all_rows8,
                    Fn plain, Fn simd, Make make_case, Run run) {
    if (!selected(name)) return;
    std::mt19937 rng(g.seed ^ seed);
    std::string failure;
    for (int iter = 0; iter < cases && failure.empty(); ++iter) {
        Case c;
        make_case(rng, iter, c);
        BlockOutput ref, got;
        ref.reset();
        got.reset();
        run(plain, c, ref);
        run(simd, c, got);
        failure = check_block_area(ref, n);
        if (failure.empty() && std::memcmp(ref.d16, got.d16, sizeof ref.d16))
            failure = where("16-bit output", first_difference(ref.d16, got.d16, std::size(ref.d16)));
        if (failure.empty() && std::memcmp(ref.d8, got.d8, sizeof ref.d8))
            failure = where("8-bit output", first_difference(ref.d8, got.d8, std::size(ref.d8)));
        if (!failure.empty()) failure += " (case " + std::to_string(iter) + ")";
    }
    Case c;
    make_case(rng, 2, c);
    c.rows8 = all_rows8;
    BlockOutput o;
    o.reset();
    report(name, isa, failure, [&] { run(plain, c, o); }, [&] { run(simd, c, o); });
}

void check_idct8(const char* isa, Add8x8Fn simd) {
    check_residual<Idct8Case>("add_idct8x8", isa, 0x8008, 4000 * g.iterations, 8, 0xff, Add8x8Fn{add_idct8x8_c}, simd,
                              make_idct8_case, run_idct8);
}

struct Idct4Case {
    alignas(16) int32_t coeffs[16];
    uint16_t pred[4][8];
    const uint16_t* rows[4];
    unsigned rows8;
};

void make_idct4_case(std::mt19937& rng, int iter, Idct4Case& c) {
    fill_coeffs(rng, iter % kCoeffKinds, c.coeffs, 16);
    const int pattern = (iter / kCoeffKinds) % kPatterns;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) c.pred[y][x] = pattern_sample(pattern, rng, 4 * y + x, iter * 16);
        c.rows[y] = c.pred[y] + (y & 1) + (iter & 2);
    }
    c.rows8 = iter % 3 == 0 ? 0xf : (iter % 3 == 1 ? 0 : rng() & 0xf);
}

void run_idct4(Add4x4Fn fn, const Idct4Case& c, BlockOutput& o) {
    uint8_t* dst8[4];
    for (int y = 0; y < 4; ++y) dst8[y] = (c.rows8 >> y) & 1 ? o.block8(y) : nullptr;
    fn(c.coeffs, c.rows, o.block16(), kStride, dst8);
}

void check_idct4(const char* isa, Add4x4Fn simd) {
    check_residual<Idct4Case>("add_idct4x4", isa, 0x4004, 6000 * g.iterations, 4, 0xf, Add4x4Fn{add_idct4x4_c}, simd,
                              make_idct4_case, run_idct4);
}

// ---------------------------------------------------------------------------------------
// Chroma plane prediction: a, b, c as clause 8.3.4.4 derives them from the edge samples
// (random and extreme edges), and arbitrary values within the range those can reach.

struct PlaneParams {
    int a, b, c;
};

PlaneParams plane_params(const int top[9], const int* left, int height) {
    // top[0] is p[-1, -1], top[1 + x] is p[x, -1]; left[y] is p[-1, y].
    auto P = [&](int x, int y) { return y < 0 ? top[1 + x] : left[y]; };
    const int yCF = height == 16 ? 4 : 0;
    int H = 0, V = 0;
    for (int k = 0; k <= 3; ++k) H += (k + 1) * (P(4 + k, -1) - P(2 - k, -1));
    for (int k = 0; k <= 3 + yCF; ++k) V += (k + 1) * (P(-1, 4 + yCF + k) - P(-1, 2 + yCF - k));
    return {16 * (P(-1, height - 1) + P(7, -1)), (34 * H + 32) >> 6, ((height == 16 ? 5 : 34) * V + 32) >> 6};
}

PlaneParams random_plane_params(std::mt19937& rng, int iter, int height) {
    int top[9], left[16];
    const int pattern = iter % 8;
    for (int i = 0; i < 9 + height; ++i) {
        int v;
        switch (pattern) {
            case 0: v = 0; break;
            case 1: v = 1023; break;
            case 2: v = i < 5 ? 0 : 1023; break;            // steepest rise along the top
            case 3: v = i < 5 ? 1023 : 0; break;            // and fall
            case 4: v = i < 9 ? 0 : (i < 9 + height / 2 ? 0 : 1023); break;  // steepest along the left
            case 5: v = i < 9 ? 1023 : (i < 9 + height / 2 ? 1023 : 0); break;
            case 6: v = static_cast<int>((iter * 37 + i * 101) & 1023); break;
            default: v = sample10(rng); break;
        }
        (i < 9 ? top[i] : left[i - 9]) = v;
    }
    if (iter % 16 == 15) {  // anything within reach of 10-bit edges
        const int bmax = (34 * 10 * 1023 + 32) >> 6;
        const int cmax = height == 16 ? (5 * 36 * 1023 + 32) >> 6 : bmax;
        return {static_cast<int>(rng() % 32737), static_cast<int>(rng() % (2 * bmax + 1)) - bmax,
                static_cast<int>(rng() % (2 * cmax + 1)) - cmax};
    }
    return plane_params(top, left, height);
}

void check_chroma_plane(const std::string& name, const char* isa, ChromaPlaneFn plain, ChromaPlaneFn simd, int height) {
    if (!selected(name)) return;
    std::mt19937 rng(g.seed ^ static_cast<uint32_t>(height));
    constexpr int kPad = 16;
    const size_t n = static_cast<size_t>(8 * height);
    std::vector<uint16_t> ref(n + 2 * kPad), got(n + 2 * kPad);
    std::string failure;
    const int cases = 20000 * g.iterations;
    for (int iter = 0; iter < cases && failure.empty(); ++iter) {
        const PlaneParams p = random_plane_params(rng, iter, height);
        std::fill(ref.begin(), ref.end(), kGuard16);
        std::fill(got.begin(), got.end(), kGuard16);
        plain(p.a, p.b, p.c, ref.data() + kPad);
        simd(p.a, p.b, p.c, got.data() + kPad);
        for (size_t i = 0; i < ref.size() && failure.empty(); ++i) {
            const bool inside = i >= kPad && i < kPad + n;
            if (inside ? ref[i] > 1023 : ref[i] != kGuard16) failure = "plain form wrote outside its rows";
        }
        if (failure.empty() && ref != got) failure = where("output", first_difference(ref.data(), got.data(), ref.size()));
        if (!failure.empty())
            failure += " (a " + std::to_string(p.a) + " b " + std::to_string(p.b) + " c " + std::to_string(p.c) + ")";
    }
    const PlaneParams p = random_plane_params(rng, 7, height);
    report(name, isa, failure, [&] { plain(p.a, p.b, p.c, ref.data() + kPad); },
           [&] { simd(p.a, p.b, p.c, got.data() + kPad); });
}

// ---------------------------------------------------------------------------------------
// Store variants of the table: a decoder instance of one stream mode with guard-filled
// planes; the variant stores one block of one macroblock, and both planes (and the planar
// output buffer with a guard area around it) must come out as the plain variant leaves them.

constexpr int kPlanarGuard = 64;

struct StoreSetup {
    std::unique_ptr<DecoderInstance> inst{new DecoderInstance{}};
    std::unique_ptr<SliceContext> slice{new SliceContext{}};
    std::unique_ptr<WorkerContext> ctx{new WorkerContext{}};
    std::vector<uint8_t> planar;  // output format 2 buffer with kPlanarGuard bytes each side
    bool ok = false;

    StoreSetup(int mode, bool planar_output) {
        prepare_instance(inst.get(), *find_stream_mode(mode), 0);
        ok = alloc_frame_tables(inst.get()) == 1;
        ctx->instance = inst.get();
        ctx->mode = inst->mode;
        ctx->tables = &inst->tables;
        ctx->slice = slice.get();
        if (ok && planar_output) {
            const OutputGeometry& geo = inst->geometry;
            planar.assign(static_cast<size_t>(geo.output_width) * geo.output_height * 3 / 2 + 2 * kPlanarGuard, kGuard8);
            ok = select_output_path(inst.get(), planar.data() + kPlanarGuard, 2, 8) == 1;
        }
    }
    ~StoreSetup() {
        if (inst->picture.y16) free_frame_tables(inst.get());
    }
    size_t luma_size() const {
        return static_cast<size_t>(inst->geometry.luma_width) *
               luma_plane_rows(inst->geometry, 16 * inst->mode->FrameHeightInMbs);
    }
    size_t size16() const { return luma_size() + 2 * static_cast<size_t>(inst->geometry.chroma_width) * inst->geometry.chroma_height; }
    uint8_t* block8() { return planar.empty() ? inst->picture.own_8bit_block : planar.data(); }
    size_t size8() const { return planar.empty() ? size16() : planar.size(); }
    void reset_planes() {
        std::fill(inst->picture.y16, inst->picture.y16 + size16(), kGuard16);
        std::memset(block8(), kGuard8, size8());
    }
    // Makes `addr` the current macroblock.
    void start(int32_t addr, bool field) {
        slice->CurrMbAddr = addr;
        inst->tables.mb_records[addr].mb_field_decoding_flag = field ? 1 : 0;
    }
};

// Macroblocks that exercise the picture's edges: the first, one in the middle, the last
// pair (planar output drops coded rows 1080..1087), both of a pair under MBAFF.
std::vector<int32_t> test_macroblocks(const StreamMode& m) {
    const int32_t last = m.PicSizeInMbs - 1;
    std::vector<int32_t> out = {0, 1, m.PicSizeInMbs / 2 + 3, last - 1, last};
    if (!m.MbaffFrameFlag) out[1] = last - m.PicWidthInMbs;  // the row above the last
    return out;
}

// Compares the planes of two set-ups. After a reset of the planes (`samples` not 0) the plain
// form must have written exactly `samples` 16-bit samples. Resetting whole pictures for every
// case would dominate the run time, so the first cases of each mode reset and count and the
// rest compare the accumulated planes after every call: a stray write of one form stays.
constexpr int kResetCases = 8;
std::string compare_planes(StoreSetup& ref, StoreSetup& got, size_t samples) {
    const uint16_t* r16 = ref.inst->picture.y16;
    const size_t written = samples ? static_cast<size_t>(std::count_if(r16, r16 + ref.size16(), [](uint16_t v) { return v != kGuard16; })) : 0;
    if (written != samples)
        return "plain form wrote " + std::to_string(written) + " samples for a block of " + std::to_string(samples);
    if (!std::equal(r16, r16 + ref.size16(), got.inst->picture.y16))
        return where("16-bit planes", first_difference(r16, got.inst->picture.y16, ref.size16()));
    if (!std::equal(ref.block8(), ref.block8() + ref.size8(), got.block8()))
        return where("8-bit planes", first_difference(ref.block8(), got.block8(), ref.size8()));
    for (int i = 0; i < kPlanarGuard && !ref.planar.empty(); ++i)
        if (ref.planar[i] != kGuard8 || ref.planar[ref.planar.size() - 1 - i] != kGuard8)
            return "plain form wrote outside the planar buffer";
    return {};
}

constexpr const char* kLumaOutputNames[] = {"10bit", "8bit", "planar"};
constexpr const char* kChromaOutputNames[] = {"10bit", "8bit", "planar420", "planar422"};

// Sets up the current macroblock of both set-ups for a luma store: each block's
// coefficients (one of the coefficient kinds), its mode (now and then outside 0..8, which
// stops the store) and random neighbour availability, limited to samples that lie in the
// picture. Returns the iteration counter advanced.
int prepare_luma_mb(std::mt19937& rng, int iter, StoreSetup& ref, StoreSetup& got) {
    const MbTables& t = ref.inst->tables;
    const int32_t addr = ref.slice->CurrMbAddr;
    const MacroblockRecord& mb = t.mb_records[addr];
    const bool field = mb.mb_field_decoding_flag != 0;
    // Picture row of the macroblock's row -1 (same parity for field macroblocks).
    const int32_t first = field && (addr & 1) ? mb.luma_y - 15 : mb.luma_y;
    const bool row_above = first - (field ? 2 : 1) >= 0;
    const int32_t width = ref.inst->geometry.luma_width;
    for (int b = 0; b < 4; ++b, ++iter) {
        const int bx = b & 1, by = b >> 1;
        Idct8Case c;
        make_idct8_case(rng, iter, c);
        const uint32_t bits = rng();
        const int mode = bits % 64 == 0 ? 9 : static_cast<int>((bits >> 6) % 9);
        const bool left = mb.luma_x + 8 * bx > 0, above = by == 1 || row_above;
        const bool right = mb.luma_x + 8 * bx + 16 <= width;
        const uint8_t avail[4] = {static_cast<uint8_t>(left && (bits >> 10 & 3)), static_cast<uint8_t>(above && (bits >> 12 & 3)),
                                  static_cast<uint8_t>(above && right && (bits >> 14 & 1)),
                                  static_cast<uint8_t>(left && above && (bits >> 15 & 3))};
        for (StoreSetup* s : {&ref, &got}) {
            MbTables& st = s->inst->tables;
            std::memcpy(s->ctx->luma_coeffs + (2 * bx + by) * 64, c.coeffs, sizeof c.coeffs);
            st.intra_mode_map[intra_mode_index(st, mb.block8_x + bx, mb.block8_y + by)] = mode;
            for (int k = 0; k < 4; ++k) st.luma_block_neighbours[addr].avail[k][b] = avail[k];
        }
    }
    return iter;
}

// Fills the luma plane of both set-ups with the same random 10-bit samples (the reference
// samples of the prediction) and the 8-bit block with the guard.
void fill_luma_planes(StoreSetup& ref, StoreSetup& got, uint32_t seed) {
    std::mt19937 rng(seed);
    ref.reset_planes();
    got.reset_planes();
    for (size_t i = 0; i < ref.luma_size(); ++i) ref.inst->picture.y16[i] = got.inst->picture.y16[i] = sample10(rng);
}

void check_luma_store(int slot, const char* isa, LumaStoreFn plain, LumaStoreFn simd) {
    const std::string name = std::string("luma_store[") + kLumaOutputNames[slot] + "]";
    if (!selected(name)) return;
    const bool planar = static_cast<LumaOutput>(slot) == LumaOutput::kPlanar;
    std::mt19937 rng(g.seed ^ (0x100u + static_cast<uint32_t>(slot)));
    std::string failure;
    int iter = 0;
    for (int mode : {1, 3, 8, 33, 35, 40}) {
        StoreSetup ref(mode, planar), got(mode, planar);
        if (!ref.ok || !got.ok) {
            failure = "cannot set up mode " + std::to_string(mode);
            break;
        }
        // Both forms predict with the same kernel: the best one allowed.
        for (StoreSetup* s : {&ref, &got}) init_recon_kernels(&s->inst->kernels.recon, g.flags);
        fill_luma_planes(ref, got, rng());
        const StreamMode& m = *ref.inst->mode;
        for (int32_t addr : test_macroblocks(m))
            for (bool field : {false, true}) {
                if (field && !m.MbaffFrameFlag) continue;
                for (int rep = 0; rep < 4 * g.iterations && failure.empty(); ++rep) {
                    for (StoreSetup* s : {&ref, &got}) {
                        s->start(addr, field);
                        s->slice->slice_error = 0;
                    }
                    iter = prepare_luma_mb(rng, iter, ref, got);
                    // A store may clear the coefficients it has read, and then the luma bits of
                    // the pattern the next macroblock clears by: whatever it leaves must be zero
                    // outside that pattern.
                    int32_t cbp = static_cast<int32_t>(rng() & 0x30);
                    for (int b8 = 0; b8 < 4; ++b8) {
                        const int32_t* c = got.ctx->luma_coeffs + ((b8 & 1) * 2 + (b8 >> 1)) * 64;
                        if (std::any_of(c, c + 64, [](int32_t v) { return v != 0; })) cbp |= 1 << b8;
                    }
                    got.ctx->coeff_cbp = cbp;
                    const int r_ref = plain(ref.ctx.get()), r_got = simd(got.ctx.get());
                    if (r_ref != r_got || ref.slice->slice_error != got.slice->slice_error)
                        failure = "return value or recorded error differs";
                    if ((got.ctx->coeff_cbp & ~15) != (cbp & ~15))
                        failure = "the chroma bits of the coefficient pattern changed";
                    for (int b8 = 0; b8 < 4 && failure.empty(); ++b8) {
                        const int32_t* c = got.ctx->luma_coeffs + ((b8 & 1) * 2 + (b8 >> 1)) * 64;
                        if (!((got.ctx->coeff_cbp >> b8) & 1) && !std::all_of(c, c + 64, [](int32_t v) { return v == 0; }))
                            failure = "coefficients left outside the pattern (block " + std::to_string(b8) + ")";
                    }
                    if (failure.empty()) failure = compare_planes(ref, got, 0);
                    if (!failure.empty())
                        failure += " (mode " + std::to_string(mode) + " mb " + std::to_string(addr) +
                                   (field ? " field" : "") + " case " + std::to_string(rep) + ")";
                }
            }
        if (!failure.empty()) break;
    }
    // Timing: a macroblock of mode 35 in DC prediction with full residual blocks.
    StoreSetup s(35, planar);
    init_recon_kernels(&s.inst->kernels.recon, g.flags);
    s.start(100, false);
    MbTables& t = s.inst->tables;
    for (int b = 0; b < 4; ++b)
        t.intra_mode_map[intra_mode_index(t, t.mb_records[100].block8_x + (b & 1), t.mb_records[100].block8_y + (b >> 1))] = 2;
    Idct8Case c;
    make_idct8_case(rng, 2, c);
    for (int b = 0; b < 4; ++b) std::memcpy(s.ctx->luma_coeffs + 64 * b, c.coeffs, sizeof c.coeffs);
    report(name, isa, failure, [&] { plain(s.ctx.get()); }, [&] { simd(s.ctx.get()); });
}

// Both members of a chroma store pair: from_dc with one predicted value per block, from_pred
// with the component's blocks of the slice's prediction buffer; each call stores every 4x4
// block of one component.
void check_chroma_store(int slot, const char* isa, ChromaBlockStore plain, ChromaBlockStore simd) {
    const ChromaOutput output = static_cast<ChromaOutput>(slot);
    for (const bool from_pred : {false, true}) {
        const std::string name = std::string("chroma_store[") + kChromaOutputNames[slot] + "]." + (from_pred ? "from_pred" : "from_dc");
        if (!selected(name)) continue;
        const bool planar = output == ChromaOutput::kPlanar420 || output == ChromaOutput::kPlanar422;
        std::mt19937 rng(g.seed ^ (0x200u + static_cast<uint32_t>(2 * slot + from_pred)));
        std::string failure;
        int iter = 0;
        auto call = [&](const ChromaBlockStore& s, WorkerContext* ctx, int comp, const int* dc) {
            if (from_pred) s.from_pred(ctx, comp);
            else s.from_dc(ctx, comp, dc);
        };
        for (int mode : {1, 3, 8, 33, 35, 40}) {
            const StreamMode& m = *find_stream_mode(mode);
            // Planar 4:2:0 belongs to 4:2:0 modes, planar 4:2:2 to 4:2:2 modes.
            if ((output == ChromaOutput::kPlanar420 && m.chroma_format_idc != 1) ||
                (output == ChromaOutput::kPlanar422 && m.chroma_format_idc != 2))
                continue;
            StoreSetup ref(mode, planar), got(mode, planar);
            if (!ref.ok || !got.ok) {
                failure = "cannot set up mode " + std::to_string(mode);
                break;
            }
            const int blocks = m.MbHeightC / 2;  // two block columns, MbHeightC / 4 block rows
            int in_mode = 0;
            for (int32_t addr : test_macroblocks(m))
                for (bool field : {false, true}) {
                    if (field && !m.MbaffFrameFlag) continue;
                    for (int comp = 0; comp < 2 && failure.empty(); ++comp, ++in_mode) {
                        for (StoreSetup* s : {&ref, &got}) {
                            if (in_mode < kResetCases) s->reset_planes();
                            s->start(addr, field);
                        }
                        int dc[8] = {};
                        for (int k = 0; k < blocks; ++k, ++iter) {
                            Idct4Case c;
                            make_idct4_case(rng, iter, c);
                            dc[k] = c.pred[0][0];
                            for (StoreSetup* s : {&ref, &got}) {
                                std::memcpy(chroma_block_coeffs(s->ctx.get(), comp, k & 1, k >> 1), c.coeffs, sizeof c.coeffs);
                                uint16_t* p = s->slice->chroma_pred_buffer[comp * blocks + k];
                                for (int i = 0; i < 16; ++i) p[i] = c.pred[i / 4][4 + i % 4];
                            }
                        }
                        call(plain, ref.ctx.get(), comp, dc);
                        call(simd, got.ctx.get(), comp, dc);
                        failure = compare_planes(ref, got, in_mode < kResetCases ? 16 * blocks : 0);
                        if (!failure.empty())
                            failure += " (mode " + std::to_string(mode) + " mb " + std::to_string(addr) +
                                       (field ? " field" : "") + " comp " + std::to_string(comp) + ")";
                    }
                }
            if (!failure.empty()) break;
        }
        const int mode = output == ChromaOutput::kPlanar420 ? 3 : 35;
        StoreSetup s(mode, planar);
        Idct4Case c;
        make_idct4_case(rng, 1, c);
        s.start(100, false);
        std::memcpy(chroma_block_coeffs(s.ctx.get(), 0, 0, 0), c.coeffs, sizeof c.coeffs);
        const int dc[8] = {500, 500, 500, 500, 500, 500, 500, 500};
        report(name, isa, failure, [&] { call(plain, s.ctx.get(), 0, dc); }, [&] { call(simd, s.ctx.get(), 0, dc); });
    }
}

// ---------------------------------------------------------------------------------------
// Intra_8x8 prediction: every mode and availability case over a small plane whose
// unavailable samples are poisoned, so a form that read one would differ.

void check_intra8x8(const char* isa, Intra8x8PredictFn plain, Intra8x8PredictFn simd) {
    const std::string name = "intra8x8_predict";
    if (!selected(name)) return;
    // Row 0: p[x,-1]; rows 1..8 the block; column kX - 1: p[-1,y], with the whole left
    // neighbouring block in the plane as in a picture (the forms may read its rows).
    constexpr int kW = 32, kRows = 10, kX = 8;
    std::mt19937 rng(g.seed ^ 0x300u);
    std::vector<uint16_t> plane(kW * kRows);
    std::string failure;
    for (int pattern = 0; pattern < 4 + g.iterations && failure.empty(); ++pattern)
        for (int combo = 0; combo < 16 && failure.empty(); ++combo) {
            const bool a = combo & 1, b = combo & 2, c = combo & 4, d = combo & 8;
            for (int r = 0; r < kRows; ++r)
                for (int x = 0; x < kW; ++x) {
                    uint16_t v;
                    switch (pattern) {
                        case 0: v = 0; break;
                        case 1: v = 1023; break;
                        case 2: v = ((x + r) & 1) ? 1023 : 0; break;
                        case 3: v = (x * 7 + r * 3) % 5 == 0 ? 1023 : 0; break;
                        default: v = static_cast<uint16_t>(rng() & 1023);
                    }
                    const bool top = r == 0 && x >= kX && x < kX + 8, right = r == 0 && x >= kX + 8 && x < kX + 16;
                    const bool left = x == kX - 1 && r >= 1 && r <= 8, corner = r == 0 && x == kX - 1;
                    // Unavailable samples and all that are no reference sample (the rest of
                    // the neighbouring blocks, the block itself) are poisoned.
                    const bool reference = top || right || left || corner;
                    if (!reference || (top && !b) || (right && !c) || (left && !a) || (corner && !d)) v = 0x7fff;
                    plane[r * kW + x] = v;
                }
            const Intra8x8Source src{plane.data(), kX, kW + kX - 1, kW, a, b, c, d};
            for (int mode = 0; mode < 9 && failure.empty(); ++mode) {
                Intra8x8Pred want, got;
                plain(src, mode, &want);
                simd(src, mode, &got);
                for (int y = 0; y < 8 && failure.empty(); ++y)
                    for (int x = 0; x < 8; ++x)
                        if (got.rows[y][x] != want.rows[y][x]) {
                            failure = "mode " + std::to_string(mode) + " availability " + std::to_string(combo) +
                                      " pattern " + std::to_string(pattern) + " at " + std::to_string(x) + "," +
                                      std::to_string(y);
                            break;
                        }
            }
        }
    const Intra8x8Source src{plane.data(), kX, kW + kX - 1, kW, true, true, true, true};
    Intra8x8Pred p;
    report(name, isa, failure, [&] { plain(src, 4, &p); }, [&] { simd(src, 4, &p); });
}

// ---------------------------------------------------------------------------------------
// Band writers: planes of one geometry, an output buffer with a wider stride and an odd
// start, guard bytes before, after and between the rows.

struct BandPicture {
    std::unique_ptr<DecoderInstance> inst{new DecoderInstance{}};
    std::unique_ptr<StreamMode> mode{new StreamMode{}};
    std::vector<uint16_t> p16;
    std::vector<uint8_t> p8;
    std::vector<uint8_t> out;
    size_t offset = 0;
    OutputKind kind{};

    // 4:2:2 when chroma_height equals luma_height.
    BandPicture(int luma_width, int luma_height, int chroma_height, int extra_width) {
        OutputGeometry& geo = inst->geometry;
        geo.luma_width = luma_width;
        geo.output_width = luma_width + extra_width;
        geo.luma_height = geo.output_height = luma_height;
        geo.chroma_width = luma_width / 2;
        geo.chroma_height = chroma_height;
        mode->entropy_coding_mode_flag = chroma_height != luma_height;
        mode->luma_width = luma_width;
        inst->mode = mode.get();
        const size_t luma = static_cast<size_t>(luma_width) * luma_height;
        const size_t chroma = static_cast<size_t>(geo.chroma_width) * chroma_height;
        p16.resize(luma + 2 * chroma);
        p8.resize(luma + 2 * chroma);
        PicturePlanes& pic = inst->picture;
        pic.y16 = p16.data();
        pic.cb16 = pic.y16 + luma;
        pic.cr16 = pic.cb16 + chroma;
        pic.y8 = p8.data();
        pic.cb8 = pic.y8 + luma;
        pic.cr8 = pic.cb8 + chroma;
    }
    void fill(int pattern, std::mt19937& rng) {
        const size_t luma = static_cast<size_t>(inst->geometry.luma_width) * inst->geometry.luma_height;
        const uint32_t phase = rng() & 1023;
        for (size_t i = 0; i < p16.size(); ++i) {
            p16[i] = pattern_sample(pattern, rng, i, phase);
            p8[i] = static_cast<uint8_t>(i < luma ? luma_to_8bit(p16[i]) : chroma_to_8bit(p16[i]));
        }
    }
    size_t stride() const { return static_cast<size_t>(inst->geometry.output_width) * bytes_per_pixel(kind); }
    void prepare(OutputKind k, size_t misalign) {
        kind = k;
        prepare_bytes(stride() * inst->geometry.output_height, misalign);
    }
    void prepare_bytes(size_t bytes, size_t misalign) {
        offset = 64 + misalign;
        out.assign(offset + bytes + 64, kGuard8);
        inst->call.output_buffer = out.data() + offset;
    }
};

void check_band_writer(const std::string& name, const char* isa, WriteBandFn plain, WriteBandFn simd, OutputKind kind,
                       bool is420, bool progressive) {
    if (!selected(name)) return;
    struct Geometry {
        int width, height;
    };
    // The widths of the stream pictures (one at full height), and narrow pictures whose rows
    // end in every remainder of the SIMD steps.
    const Geometry geometries[] = {{1920, 1088}, {1920, 64}, {1440, 64}, {1280, 32}, {960, 48}, {2, 8},
                                   {34, 12},     {62, 16},   {98, 12},   {100, 40},  {130, 20}};
    std::mt19937 rng(g.seed ^ (0x300u + static_cast<uint32_t>(kind) * 4 + is420 * 2 + progressive));
    std::string failure;
    for (const Geometry& geo : geometries) {
        BandPicture ref(geo.width, geo.height, is420 ? geo.height / 2 : geo.height, 3);
        BandPicture got(geo.width, geo.height, is420 ? geo.height / 2 : geo.height, 3);
        ref.mode->frame_mbs_only_flag = got.mode->frame_mbs_only_flag = progressive;
        const int H = geo.height;
        // Bands: the whole picture, a middle band, the last band (its bottom rows).
        const int bands[][2] = {{0, H}, {H / 4, H / 2 + 1}, {H - H / 3, H}};
        const bool large = geo.height > 1000;  // fewer cases on the full picture
        const int patterns = large ? 1 : kPatterns;
        for (int pattern = 0; pattern < patterns && failure.empty(); ++pattern) {
            ref.fill(pattern, rng);
            std::copy(ref.p16.begin(), ref.p16.end(), got.p16.begin());
            std::copy(ref.p8.begin(), ref.p8.end(), got.p8.begin());
            for (size_t misalign : {0, 1, 3})
                for (const auto& band : bands) {
                    if (large && (misalign != 1 || band[0] != 0)) continue;
                    if (!failure.empty()) break;
                    ref.prepare(kind, misalign);
                    got.prepare(kind, misalign);
                    plain(ref.inst.get(), band[0], band[1]);
                    simd(got.inst.get(), band[0], band[1]);
                    // Plain: rows [band) get luma_width pixels each; nothing else changes.
                    const size_t row_bytes = static_cast<size_t>(geo.width) * bytes_per_pixel(kind);
                    auto guarded = [&](size_t from, size_t to) {
                        return std::all_of(ref.out.begin() + static_cast<std::ptrdiff_t>(from),
                                           ref.out.begin() + static_cast<std::ptrdiff_t>(to),
                                           [](uint8_t v) { return v == kGuard8; });
                    };
                    bool outside_ok = guarded(0, ref.offset) &&
                                      guarded(ref.offset + ref.stride() * H, ref.out.size());
                    for (int r = 0; r < H && outside_ok; ++r) {
                        const size_t row = ref.offset + ref.stride() * r;
                        const bool in_band = r >= band[0] && r < band[1];
                        outside_ok = guarded(row + (in_band ? row_bytes : 0), row + ref.stride());
                    }
                    if (!outside_ok) failure = "plain form wrote outside its rows";
                    if (failure.empty() && ref.out != got.out)
                        failure = where("output", first_difference(ref.out.data(), got.out.data(), ref.out.size()));
                    if (!failure.empty())
                        failure += " (" + std::to_string(geo.width) + "x" + std::to_string(geo.height) + " pattern " +
                                   std::to_string(pattern) + " offset " + std::to_string(misalign) + " rows " +
                                   std::to_string(band[0]) + ".." + std::to_string(band[1]) + ")";
                }
        }
        if (!failure.empty()) break;
    }
    BandPicture ref(1920, 1088, is420 ? 544 : 1088, 0);
    ref.fill(0, rng);
    ref.prepare(kind, 0);
    report(name, isa, failure, [&] { plain(ref.inst.get(), 0, 1080); }, [&] { simd(ref.inst.get(), 0, 1080); });
}

// ---------------------------------------------------------------------------------------
// Payload extraction and the zero-pair search, on inputs dense in 0x00 and 0x03 (dropped
// bytes and pairs at every position of a vector step, at step boundaries and in the tail),
// at every length up to 96 and some long ones, at every alignment of the input.

std::vector<uint8_t> dense_bytes(std::mt19937& rng, size_t n, int zero_share) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        const int r = static_cast<int>(rng() % 256);
        b = r < zero_share ? 0 : r < zero_share + 48 ? 3 : static_cast<uint8_t>(rng());
    }
    return v;
}

std::vector<int> test_lengths() {
    std::vector<int> lengths;
    for (int n = 0; n <= 96; ++n) lengths.push_back(n);
    for (int n : {255, 256, 257, 4093, 40000}) lengths.push_back(n);
    return lengths;
}

void check_extract_rbsp(const char* isa, RbspExtractFn simd) {
    if (!selected("extract_rbsp")) return;
    std::mt19937 rng(g.seed ^ 0x3b5);
    std::string failure;
    for (int len : test_lengths()) {
        for (int round = 0; round < 40 * g.iterations && failure.empty(); ++round) {
            const int offset = round % 16;
            const std::vector<uint8_t> bytes = dense_bytes(rng, static_cast<size_t>(len + offset), round % 3 == 0 ? 200 : 90);
            std::vector<uint8_t> want(bytes.size() + 32, 0xee), got(bytes.size() + 32, 0xee);
            const int n_want = extract_rbsp(bytes.data() + offset, len, want.data());
            const int n_got = simd(bytes.data() + offset, len, got.data());
            if (n_got != n_want) failure = "length " + std::to_string(len) + ": returned count differs";
            else if (!std::equal(want.begin(), want.begin() + n_want, got.begin()))
                failure = "length " + std::to_string(len) + ": output differs";
            else if (!std::all_of(got.begin() + len, got.end(), [](uint8_t b) { return b == 0xee; }))
                failure = "length " + std::to_string(len) + ": wrote past the input length";
        }
    }
    const std::vector<uint8_t> big = dense_bytes(rng, 600000, 20);
    std::vector<uint8_t> out(big.size());
    report("extract_rbsp", isa, failure,
           [&] { extract_rbsp(big.data(), static_cast<int32_t>(big.size()), out.data()); },
           [&] { simd(big.data(), static_cast<int32_t>(big.size()), out.data()); });
}

void check_zero_pair(const char* isa, ZeroPairScanFn simd) {
    if (!selected("find_zero_pair")) return;
    std::mt19937 rng(g.seed ^ 0x2e7);
    std::string failure;
    for (int len : test_lengths()) {
        for (int round = 0; round < 40 * g.iterations && failure.empty(); ++round) {
            const int offset = round % 16;
            std::vector<uint8_t> bytes = dense_bytes(rng, static_cast<size_t>(len + offset), round % 2 ? 40 : 4);
            // Few pairs: a payload has none, so the search mostly runs to a start code or the end.
            if (round % 4 == 0)
                for (size_t i = 1; i < bytes.size(); ++i)
                    if (bytes[i] == 0 && bytes[i - 1] == 0) bytes[i] = 1;
            for (int from = 0; from <= len && failure.empty(); from += 1 + (len > 96 ? len / 7 : 0)) {
                const int32_t want = find_zero_pair_c(bytes.data() + offset, from, len);
                const int32_t got = simd(bytes.data() + offset, from, len);
                if (got != want)
                    failure = "length " + std::to_string(len) + " from " + std::to_string(from) + ": " +
                              std::to_string(got) + " instead of " + std::to_string(want);
            }
        }
    }
    std::vector<uint8_t> big(600000, 0x55);
    report("find_zero_pair", isa, failure, [&] { find_zero_pair_c(big.data(), 0, static_cast<int32_t>(big.size())); },
           [&] { simd(big.data(), 0, static_cast<int32_t>(big.size())); });
}

constexpr const char* kKindNames[] = {"yuy2_10", "uyvy_10", "v216", "yuy2_8", "uyvy_8"};

// Output format 4: the planes at an output width three pixels wider than the picture (odd,
// so that the chroma rows are rounded up), even bands as the pool gives them.
void check_planar10_writer(const std::string& name, const char* isa, WriteBandFn plain, WriteBandFn simd, bool is422) {
    if (!selected(name)) return;
    const int geometries[][2] = {{1920, 1088}, {1440, 64}, {960, 48}, {2, 8}, {34, 12}, {62, 16}, {98, 12}, {130, 20}};
    std::mt19937 rng(g.seed ^ (0x400u + is422));
    std::string failure;
    for (const auto& geo : geometries) {
        const int w = geo[0], H = geo[1];
        BandPicture ref(w, H, is422 ? H : H / 2, 3), got(w, H, is422 ? H : H / 2, 3);
        const Planar10Layout l = planar10_layout(w + 3, H, is422);
        const int bands[][2] = {{0, H}, {(H / 4) & ~1, (H / 2 + 2) & ~1}, {(H - H / 3) & ~1, H}};
        const bool large = H > 1000;
        for (int pattern = 0; pattern < (large ? 1 : kPatterns) && failure.empty(); ++pattern) {
            ref.fill(pattern, rng);
            std::copy(ref.p16.begin(), ref.p16.end(), got.p16.begin());
            for (size_t misalign : {0, 1, 3})
                for (const auto& band : bands) {
                    if ((large && (misalign != 1 || band[0] != 0)) || !failure.empty()) continue;
                    ref.prepare_bytes(l.bytes, misalign);
                    got.prepare_bytes(l.bytes, misalign);
                    plain(ref.inst.get(), band[0], band[1]);
                    simd(got.inst.get(), band[0], band[1]);
                    // Plain: the band's luma rows and their chroma rows, picture columns only,
                    // each sample as a little-endian word; every other byte keeps its guard.
                    std::vector<uint8_t> want(ref.out.size(), kGuard8);
                    auto put_row = [&](size_t at, const uint16_t* src, int n) {
                        for (int i = 0; i < n; ++i) {
                            want[ref.offset + at + 2 * i] = static_cast<uint8_t>(src[i] & 0xff);
                            want[ref.offset + at + 2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
                        }
                    };
                    const PicturePlanes& pic = ref.inst->picture;
                    for (int r = band[0]; r < band[1]; ++r)
                        put_row(r * l.luma_stride, pic.y16 + static_cast<size_t>(r) * w, w);
                    const int c0 = is422 ? band[0] : band[0] / 2, c1 = is422 ? band[1] : band[1] / 2;
                    for (int r = c0; r < c1; ++r) {
                        put_row(l.cb_offset + r * l.chroma_stride, pic.cb16 + static_cast<size_t>(r) * (w / 2), w / 2);
                        put_row(l.cr_offset + r * l.chroma_stride, pic.cr16 + static_cast<size_t>(r) * (w / 2), w / 2);
                    }
                    if (ref.out != want)
                        failure = "plain form: " + where("output", first_difference(want.data(), ref.out.data(), want.size()));
                    else if (ref.out != got.out)
                        failure = where("output", first_difference(ref.out.data(), got.out.data(), ref.out.size()));
                    if (!failure.empty())
                        failure += " (" + std::to_string(w) + "x" + std::to_string(H) + " pattern " + std::to_string(pattern) +
                                   " offset " + std::to_string(misalign) + " rows " + std::to_string(band[0]) + ".." +
                                   std::to_string(band[1]) + ")";
                }
        }
        if (!failure.empty()) break;
    }
    BandPicture ref(1920, 1088, is422 ? 1088 : 544, 0);
    ref.fill(0, rng);
    ref.inst->geometry.output_height = 1080;
    const Planar10Layout l = planar10_layout(1920, 1080, is422);
    ref.prepare_bytes(l.bytes, 0);
    report(name, isa, failure, [&] { plain(ref.inst.get(), 0, 1080); }, [&] { simd(ref.inst.get(), 0, 1080); });
}

// ---------------------------------------------------------------------------------------

void check_tables(const Isa& isa, const ReconKernels& plain, const ReconKernels& below, const ReconKernels& k,
                  const BandWriterTable& bplain, const BandWriterTable& bbelow, const BandWriterTable& b) {
    for (int i = 0; i < kLumaOutputCount; ++i)
        if (k.luma_store[i] != below.luma_store[i]) check_luma_store(i, isa.name, plain.luma_store[i], k.luma_store[i]);
    for (int i = 0; i < kChromaOutputCount; ++i)
        if (k.chroma_store[i].from_dc != below.chroma_store[i].from_dc ||
            k.chroma_store[i].from_pred != below.chroma_store[i].from_pred)
            check_chroma_store(i, isa.name, plain.chroma_store[i], k.chroma_store[i]);
    for (int i = 0; i < kPcmOutputCount; ++i)
        if (k.pcm_store[i] != below.pcm_store[i]) {
            // No SIMD form exists; a new one needs a check here.
            std::printf("  pcm_store[%d] %s: no check for a SIMD form\n", i, isa.name);
            ++g_checked;
            ++g_failed;
        }
    if (k.chroma_plane_420 != below.chroma_plane_420)
        check_chroma_plane("chroma_plane_420", isa.name, plain.chroma_plane_420, k.chroma_plane_420, 8);
    if (k.chroma_plane_422 != below.chroma_plane_422)
        check_chroma_plane("chroma_plane_422", isa.name, plain.chroma_plane_422, k.chroma_plane_422, 16);
    if (k.intra8x8_predict != below.intra8x8_predict) check_intra8x8(isa.name, plain.intra8x8_predict, k.intra8x8_predict);
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        const OutputKind ok = static_cast<OutputKind>(kind);
        if (b.packed422[kind] != bbelow.packed422[kind])
            check_band_writer(std::string("band_422[") + kKindNames[kind] + "]", isa.name, bplain.packed422[kind],
                              b.packed422[kind], ok, false, true);
        for (int progressive = 0; progressive < 2; ++progressive)
            if (b.upsampling[progressive][kind] != bbelow.upsampling[progressive][kind])
                check_band_writer(std::string("band_420") + (progressive ? "p[" : "i[") + kKindNames[kind] + "]",
                                  isa.name, bplain.upsampling[progressive][kind], b.upsampling[progressive][kind], ok,
                                  true, progressive);
    }
    for (int is422 = 0; is422 < 2; ++is422)
        if (b.planar10[is422] != bbelow.planar10[is422])
            check_planar10_writer(is422 ? "band_planar10[422]" : "band_planar10[420]", isa.name, bplain.planar10[is422],
                                  b.planar10[is422], is422);
}

// The table slots whose entry is the plain form at every instruction set allowed.
std::vector<std::string> plain_only_slots(const ReconKernels& plain, const ReconKernels& top,
                                          const BandWriterTable& bplain, const BandWriterTable& btop) {
    std::vector<std::string> out;
    for (int i = 0; i < kLumaOutputCount; ++i)
        if (top.luma_store[i] == plain.luma_store[i]) out.push_back(std::string("luma_store[") + kLumaOutputNames[i] + "]");
    for (int i = 0; i < kChromaOutputCount; ++i)
        if (top.chroma_store[i].from_dc == plain.chroma_store[i].from_dc)
            out.push_back(std::string("chroma_store[") + kChromaOutputNames[i] + "]");
    for (int i = 0; i < kPcmOutputCount; ++i)
        if (top.pcm_store[i] == plain.pcm_store[i]) out.push_back("pcm_store[" + std::to_string(i) + "]");
    if (top.chroma_plane_420 == plain.chroma_plane_420) out.push_back("chroma_plane_420");
    if (top.chroma_plane_422 == plain.chroma_plane_422) out.push_back("chroma_plane_422");
    if (top.intra8x8_predict == plain.intra8x8_predict) out.push_back("intra8x8_predict");
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        if (btop.packed422[kind] == bplain.packed422[kind]) out.push_back(std::string("band_422[") + kKindNames[kind] + "]");
        for (int p = 0; p < 2; ++p)
            if (btop.upsampling[p][kind] == bplain.upsampling[p][kind])
                out.push_back(std::string("band_420") + (p ? "p[" : "i[") + kKindNames[kind] + "]");
    }
    for (int is422 = 0; is422 < 2; ++is422)
        if (btop.planar10[is422] == bplain.planar10[is422])
            out.push_back(is422 ? "band_planar10[422]" : "band_planar10[420]");
    return out;
}

int usage(FILE* f) {
    std::fprintf(f,
                 "usage: tavlin_checkasm [--isa c|sse2|sse3|ssse3|sse41|avx2|neon] [--bench] [--seed N] [--iterations N]\n"
                 "                       [--filter TEXT] [--list]\n"
                 "Checks every SIMD kernel of the kernel tables (and the residual kernels) bit-exact against its\n"
                 "plain form, on the instruction sets of this processor up to --isa.\n"
                 "  --isa NAME        highest instruction set used (the tables as a processor with only these get them)\n"
                 "  --bench           also print nanoseconds per call, plain and SIMD\n"
                 "  --seed N          seed of the random inputs (default: 0, or from the time with --seed time)\n"
                 "  --iterations N    multiplier of the random cases (default: 1)\n"
                 "  --filter TEXT     only kernels whose name contains TEXT\n"
                 "  --list            print the table slots that have no SIMD form\n"
                 "Exit status: 0 all checks passed, 1 a check failed, 2 usage error.\n");
    return f == stdout ? 0 : 2;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "tavlin_checkasm: %s\nTry 'tavlin_checkasm --help'.\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t cpu = detect_cpu_features();
    uint32_t mask = ~0u;
    const char* isa_name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "-h" || a == "--help") return usage(stdout);
        if (a == "--bench") {
            g.bench = true;
        } else if (a == "--list") {
            g.list = true;
        } else if (a == "--isa") {
            if (!has_value) return usage_error("--isa needs a name");
            isa_name = argv[++i];
            if (!std::strcmp(isa_name, "c")) {
                mask = 0;
            } else {
                const Isa* found = nullptr;
                for (const Isa& isa : kIsas)
                    if (isa.name && !std::strcmp(isa.name, isa_name)) found = &isa;
                if (!found) return usage_error(std::string("unknown instruction set '") + isa_name + "'");
                mask = found->flags;
            }
        } else if (a == "--seed") {
            if (!has_value) return usage_error("--seed needs a value");
            const std::string v = argv[++i];
            char* end = nullptr;
            g.seed = v == "time" ? static_cast<uint32_t>(Clock::now().time_since_epoch().count())
                                 : static_cast<uint32_t>(std::strtoul(v.c_str(), &end, 0));
            if (v != "time" && (v.empty() || *end)) return usage_error("--seed needs a number or 'time'");
        } else if (a == "--iterations") {
            if (!has_value) return usage_error("--iterations needs a count");
            g.iterations = std::atoi(argv[++i]);
            if (g.iterations < 1 || g.iterations > 1000) return usage_error("--iterations needs a count (1..1000)");
        } else if (a == "--filter") {
            if (!has_value) return usage_error("--filter needs a text");
            g.filter = argv[++i];
        } else {
            return usage_error("unknown option '" + a + "'");
        }
    }
    g.flags = cpu & mask;
    if (isa_name && mask && (mask & ~cpu)) {
        std::printf("tavlin_checkasm: this processor lacks %s; checking up to what it has\n", isa_name);
    }
    std::printf("tavlin_checkasm: seed %u, instruction sets up to %s\n", g.seed, isa_name ? isa_name : "the processor's");

    ReconKernels plain{}, below{};
    BandWriterTable bplain{}, bbelow{};
    init_recon_kernels(&plain, 0);
    init_band_writers(&bplain, 0);
    below = plain;
    bbelow = bplain;
    for (const Isa& isa : kIsas) {
        if (!isa.name || (g.flags & isa.flags) != isa.flags) break;
        // Residual kernels, payload extraction and the start-code scan by name, each at the
        // instruction set it is written for.
#if defined(TAVLIN_SIMD_X86)
        if (!std::strcmp(isa.name, "sse2")) {
            check_idct8(isa.name, add_idct8x8_sse2);
            check_idct4(isa.name, add_idct4x4_sse2);
            check_extract_rbsp(isa.name, extract_rbsp_sse2);
            check_zero_pair(isa.name, find_zero_pair_sse2);
        } else if (!std::strcmp(isa.name, "sse3")) {
            check_idct8(isa.name, add_idct8x8_sse3);
        } else if (!std::strcmp(isa.name, "avx2")) {
            check_idct8(isa.name, add_idct8x8_avx2);
        }
#elif defined(TAVLIN_SIMD_NEON)
        check_idct8(isa.name, add_idct8x8_neon);
        check_idct4(isa.name, add_idct4x4_neon);
        check_extract_rbsp(isa.name, extract_rbsp_neon);
        check_zero_pair(isa.name, find_zero_pair_neon);
#endif
        ReconKernels k{};
        BandWriterTable b{};
        init_recon_kernels(&k, isa.flags);
        init_band_writers(&b, isa.flags);
        check_tables(isa, plain, below, k, bplain, bbelow, b);
        below = k;
        bbelow = b;
    }
    if (g.list) {
        std::printf("table slots with only the plain form:");
        for (const std::string& s : plain_only_slots(plain, below, bplain, bbelow)) std::printf(" %s", s.c_str());
        std::printf("\n");
    }
    if (g_failed) {
        std::printf("tavlin_checkasm: %d of %d check(s) FAILED\n", g_failed, g_checked);
        return 1;
    }
    std::printf("tavlin_checkasm: all %d check(s) passed\n", g_checked);
    return 0;
}
