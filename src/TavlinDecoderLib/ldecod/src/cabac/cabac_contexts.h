// CABAC context models of one slice (I slices), named by syntax element.
#pragma once
#include <bit>
#include <cstdint>

// One byte per model: pStateIdx in the low seven bits, valMPS in the top bit, so that the
// decoding engine reads and writes a model as one byte (cabac_model_state) and indexes its
// tables with it.
struct CabacContextModel {
    uint8_t pStateIdx : 7;
    uint8_t valMPS : 1;
};
static_assert(sizeof(CabacContextModel) == 1);

// The model as the byte pStateIdx + 128 * valMPS, and back. On a little-endian host the
// bit-fields are allocated from the lowest bit (pStateIdx low: the layout GCC and clang give
// on x86 and aarch64; a test checks it), so the byte is the model itself; a big-endian host
// allocates them from the highest bit, and the byte is put together from the fields.
inline uint32_t cabac_model_state(const CabacContextModel* m) {
    if constexpr (std::endian::native == std::endian::little) return std::bit_cast<uint8_t>(*m);
    return m->pStateIdx + 128u * m->valMPS;
}
inline void cabac_set_model_state(CabacContextModel* m, uint32_t state) {
    if constexpr (std::endian::native == std::endian::little) {
        *m = std::bit_cast<CabacContextModel>(static_cast<uint8_t>(state));
    } else {
        m->pStateIdx = static_cast<uint8_t>(state & 127);
        m->valMPS = static_cast<uint8_t>((state >> 7) & 1);
    }
}

// Rows of the residual arrays by block type.
enum CabacBlockType : int {
    CABAC_BLK_LUMA16_DC = 0,
    CABAC_BLK_LUMA16_AC = 1,
    CABAC_BLK_LUMA8x8 = 2,
    CABAC_BLK_LUMA8x4 = 3,
    CABAC_BLK_LUMA4x8 = 4,
    CABAC_BLK_LUMA4x4 = 5,
    CABAC_BLK_CHROMA_DC = 6,
    CABAC_BLK_CHROMA_AC = 7,
};

struct CabacMbContexts {
    CabacContextModel mb_type[4][11];          // row 0 entries 0..2: ctxIdx 3..5
    CabacContextModel mb_qp_delta[4];          // ctxIdx 60..63
    CabacContextModel mb_field_decoding_flag[4];  // ctxIdx 70..72
    CabacContextModel transform_size_8x8_flag[3]; // ctxIdx 399..401
};

struct CabacResidualContexts {
    CabacContextModel intra_pred_mode[2];         // ctxIdx 68 (prev flag), 69 (rem)
    CabacContextModel intra_chroma_pred_mode[4];  // ctxIdx 64..67
    CabacContextModel coded_block_pattern[3][4];  // luma 73..76, chroma bin0 77..80, bin1 81..84
    CabacContextModel coded_block_flag[10][4];
    CabacContextModel significant_frame[10][15];
    CabacContextModel last_frame[10][15];
    CabacContextModel level_first[10][5];
    CabacContextModel level_other[10][5];
    CabacContextModel significant_field[10][15];
    CabacContextModel last_field[10][15];
};
