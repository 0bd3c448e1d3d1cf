// Neighbour derivation in MBAFF frames (clause 6.4.12.2, Table 6-4): results depend on the
// field/frame state of the current and neighbouring pairs, so they run per macroblock.
#include "mb/neighbour_location.h"
#include "mb/neighbour_variants.h"

namespace {

inline NeighbourLocation luma_location(const StreamMode&, const MbTables& tables, int32_t n, int xN, int yN) {
    return finish_location(tables, pick_mbaff(tables, n, xN, yN, 16, 16), xN, 16, 16, true);
}

template <int kMaxH>
inline NeighbourLocation chroma_location(const MbTables& tables, int32_t n, int xN, int yN) {
    return finish_location(tables, pick_mbaff(tables, n, xN, yN, 8, kMaxH), xN, 8, kMaxH, false);
}

template <int kMaxH>
void derive_chroma_mbaff(const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    out[0] = chroma_location<kMaxH>(tables, mb_addr, -1, 0);
    out[1] = chroma_location<kMaxH>(tables, mb_addr, 0, -1);
    out[2] = chroma_location<kMaxH>(tables, mb_addr, 4, -1);
    out[3] = chroma_location<kMaxH>(tables, mb_addr, -1, 4);
    if (kMaxH > 8) {
        out[4] = chroma_location<kMaxH>(tables, mb_addr, -1, 8);
        out[5] = chroma_location<kMaxH>(tables, mb_addr, -1, 12);
    } else {
        // Rows 8 and 12 lie below a 4:2:0 macroblock: not computed, left unavailable.
        out[4] = out[5] = NeighbourLocation{0, 0, 0, 0, 0, 0};
    }
}

}  // namespace

void derive_luma_abd_mbaff(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    derive_luma_abd_with<luma_location>(mode, tables, mb_addr, out);
}

void derive_luma_extra_mbaff(const StreamMode& mode, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[3]) {
    derive_luma_extra_with<luma_location>(mode, tables, mb_addr, out);
}

void derive_chroma_mbaff_420(const StreamMode&, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    derive_chroma_mbaff<8>(tables, mb_addr, out);
}

void derive_chroma_mbaff_422(const StreamMode&, const MbTables& tables, int32_t mb_addr, NeighbourLocation out[6]) {
    derive_chroma_mbaff<16>(tables, mb_addr, out);
}
