/*
 * Holds the constant parameters of the supported stream types and derives the coefficient scaling
 * tables from them. A caller looks up a mode by its type number and passes the result to the table
 * builder, which multiplies the mode's weight matrices by the standard's normAdjust factors. The
 * matrices are stored by rows, the scaling tables by columns.
 */
#include "tables/stream_modes.h"

#include "tables/h264_tables.h"

namespace {

// Weight matrices, row-major: row y lists x = 0..3 (0..7).
constexpr uint8_t kWeight4A[16] = {16, 22, 28, 40, 22, 28, 40, 44, 28, 40, 44, 48, 40, 44, 48, 60};
constexpr uint8_t kWeight4B[16] = {16, 20, 26, 32, 20, 26, 32, 38, 26, 32, 38, 44, 32, 38, 44, 50};
constexpr uint8_t kWeight4C[16] = {16, 21, 27, 34, 21, 27, 34, 41, 27, 34, 41, 46, 34, 41, 46, 54};

// Not symmetric, so x and y must not be swapped: x = 4, y = 0 holds 27, while x = 0, y = 4 holds
// 24.
constexpr uint8_t kWeight8A[64] = {
    16, 18, 19, 21, 27, 33, 81, 87,  //
    18, 19, 21, 24, 30, 33, 81, 87,  //
    19, 21, 24, 27, 30, 78, 84, 90,  //
    21, 24, 27, 30, 33, 78, 84, 90,  //
    24, 27, 30, 33, 78, 81, 84, 90,  //
    24, 27, 30, 33, 78, 81, 84, 93,  //
    27, 30, 33, 78, 78, 81, 87, 93,  //
    30, 33, 33, 78, 81, 84, 87, 96,
};

constexpr uint8_t kWeight8C[64] = {
    16, 19, 20, 23, 24, 26, 32, 42,  //
    18, 19, 22, 24, 26, 32, 36, 42,  //
    18, 20, 23, 24, 26, 32, 36, 63,  //
    19, 20, 23, 26, 32, 36, 42, 63,  //
    20, 22, 24, 26, 32, 36, 59, 63,  //
    22, 23, 24, 26, 32, 36, 59, 68,  //
    22, 23, 24, 26, 32, 42, 59, 68,  //
    22, 23, 24, 26, 36, 42, 59, 72,
};

// Symmetric, but not a function of x + y: the diagonal x + y = 3 holds both 21 and 19, so it
// cannot be built from 15 values.
constexpr uint8_t kWeight8E[64] = {
    16, 18, 19, 21, 22, 24, 26, 32,  //
    18, 19, 19, 21, 22, 24, 26, 32,  //
    19, 19, 21, 22, 22, 24, 26, 32,  //
    21, 21, 22, 22, 23, 24, 26, 34,  //
    22, 22, 22, 23, 24, 25, 26, 34,  //
    24, 24, 24, 24, 25, 26, 34, 36,  //
    26, 26, 26, 26, 26, 34, 36, 38,  //
    32, 32, 32, 34, 34, 36, 38, 42,
};

// Matrices 8B and 8D depend only on x + y.
constexpr uint8_t kDiagonal8B[15] = {16, 18, 19, 21, 24, 27, 30, 33, 78, 81, 84, 87, 90, 93, 96};
constexpr uint8_t kDiagonal8D[15] = {16, 18, 19, 20, 22, 23, 24, 26, 32, 36, 42, 59, 63, 68, 72};

// Expands 15 diagonal values into a full row-major matrix at compile time. x + y runs from 0 to
// 14, which is why the array reference demands exactly 15 entries. In 8B, x = 2, y = 3 takes
// diag[5] = 27.
struct DiagonalMatrix {
    uint8_t values[64];
    constexpr explicit DiagonalMatrix(const uint8_t (&diag)[15]) : values() {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) values[8 * y + x] = diag[x + y];
    }
};
constexpr DiagonalMatrix kWeight8B(kDiagonal8B);
constexpr DiagonalMatrix kWeight8D(kDiagonal8D);

// clang-format off
#define MODE_420_1080(type, size, mbaff, w8)                                              \
    StreamMode{type, size, 1440, 1080, 1440, 1088, 720, 544, 90, 68, 6120, 612,             \
               (mbaff) ? 180 : 90, 1, 2, 4, 8, 1, (mbaff) ? 0 : 1, (mbaff), (mbaff), 4, 4,           \
               (mbaff) ? 9216 : 5120, kWeight4A, w8}
