// The exported interface: results, output parameters and error-code mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/error_codes.h"
#include "decode_util.h"
#include "TavlinDecoder.h"

namespace {

// The upper two bits are ignored: 0xC1 & 0x3F is 1, a known mode. A value that is no mode, such as
// 0x2A (42), returns 1 and still overwrites the output with 0, which the -5 set before each call
// makes visible.
TEST(Interface, GetStypeReadsLowSixBitsOfByte55) {
    struct Case {
        uint8_t byte55;
        int result;
        int type;
    };
    const Case cases[] = {{0xC1, 0, 1}, {0x05, 1, 0}, {0x29, 0, 41}, {0x2A, 1, 0}, {0x21, 0, 33}, {0x00, 1, 0}};
    std::vector<uint8_t> frame(64, 0);
    for (const Case& c : cases) {
        frame[55] = c.byte55;
        CompressionType type = static_cast<CompressionType>(-5);
        EXPECT_EQ(TavlinGetStype(frame.data(), &type), c.result) << int(c.byte55);
        EXPECT_EQ(type, c.type) << int(c.byte55);
    }
    CompressionType type = static_cast<CompressionType>(-5);
    EXPECT_EQ(TavlinGetStype(nullptr, &type), 1);
    EXPECT_EQ(type, 0);
}

// The outputs start with distinct values, so a getter that stored anything before testing the
// handle would show up in the comparisons at the end. The frame and output buffers are real, which
// leaves the null handle as the reason for the refusal.
TEST(Interface, NullHandleFailsEverywhereAndWritesNothing) {
    int v = 77, w = 78;
    CompressionType t = static_cast<CompressionType>(-7);
    char text[16] = "unchanged";
    std::vector<uint8_t> frame(1000), out(1000);
    EXPECT_EQ(TavlinDecodeAFrame(nullptr, frame.data(), out.data(), 0, 10), 1);
    EXPECT_EQ(TavlinCloseDecoder(nullptr), 1);
    EXPECT_EQ(TavlinGetDecoderMode(nullptr, &t), 1);
    EXPECT_EQ(TavlinGetCodedFrameSize(nullptr, &v), 1);
    EXPECT_EQ(TavlinGetPictureWidth(nullptr, &v), 1);
    EXPECT_EQ(TavlinGetPictureHeight(nullptr, &v), 1);
    EXPECT_EQ(TavlinGetDecoderVersion(nullptr, &v, &w), 1);
    EXPECT_EQ(TavlinGetDecoderLocalVersion(nullptr, text), 1);
    EXPECT_EQ(TavlinSetPictureSize(nullptr, 4000, 4000), 1);
    EXPECT_EQ(TavlinGetErrorCode(nullptr), TAVLIN_ERR_INVALID_HANDLE);
    EXPECT_EQ(v, 77);
    EXPECT_EQ(w, 78);
    EXPECT_EQ(t, -7);
    EXPECT_STREQ(text, "unchanged");
}

TEST(Interface, VersionsAndFixedExports) {
    testutil::Handle dec(35, 2);
    ASSERT_NE(dec.h, nullptr);
    int major = 0, minor = 0;
    EXPECT_EQ(TavlinGetDecoderVersion(dec.h, &major, &minor), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    char text[20];
    // The fill shows where the copy stops: bytes 0 to 12 are replaced and byte 13 must keep 0x5a.
    std::memset(text, 0x5a, sizeof text);
    EXPECT_EQ(TavlinGetDecoderLocalVersion(dec.h, text), 0);
    EXPECT_EQ(std::memcmp(text, "20071214_JPN", 13), 0);  // 12 characters and the zero byte
    EXPECT_EQ(text[13], 0x5a);
    EXPECT_EQ(fnTavlinDecoder(), 42);
    EXPECT_EQ(nTavlinDecoder, 0);
    CTavlinDecoder a, b;
    EXPECT_EQ(&(a = b), &a);
}

// The lower limit is the current size, not the size of the mode: 1920 x 1080 is accepted while it
// is current and refused once the picture is 2000 x 1100. One row or column too few is enough for
// a refusal, and a refused call leaves both dimensions as they were.
TEST(Interface, SetPictureSizeOnlyGrows) {
    testutil::Handle dec(35, 1);
    int w = 0, h = 0;
    EXPECT_EQ(TavlinSetPictureSize(dec.h, 1919, 1080), 1);
    EXPECT_EQ(TavlinSetPictureSize(dec.h, 1920, 1079), 1);
    TavlinGetPictureWidth(dec.h, &w);
    TavlinGetPictureHeight(dec.h, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    EXPECT_EQ(TavlinSetPictureSize(dec.h, 1920, 1080), 0);
    EXPECT_EQ(TavlinSetPictureSize(dec.h, 2000, 1100), 0);
    TavlinGetPictureWidth(dec.h, &w);
    TavlinGetPictureHeight(dec.h, &h);
    EXPECT_EQ(w, 2000);
    EXPECT_EQ(h, 1100);
    EXPECT_EQ(TavlinSetPictureSize(dec.h, 1920, 1080), 1);
}

// Writes the internal code straight into the instance, so the mapping is tested without a frame
// that provokes each error. The sampled values from 0 to 10 pass unchanged, 11 and 29 become 10,
// while 12, 17 and 28 become 11, and 30 and -1 become 12.
TEST(Interface, ErrorCodeMapping) {
    struct Case {
        int internal;
        int exported;
    };
    const Case cases[] = {{0, 0},  {1, 1},   {2, 2},   {5, 5},   {7, 7},   {8, 8},   {9, 9},   {10, 10},
                          {11, 10}, {29, 10}, {12, 11}, {17, 11}, {28, 11}, {30, 12}, {-1, 12}};
    testutil::Handle dec(40, 1);
    for (const Case& c : cases) {
        dec.inst()->call.error_code = c.internal;
        EXPECT_EQ(TavlinGetErrorCode(dec.h), c.exported) << c.internal;
    }
}

// Argument checks of a decode call, in their order; none of them decodes.
TEST(Interface, DecodeArgumentChecks) {
    testutil::Handle dec(40, 2);
    ASSERT_NE(dec.h, nullptr);
    EXPECT_EQ(TavlinGetErrorCode(dec.h), TAVLIN_OK);  // before the first decode
    // Sized for mode 40: 236032 is its coded frame size and 1280 x 720 x 4 its packed 10-bit
    // output. Byte 55 names the same mode, so the arguments varied below are what each call is
    // refused for.
    std::vector<uint8_t> frame(236032, 0), out(1280 * 720 * 4, 0xee);
    frame[55] = 40;
    struct Case {
        uint8_t* frame;
        uint8_t* out;
        int format, depth;
        ErrorCode expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, 10, TAVLIN_ERR_NO_CODED_FRAME},  // the coded frame is tested first
        {frame.data(), nullptr, 0, 10, TAVLIN_ERR_NO_OUTPUT_BUFFER},
        {frame.data(), out.data(), -1, 10, TAVLIN_ERR_OUTPUT_FORMAT},
        {frame.data(), out.data(), 5, 10, TAVLIN_ERR_OUTPUT_FORMAT},
        {frame.data(), out.data(), 4, 8, TAVLIN_ERR_BIT_DEPTH},  // planar 10-bit: depth 10 only
        {frame.data(), out.data(), 0, 9, TAVLIN_ERR_BIT_DEPTH},
        {frame.data(), out.data(), 1, 16, TAVLIN_ERR_BIT_DEPTH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TavlinDecodeAFrame(dec.h, c.frame, c.out, c.format, c.depth), 1);
        EXPECT_EQ(TavlinGetErrorCode(dec.h), c.expected);
    }
    EXPECT_EQ(out[0], 0xee);  // nothing was written
}

// Only the interface is exported from either shared library (release 1.1 and release 1.0).
TEST(Interface, SharedLibrariesExportOnlyTheInterface) {
    for (const char* library : {TAVLIN_SHARED_LIBRARY, TAVLIN_R10_SHARED_LIBRARY}) {
        const std::string cmd = std::string("nm -D --defined-only ") + library + " 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::set<std::string> symbols;
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            // Three fields are required, so a line without an address is skipped. Each width is
            // one less than its array, leaving room for the zero byte.
            char addr[64], kind[8], name[400];
            // Sanitizer builds add their own instrumentation symbols (__asan..., __odr_asan...).
            if (std::sscanf(line, "%63s %7s %399s", addr, kind, name) == 3 && std::strncmp(name, "__", 2) != 0)
                symbols.insert(name);
        }
        pclose(p);
        // An nm that cannot run prints nothing to the pipe, so an empty set means a skip instead
        // of a failed comparison. The skip leaves the whole test, which is why the pipe is closed
        // first.
        if (symbols.empty()) GTEST_SKIP() << "nm is not available";
        // The whole set is compared, so an extra export fails as well as a missing one. The
        // mangled names are the two constructor variants (complete and base object) and the copy
        // assignment of CTavlinDecoder.
        const std::set<std::string> expected = {
            "TavlinOpenDecoder", "TavlinDecodeAFrame", "TavlinCloseDecoder", "TavlinGetDecoderMode",
            "TavlinGetCodedFrameSize", "TavlinGetPictureWidth", "TavlinGetPictureHeight", "TavlinGetDecoderVersion",
            "TavlinGetDecoderLocalVersion", "TavlinSetPictureSize", "TavlinGetStype", "TavlinGetErrorCode",
            "fnTavlinDecoder", "nTavlinDecoder",
            "_ZN14CTavlinDecoderC1Ev", "_ZN14CTavlinDecoderC2Ev", "_ZN14CTavlinDecoderaSERKS_",
        };
        EXPECT_EQ(symbols, expected) << library;
    }
}

}  // namespace
