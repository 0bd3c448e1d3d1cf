// Release 1.0 (the Tavlin library): both libraries in one process, every corpus frame
// bit-exact in every output kind and thread count, the decode-call behaviour of this release
// (checks, stale codes, frames it refuses, output size and address), damaged frames, and
// instances decoding at once on several host threads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "api/lifecycle.h"
#include "api/release.h"
#include "common/cpu_features.h"
#include "common/error_codes_r10.h"
#include "corpus.h"
#include "decode_util.h"
#include "frame/slice_scan.h"
#include "modes.h"
#include "slice_edit.h"

namespace {

// Owns a release 1.0 instance; the exported functions serve it like any handle.
struct R10Handle {
    // Null when opening failed, so tests check it before they use inst().
    void* h = nullptr;
    // The release is an argument of this internal function; the exported TavlinOpenDecoder takes
    // just a mode and a thread count.
    R10Handle(int mode, int threads)
        : h(open_decoder_instance(mode, threads, detect_cpu_features(), release_1_0())) {}
    ~R10Handle() {
        if (h) TavlinCloseDecoder(h);
    }
    // A copy would close the same decoder a second time.
    R10Handle(const R10Handle&) = delete;
    R10Handle& operator=(const R10Handle&) = delete;
    DecoderInstance* inst() const { return static_cast<DecoderInstance*>(h); }
};

struct OutputKindName {
    const char* kind;  // manifest kind
    int format, bit_depth;
};
// The order matters: the test with several host threads picks entries 0, 3 and 5 by index.
constexpr OutputKindName kR10Kinds[] = {
    {"r10_yuy2_10", 0, 10}, {"r10_uyvy_10", 1, 10}, {"r10_v216", 3, 10},
    {"r10_yuy2_8", 0, 8},   {"r10_uyvy_8", 1, 8},   {"planar", 2, 8},
};

// Tests that damage or edit a frame do so on this copy, and the loaded file keeps its bytes for
// the next case.
std::vector<uint8_t> frame_copy(corpus::File& file, int k) {
    return std::vector<uint8_t>(file.frame(k), file.frame(k) + file.coded_frame_size);
}

// ---------------------------------------------------------------------------------------
// Both shared libraries load into one process; each answers with its own release and both
// decode a frame to the same planar picture.

struct Library {
    void* so = nullptr;
    // Both libraries export the same function names. RTLD_LOCAL keeps the symbols of one from
    // serving the other, and RTLD_NOW makes an unresolved symbol fail here instead of at a later
    // call.
    explicit Library(const char* path) : so(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        // Pointers obtained from fn() dangle after this, so the Library has to outlive their use.
        if (so) dlclose(so);
    }
    template <typename F>
    F* fn(const char* name) const {
        // Gives null for a name the library lacks. Check so first: on glibc a null handle makes
        // dlsym search the default scope instead of this library.
        return reinterpret_cast<F*>(dlsym(so, name));
    }
};

TEST(Release10, BothLibrariesLoadIntoOneProcess) {
    Library r11(TAVLIN_SHARED_LIBRARY), r10(TAVLIN_R10_SHARED_LIBRARY);
    ASSERT_NE(r11.so, nullptr) << dlerror();
    ASSERT_NE(r10.so, nullptr) << dlerror();
    struct Expected {
        const Library* lib;
        int major, minor;
        const char* local;
    };
    // Both local version strings have 12 characters, which the check on text[13] below relies on.
    const Expected libs[] = {{&r11, 1, 1, "20071214_JPN"}, {&r10, 1, 0, "20070717_JPN"}};
    std::vector<std::string> planar;
    for (const Expected& e : libs) {
        auto* open = e.lib->fn<void*(CompressionType, int)>("TavlinOpenDecoder");
        auto* version = e.lib->fn<int(void*, int*, int*)>("TavlinGetDecoderVersion");
        auto* local = e.lib->fn<int(void*, char*)>("TavlinGetDecoderLocalVersion");
        auto* decode = e.lib->fn<int(void*, unsigned char*, unsigned char*, int, int)>("TavlinDecodeAFrame");
        auto* close = e.lib->fn<int(void*)>("TavlinCloseDecoder");
        ASSERT_TRUE(open && version && local && decode && close);
        void* h = open(TAVLIN_MODE_1280x720P_236032, 2);
        ASSERT_NE(h, nullptr);
        int major = 0, minor = 0;
        char text[16];
        // A non-zero fill makes stray writes visible. The string and its terminator take text[0]
        // to text[12], so text[13] has to keep 0x55.
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(version(h, &major, &minor), 0);
        EXPECT_EQ(local(h, text), 0);
        EXPECT_EQ(major, e.major);
        EXPECT_EQ(minor, e.minor);
        EXPECT_STREQ(text, e.local);
        EXPECT_EQ(static_cast<uint8_t>(text[13]), 0x55);  // 13 bytes written
        // The version checks run even without a corpus; only the picture comparison depends on it.
        if (!corpus::directory().empty()) {
            corpus::File file = corpus::load(corpus::file_names(40).front());
            // 8-bit planar output is one luma byte for each pixel plus two quarter-size chroma
            // planes: 1280 * 720 * 3 / 2 = 1382400 bytes.
            std::vector<uint8_t> out(1280 * 720 * 3 / 2);
            EXPECT_EQ(decode(h, file.frame(0), out.data(), 2, 8), 0);
            planar.push_back(md5_hex(out.data(), out.size()));
        }
        EXPECT_EQ(close(h), 0);
    }
    // Holds two digests only when the corpus was present for both libraries; otherwise there is
    // nothing to compare.
    if (planar.size() == 2) EXPECT_EQ(planar[0], planar[1]);
}

// ---------------------------------------------------------------------------------------
// Every corpus frame, every output kind of this release, 1, 3, 10 and 16 threads.

class Release10Corpus : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(Release10Corpus, EveryFrameMatchesTheManifest) {
    SKIP_WITHOUT_CORPUS();
    const auto [mode, threads] = GetParam();
    for (const std::string& name : corpus::file_names(mode)) {
        corpus::File file = corpus::load(name);
        // One decoder serves the whole file, switching output kind from call to call, so state
        // left over from an earlier frame or format would show up as a wrong digest.
        R10Handle dec(mode, threads);
        ASSERT_NE(dec.h, nullptr);
        for (int f = 0; f < file.frame_count(); ++f)
            for (const OutputKindName& k : kR10Kinds) {
                std::vector<uint8_t> out(testutil::output_size(dec.inst(), k.format, k.bit_depth));
                const std::string where = name + " frame " + std::to_string(f) + " " + k.kind;
                ASSERT_EQ(TavlinDecodeAFrame(dec.h, file.frame(f), out.data(), k.format, k.bit_depth), 0) << where;
                // The return value alone is not enough: a call also returns 0 when a slice could
                // not be decoded, and then just the error code tells.
                ASSERT_EQ(TavlinGetErrorCode(dec.h), TAVLIN_OK) << where;
                ASSERT_EQ(md5_hex(out.data(), out.size()), corpus::manifest_md5(name, f, k.kind)) << where;
            }
    }
}

// A frame has ten slices: 1 thread takes them in turn, 3 share them unevenly, 10 can take one
// each, and 16 are more than there are slices.
constexpr int kR10ThreadCounts[] = {1, 3, 10, 16};

// GoogleTest needs unique names made of letters, digits and underscores, for example
// mode35_threads3.
std::string mode_and_threads(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return "mode" + std::to_string(std::get<0>(info.param)) + "_threads" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllModes, Release10Corpus,
                         ::testing::Combine(::testing::ValuesIn(kAllModes), ::testing::ValuesIn(kR10ThreadCounts)),
                         mode_and_threads);

// ---------------------------------------------------------------------------------------
// Decode-call behaviour of this release, as a table of cases on frame 0 of a file.

using testutil::ue_at;

// Replaces the first mb_type of slice k (CAVLC) by `value`.
void set_first_mb_type(const DecoderInstance* inst, std::vector<uint8_t>& frame, int k, uint32_t value) {
    // The bits are a string of '0' and '1' characters, so a code of another length can be cut out
    // and joined in.
    testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), k);
    // The header length is the offset of the slice data. The first code there is mb_type only in
    // an intra slice without MBAFF, where mb_field_decoding_flag would come first.
    size_t p = static_cast<size_t>(testutil::slice_header_bits(inst, s));
    const size_t begin = p;
    // Called for its side effect: it moves p past the old code, and the value read is dropped.
    ue_at(s.bits, &p);
    // The new code may differ in length, and the later bits then shift. The value 26 is written as
    // 000011011, nine bits.
    s.bits = s.bits.substr(0, begin) + testutil::ue_bits(value) + s.bits.substr(p);
    testutil::write_slice_bits(s, frame.data());
}

