// Band writer signature, packed output kinds and the writer table.
#pragma once
#include <cstdint>

struct DecoderInstance;

// Band writer: converts picture rows [first_row, end_row) into the call's output buffer.
using WriteBandFn = void (*)(const DecoderInstance* inst, int first_row, int end_row);

// The five packed output kinds. Formats 0 and 1 at depth 10 or 8, and format 3 (v216).
enum OutputKind : int { kYuy2_10 = 0, kUyvy_10, kV216, kYuy2_8, kUyvy_8, kOutputKindCount };

// Writer table: filled once with the plain forms, then overridden per instruction set.
struct BandWriterTable {
    WriteBandFn packed422[kOutputKindCount];
    WriteBandFn upsampling[2][kOutputKindCount];  // [progressive][kind]
    WriteBandFn planar10[2];                      // output format 4: [chroma 4:2:2]
};