// The initialisers are positional and must follow the member order of StreamMode. This form has no
// mbaff parameter: the values that depend on it elsewhere are fixed here.
#define MODE_420_720(type, size)                                                          \
    StreamMode{type, size, 960, 720, 960, 720, 480, 360, 60, 45, 2700, 270, 60, 1, 2, 4, 8, \
               1, 1, 0, 0, 4, 4, 5120, kWeight4A, kWeight8B.values}
// 1080 is not a multiple of 16, so the planes have 1088 rows, or 68 macroblock rows, and 120 x 68
// gives 8160 macroblocks. The mbaff argument switches several values together, such as 240 for 120
// and 9216 for 5120.
#define MODE_422_1080(type, size, mbaff, w8)                                              \
    StreamMode{type, size, 1920, 1080, 1920, 1088, 960, 1088, 120, 68, 8160, 816,           \
               (mbaff) ? 240 : 120, 2, 4, 8, 16, 0, (mbaff) ? 0 : 1, (mbaff), (mbaff), 3, 3,         \
               (mbaff) ? 9216 : 5120, kWeight4B, w8}
#define MODE_422_720(type, size)                                                          \
    StreamMode{type, size, 1280, 720, 1280, 720, 640, 720, 80, 45, 3600, 360, 80, 2, 4, 8,  \
               16, 0, 1, 0, 0, 4, 4, 5120, kWeight4C, kWeight8E}

// The two types of each neighbouring pair, such as 1 and 2, differ only in their second value.
const StreamMode kStreamModes[] = {
    MODE_420_1080(1, 232448, 1, kWeight8A),
    MODE_420_1080(2, 280576, 1, kWeight8A),
    MODE_420_1080(3, 232448, 0, kWeight8B.values),
    MODE_420_1080(4, 280576, 0, kWeight8B.values),
    MODE_420_720(8, 116224),
    MODE_420_720(9, 140288),
    MODE_422_1080(33, 472064, 1, kWeight8C),
    MODE_422_1080(34, 568320, 1, kWeight8C),
    MODE_422_1080(35, 472064, 0, kWeight8D.values),
    MODE_422_1080(36, 568320, 0, kWeight8D.values),
    MODE_422_720(40, 236032),
    MODE_422_720(41, 284160),
};
// clang-format on

int norm_class_4x4(int x, int y) {
    if ((x % 2 == 0) && (y % 2 == 0)) return 0;
    if ((x % 2 == 1) && (y % 2 == 1)) return 1;
    return 2;
}

// Depends on each coordinate only as a multiple of 4, 2 modulo 4, or odd. The tests exclude one
// another, so their order does not matter. What remains for class 5 is one coordinate at 2 modulo
// 4 and the other odd, such as x = 2, y = 1.
int norm_class_8x8(int x, int y) {
    if (x % 4 == 0 && y % 4 == 0) return 0;
    if (x % 2 == 1 && y % 2 == 1) return 1;
    if (x % 4 == 2 && y % 4 == 2) return 2;
    if ((x % 4 == 0 && y % 2 == 1) || (x % 2 == 1 && y % 4 == 0)) return 3;
    if ((x % 4 == 0 && y % 4 == 2) || (x % 4 == 2 && y % 4 == 0)) return 4;
    return 5;
}

}  // namespace

// The result points into the constant table, so it stays valid and is not to be freed. Type
// numbers have gaps, and one such as 5 gives null.
const StreamMode* find_stream_mode(int32_t type) {
    for (const StreamMode& m : kStreamModes)
        if (m.compression_type == type) return &m;
    return nullptr;
}

// Fills the tables for the six values of m. The index changes from 8y + x in the weights to 8x + y
// in the output, the coefficient order of the inverse scans: the weight for x = 4, y = 0 is read
// at 4 and its product stored at 32.
void build_level_scale_tables(const StreamMode& mode, LevelScaleTables& out) {
    for (int m = 0; m < 6; ++m) {
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y)
                out.level_scale_8x8[m][8 * x + y] =
                    mode.weight_8x8[8 * y + x] * kNormAdjust8x8[m][norm_class_8x8(x, y)];
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
                const int32_t v = mode.weight_4x4[4 * y + x] * kNormAdjust4x4[m][norm_class_4x4(x, y)];
                // A mode has a single 4x4 matrix, so both sets receive the same values.
                out.level_scale_4x4[0][m][4 * x + y] = v;
                out.level_scale_4x4[1][m][4 * x + y] = v;
            }
    }
}