// Rewrites first_mb_in_slice of slice k.
void set_first_mb(const DecoderInstance* inst, std::vector<uint8_t>& frame, int k, uint32_t first_mb) {
    testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), k);
    // first_mb_in_slice is the first element of the slice header, so its code starts at bit 0. The
    // bits behind it may shift, which CAVLC slice data tolerates because it needs no alignment.
    size_t p = 0;
    ue_at(s.bits, &p);
    s.bits = testutil::ue_bits(first_mb) + s.bits.substr(p);
    testutil::write_slice_bits(s, frame.data());
}

constexpr uint8_t kFill = 0xa5;  // what the caller's buffer holds before a call

// The default-size 10-bit YUY2 output of frame 0, as a reference for the size cases.
std::vector<uint8_t> default_yuy2(int mode, corpus::File& file) {
    // No picture size is set on this decoder, so the rows come out at the full width of the mode,
    // which the callers pass on as ref_width.
    R10Handle dec(mode, 2);
    std::vector<uint8_t> out(testutil::output_size(dec.inst(), 0, 10));
    EXPECT_EQ(TavlinDecodeAFrame(dec.h, file.frame(0), out.data(), 0, 10), 0);
    return out;
}

// Rows x pixels of 4 bytes of `out` (stride `width`) equal the reference's (stride
// `ref_width`); everything else in `out` still holds kFill.
void expect_crop(const std::vector<uint8_t>& out, int width, int rows, int pixels, const std::vector<uint8_t>& ref,
                 int ref_width, const std::string& what) {
    for (size_t i = 0; i < out.size(); ++i) {
        // A pixel takes 4 bytes, two 16-bit words. With width 1001 a row has 4004 bytes, so byte
        // 4010 is row 1, pixel 1, and is compared with byte 7680 + 6 = 7686 of a reference 1920
        // pixels wide.
        const size_t row = i / (4 * static_cast<size_t>(width)), px = i % (4 * static_cast<size_t>(width)) / 4;
        const bool inside = row < static_cast<size_t>(rows) && px < static_cast<size_t>(pixels);
        const uint8_t expected = inside ? ref[row * 4 * ref_width + i % (4 * static_cast<size_t>(width))] : kFill;
        if (out[i] != expected) {
            ADD_FAILURE() << what << ": byte " << i << " (row " << row << ", pixel " << px << ")";
            // Stops at the first wrong byte; a shifted picture would otherwise report millions of
            // them.
            return;
        }
    }
}

