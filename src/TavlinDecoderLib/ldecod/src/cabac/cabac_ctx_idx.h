// ctxIdx of the CABAC context models of I slices (H.264 clause 9.3.3.1). A model's ctxIdx is
// ctxIdxOffset (Table 9-34) + ctxBlockCatOffset (Table 9-40, residual elements only) +
// ctxIdxInc. Shared by the context initialisation and the test-side encoder.
#pragma once

// ctxIdxOffset by syntax element (Table 9-34); the ranges are those of I slices.
inline constexpr int kCtxIdxMbTypeI = 3;                  // mb_type: 3..10
inline constexpr int kCtxIdxMbQpDelta = 60;               // 60..63
inline constexpr int kCtxIdxIntraChromaPredMode = 64;     // 64..67
inline constexpr int kCtxIdxPrevIntraPredModeFlag = 68;   // prev_intra4x4 / 8x8_pred_mode_flag
inline constexpr int kCtxIdxRemIntraPredMode = 69;        // rem_intra4x4 / 8x8_pred_mode
inline constexpr int kCtxIdxMbFieldDecodingFlag = 70;     // 70..72
inline constexpr int kCtxIdxCbpLuma = 73;                 // coded_block_pattern prefix: 73..76
inline constexpr int kCtxIdxCbpChroma = 77;               // suffix: bin 0 77..80, bin 1 81..84
inline constexpr int kCtxIdxCbpChromaBin1 = kCtxIdxCbpChroma + 4;
inline constexpr int kCtxIdxEndOfSliceFlag = 276;
inline constexpr int kCtxIdxTransformSize8x8Flag = 399;   // 399..401
// Residual elements, ctxBlockCat < 5.
inline constexpr int kCtxIdxCodedBlockFlag = 85;          // 85..104
inline constexpr int kCtxIdxSignificantFrame = 105;       // significant_coeff_flag: 105..165
inline constexpr int kCtxIdxLastFrame = 166;              // last_significant_coeff_flag: 166..226
inline constexpr int kCtxIdxAbsLevel = 227;               // coeff_abs_level_minus1: 227..275
inline constexpr int kCtxIdxSignificantField = 277;       // 277..337
inline constexpr int kCtxIdxLastField = 338;              // 338..398
// Residual elements, ctxBlockCat 5.
inline constexpr int kCtxIdxSignificantFrameCat5 = 402;   // 402..416
inline constexpr int kCtxIdxLastFrameCat5 = 417;          // 417..425
inline constexpr int kCtxIdxAbsLevelCat5 = 426;           // 426..435
inline constexpr int kCtxIdxSignificantFieldCat5 = 436;   // 436..450
inline constexpr int kCtxIdxLastFieldCat5 = 451;          // 451..459
inline constexpr int kCtxIdxCodedBlockFlagCat5 = 1012;    // 1012..1015

// ctxBlockCat of the residual blocks (clause 9.3.3.1.1.9, Table 9-42), 4:2:0 and 4:2:2.
inline constexpr int kCtxBlockCatLuma16x16Dc = 0;
inline constexpr int kCtxBlockCatLuma16x16Ac = 1;
inline constexpr int kCtxBlockCatLuma4x4 = 2;
inline constexpr int kCtxBlockCatChromaDc = 3;
inline constexpr int kCtxBlockCatChromaAc = 4;
inline constexpr int kCtxBlockCatLuma8x8 = 5;

// ctxBlockCatOffset by ctxBlockCat 0..5 (Table 9-40); significant_coeff_flag and
// last_significant_coeff_flag share a row.
inline constexpr int kCtxBlockCatOffsetCodedBlockFlag[6] = {0, 4, 8, 12, 16, 0};
inline constexpr int kCtxBlockCatOffsetSignificant[6] = {0, 15, 29, 44, 47, 0};
inline constexpr int kCtxBlockCatOffsetAbsLevel[6] = {0, 10, 20, 30, 39, 0};

// ctxIdxOffset + ctxBlockCatOffset of each residual element for one ctxBlockCat: the ctxIdx of
// ctxIdxInc 0.
struct ResidualCtxIdx {
    int coded_block_flag;
    int significant_frame, last_frame;
    int significant_field, last_field;
    int abs_level;
};

constexpr ResidualCtxIdx residual_ctx_idx(int ctx_block_cat) {
    if (ctx_block_cat == kCtxBlockCatLuma8x8)
        return {kCtxIdxCodedBlockFlagCat5,   kCtxIdxSignificantFrameCat5, kCtxIdxLastFrameCat5,
                kCtxIdxSignificantFieldCat5, kCtxIdxLastFieldCat5,        kCtxIdxAbsLevelCat5};
    const int sig = kCtxBlockCatOffsetSignificant[ctx_block_cat];
    return {kCtxIdxCodedBlockFlag + kCtxBlockCatOffsetCodedBlockFlag[ctx_block_cat],
            kCtxIdxSignificantFrame + sig,
            kCtxIdxLastFrame + sig,
            kCtxIdxSignificantField + sig,
            kCtxIdxLastField + sig,
            kCtxIdxAbsLevel + kCtxBlockCatOffsetAbsLevel[ctx_block_cat]};
}