TEST(Release10, DecodeCallCases) {
    SKIP_WITHOUT_CORPUS();
    const int mode = 35;  // 1920x1080 CAVLC
    const std::string name = corpus::file_names(mode).front();
    corpus::File file = corpus::load(name);
    const std::vector<uint8_t> ref = default_yuy2(mode, file);
    const std::string& ref_md5 = corpus::manifest_md5(name, 0, "r10_yuy2_10");
    // The size cases below compare with ref, so it is first checked against the manifest itself.
    ASSERT_EQ(md5_hex(ref.data(), ref.size()), ref_md5);

    struct Case {
        const char* name;
        int threads;
        // Edits the frame (and may call the decoder first); returns the call's result.
        std::function<int(R10Handle&, std::vector<uint8_t>& frame, std::vector<uint8_t>& out)> run;
        // The return value and the error code are checked separately, because a call that found
        // its ten slices returns 0 even if one of them failed and left a code.
        int result;
        ErrorCode code;
        // Checks the output buffer (null: still all kFill).
        std::function<void(const R10Handle&, const std::vector<uint8_t>& out)> check;
    };
    // Takes a raw output pointer so that cases can pass null or an odd address.
    auto decode = [](R10Handle& d, std::vector<uint8_t>& frame, uint8_t* out, int format, int depth) {
        return TavlinDecodeAFrame(d.h, frame.data(), out, format, depth);
    };
    auto matches_default = [&](const R10Handle&, const std::vector<uint8_t>& out) {
        EXPECT_EQ(md5_hex(out.data(), ref.size()), ref_md5);
    };
    const Case cases[] = {
        {"nine start codes: nothing decoded or written", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             int32_t pos[11];
             EXPECT_EQ(locate_slices(frame.data(), d.inst()->mode->slice_scan_start,
                                     d.inst()->mode->coded_frame_size, pos), 10);
             // Spoils a byte of the tenth start code, so that the scan finds nine slices instead
             // of the ten just confirmed.
             frame[pos[9] + 3] = 2;
             return decode(d, frame, out.data(), 0, 10);
         },
         1, TAVLIN_ERR_SLICE_STRUCTURE, nullptr},
        {"another stream mode: nothing decoded or written", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             // Byte 55 of a coded frame carries the stream mode, and this decoder was opened for
             // mode 35.
             frame[55] = 36;
             return decode(d, frame, out.data(), 0, 10);
         },
         1, TAVLIN_ERR_MODE_MISMATCH, nullptr},
        {"unsupported mb_type: slice data code, call succeeds", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             set_first_mb_type(d.inst(), frame, 2, 26);
             return decode(d, frame, out.data(), 0, 10);
         },
         0, TAVLIN_ERR_SLICE_DATA,
         [&](const R10Handle& d, const std::vector<uint8_t>&) { EXPECT_EQ(d.inst()->call.error_code, ERR10_SLICE_DECODE); }},
        {"slice starting in another slice's run: refused at set-up, the others decode", 4,
         [&](R10Handle& d, auto& frame, auto& out) {
             // Slice 3 should start at 3 * MbsPerSlice; this gives it the first macroblock of
             // slice 2.
             set_first_mb(d.inst(), frame, 3, static_cast<uint32_t>(2 * d.inst()->mode->MbsPerSlice));
             return decode(d, frame, out.data(), 0, 10);
         },
         0, TAVLIN_ERR_SLICE_STRUCTURE,
         [&](const R10Handle& d, const std::vector<uint8_t>&) {
             // The public code is the same one that a missing start code gives. The internal code
             // shows that it was the set-up of the slice that refused it.
             EXPECT_EQ(d.inst()->call.error_code, ERR10_SLICE_SETUP);
             const std::vector<uint32_t> expected = corpus::mb_crcs(name, 0), got = testutil::mb_crcs(d.inst());
             // Slices cover consecutive runs of equal length, so i / run is the slice a macroblock
             // belongs to. Slice 3 was not decoded and is left out of the comparison.
             const int run = d.inst()->mode->MbsPerSlice;
             for (int i = 0; i < d.inst()->mode->PicSizeInMbs; ++i)
                 if (i / run != 3) ASSERT_EQ(got[i], expected[i]) << "macroblock " << i;
         }},
        {"a failed check keeps the code of an earlier failed call", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             // Leaves a code behind. The next call fails on bit depth 7, yet the code of this null
             // frame is the one expected afterwards.
             EXPECT_EQ(TavlinDecodeAFrame(d.h, nullptr, out.data(), 0, 10), 1);
             return decode(d, frame, out.data(), 0, 7);
         },
         1, TAVLIN_ERR_NO_CODED_FRAME, nullptr},
        {"after a successful call a failed check records its own code", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             // The good decode goes to a separate buffer, so that out still holds kFill when the
             // table's default check looks at it.
             std::vector<uint8_t> scratch(out.size());
             EXPECT_EQ(decode(d, frame, scratch.data(), 0, 10), 0);
             return decode(d, frame, out.data(), 0, 7);
         },
         1, TAVLIN_ERR_BIT_DEPTH, nullptr},
        {"negative output format", 3, [&](R10Handle& d, auto& frame, auto& out) { return decode(d, frame, out.data(), -1, 10); },
         1, TAVLIN_ERR_OUTPUT_FORMAT, nullptr},
        {"null output buffer, checked after the slice count", 3,
         [&](R10Handle& d, auto& frame, auto&) { return decode(d, frame, nullptr, 0, 10); }, 1,
         TAVLIN_ERR_NO_OUTPUT_BUFFER, nullptr},
        {"smaller picture size: the top-left part, nothing beyond", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             // The odd width shows that the size is taken as given and not rounded to a pixel
             // pair.
             EXPECT_EQ(TavlinSetPictureSize(d.h, 1001, 700), 0);
             int w = 0, h = 0;
             TavlinGetPictureWidth(d.h, &w);
             TavlinGetPictureHeight(d.h, &h);
             EXPECT_EQ(w, 1001);
             EXPECT_EQ(h, 700);
             return decode(d, frame, out.data(), 0, 10);
         },
         0, TAVLIN_OK,
         [&](const R10Handle&, const std::vector<uint8_t>& out) {
             // Passes 701 rows although 700 are expected, so the extra row reveals a write just
             // past the picture.
             expect_crop(std::vector<uint8_t>(out.begin(), out.begin() + 1001 * 701 * 4), 1001, 700, 1001, ref, 1920,
                         "1001x700");
         }},
        {"larger picture size: the picture, then the caller's bytes", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             EXPECT_EQ(TavlinSetPictureSize(d.h, 1936, 1090), 0);
             // The buffer has to grow before the call: 1936 * 1090 * 4 = 8440960 bytes, against
             // 8294400 for 1920x1080. The 16 pixels to the right and the 10 rows below must keep
             // kFill.
             out.assign(1936 * 1090 * 4, kFill);
             return decode(d, frame, out.data(), 0, 10);
         },
         0, TAVLIN_OK,
         [&](const R10Handle&, const std::vector<uint8_t>& out) { expect_crop(out, 1936, 1080, 1920, ref, 1920, "1936x1090"); }},
        {"planar output at a smaller size is refused", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             // Two rows fewer are enough for a refusal. It is reported as an output format error,
             // and out must stay untouched.
             EXPECT_EQ(TavlinSetPictureSize(d.h, 1920, 1078), 0);
             return decode(d, frame, out.data(), 2, 8);
         },
         1, TAVLIN_ERR_OUTPUT_FORMAT, nullptr},
        {"odd output address", 3,
         [&](R10Handle& d, auto& frame, auto& out) {
             // One spare byte in front puts the 10-bit words at an odd address and also reveals a
             // write before the start of the output.
             std::vector<uint8_t> shifted(ref.size() + 1, kFill);
             const int r = decode(d, frame, shifted.data() + 1, 0, 10);
             // Copies the picture into out because the common check looks at that buffer.
             std::memcpy(out.data(), shifted.data() + 1, ref.size());
             EXPECT_EQ(shifted[0], kFill);
             return r;
         },
         0, TAVLIN_OK, matches_default},
        {"64 threads: kept, at most ten run", 64,
         [&](R10Handle& d, auto& frame, auto& out) {
             // The instance keeps the count it was opened with and does not cut it down to the
             // number of slices.
             EXPECT_EQ(d.inst()->thread_count, 64);
             return decode(d, frame, out.data(), 0, 10);
         },
         0, TAVLIN_OK, matches_default},
    };
    for (const Case& c : cases) {
        // A new decoder, frame copy and filled buffer for each case. Error codes can outlive a
        // call, so a shared decoder would make the result depend on the order of the table.
        R10Handle dec(mode, c.threads);
        ASSERT_NE(dec.h, nullptr) << c.name;
        std::vector<uint8_t> frame = frame_copy(file, 0);
        std::vector<uint8_t> out(ref.size(), kFill);
        EXPECT_EQ(c.run(dec, frame, out), c.result) << c.name;
        EXPECT_EQ(TavlinGetErrorCode(dec.h), c.code) << c.name;
        if (c.check) {
            c.check(dec, out);
        } else {
            // With no check given, the call must not have written anything: the count of fill
            // bytes has to equal the buffer size.
            EXPECT_EQ(std::count(out.begin(), out.end(), kFill), static_cast<std::ptrdiff_t>(out.size())) << c.name;
        }
    }
    // Without a decoder there is no stored code to return, so a null handle has an error code of
    // its own.
    EXPECT_EQ(TavlinGetErrorCode(nullptr), TAVLIN_ERR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------
// Damaged frames: never a crash, an out-of-buffer access (sanitizer run), a hang or a
// half-written picture; a frame with ten slices always returns 0.

TEST(Release10, RandomDamageNeverBreaksADecodeCall) {
    SKIP_WITHOUT_CORPUS();
    // The fixed seed makes a run repeatable. One generator serves the modes in turn, so the damage
    // in a trial depends on the draws before it and changes if modes or trials are added ahead of
    // it.
    std::mt19937 rng(20070717);
    for (int mode : kAllModes) {
        const std::vector<std::string> names = corpus::file_names(mode);
        // One decoder takes the twelve trials of a mode, so whatever a damaged frame leaves behind
        // meets the next one.
        R10Handle dec(mode, 4);
        DecoderInstance* inst = dec.inst();
        std::vector<uint8_t> out(testutil::output_size(inst, 0, 10));
        for (int trial = 0; trial < 12; ++trial) {
            corpus::File file = corpus::load(names[trial % names.size()]);
            // Frames 0 and 1 alternate, so each file needs at least two. Together with trial % 4
            // below, bit flips and all ones fall on frame 0, truncation and zeros on frame 1.
            std::vector<uint8_t> frame = frame_copy(file, trial % 2);
            const int k = static_cast<int>(rng() % 10);
            testutil::SliceBits s = testutil::read_slice_bits(inst, frame.data(), k);
            // Damage begins behind the header, so the slice is still found and set up, and the
            // fault is met while its data is decoded.
            const size_t header = static_cast<size_t>(testutil::slice_header_bits(inst, s)), n = s.bits.size();
            switch (trial % 4) {
                case 0:  // bit flips in the slice data
                    // Trials 0, 4 and 8 make 1, 5 and 9 flips. Two flips may hit the same bit and
                    // cancel out.
                    for (int i = 0; i < 1 + trial; ++i) {
                        const size_t at = header + rng() % (n - header);
                        s.bits[at] = s.bits[at] == '1' ? '0' : '1';
                    }
                    break;
                // Keeps from zero to n - header - 1 bits of data, so at least one bit is lost and
                // the slice may end right after its header.
                case 1: s.bits.resize(header + rng() % (n - header)); break;  // truncated
                // In an Exp-Golomb code a single 1 is the value 0, so a CAVLC slice turns into a
                // run of the shortest codes.
                case 2: std::fill(s.bits.begin() + header, s.bits.end(), '1'); break;
                // The last bit stays as it was. In a CAVLC slice an Exp-Golomb code then meets
                // leading zeros up to the end of the data, far longer than a valid prefix.
                case 3: std::fill(s.bits.begin() + header, s.bits.end() - 1, '0'); break;
            }
            testutil::write_slice_bits(s, frame.data());
            std::fill(out.begin(), out.end(), 0xff);
            const std::string what = "mode " + std::to_string(mode) + " trial " + std::to_string(trial);
            // The start codes and the mode byte are intact, so the call has to return 0 however
            // badly the slice decodes.
            EXPECT_EQ(TavlinDecodeAFrame(dec.h, frame.data(), out.data(), 0, 10), 0) << what;
            // 10-bit output words never exceed 1023, so 0xffff marks a word not written.
            const auto* words = reinterpret_cast<const uint16_t*>(out.data());
            // Counts the words still at 0xffff, that is, those the call did not write, so the
            // expected number is zero.
            const size_t written = std::count(words, words + out.size() / 2, uint16_t{0xffff});
            EXPECT_EQ(written, 0u) << what;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Several instances decoding at once from several host threads, each with its own parallel
// loops, give the bytes of one decoder at a time (the manifest).

TEST(Release10, InstancesDecodeAtOnceFromSeveralHostThreads) {
    SKIP_WITHOUT_CORPUS();
    const int modes[] = {35, 3, 1, 33};
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. The strings are read after the joins.
    std::vector<std::string> failures(std::size(modes));
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < std::size(modes); ++i)
        hosts.emplace_back([&, i] {
            // i is captured by value because the loop moves on while the thread runs. The
            // references stay valid since the threads are joined before the test returns.
            const int mode = modes[i];
            for (const std::string& name : corpus::file_names(mode)) {
                corpus::File file = corpus::load(name);
                // The decoder belongs to this host thread alone; with three threads of its own, it
                // runs its parallel loops beside those of the other hosts.
                R10Handle dec(mode, 3);
                // The second round goes back to frame 0 on a decoder that has just finished the
                // last frame of the file.
                for (int round = 0; round < 2; ++round)
                    for (int f = 0; f < file.frame_count(); ++f)
                        for (const OutputKindName& k : {kR10Kinds[0], kR10Kinds[3], kR10Kinds[5]}) {
                            std::vector<uint8_t> out(testutil::output_size(dec.inst(), k.format, k.bit_depth));
                            if (TavlinDecodeAFrame(dec.h, file.frame(f), out.data(), k.format, k.bit_depth) != 0 ||
                                md5_hex(out.data(), out.size()) != corpus::manifest_md5(name, f, k.kind)) {
                                // Records the first difference and ends this host thread; the
                                // others carry on with their modes.
                                failures[i] = name + " frame " + std::to_string(f) + " " + k.kind;
                                return;
                            }
                        }
            }
        });
    for (std::thread& t : hosts) t.join();
    // A host thread that met no difference leaves its string empty; otherwise the text names the
    // file, frame and output kind.
    for (const std::string& f : failures) EXPECT_EQ(f, "");
}

}  // namespace
