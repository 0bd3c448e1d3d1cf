// Placeholder: replaced by the neighbour derivation.
#include "neighbours.h"

void build_mb_tables(DecoderInstance* inst) {
    // Mode 2 is DC, the same constant predict_intra8x8_mode returns, so stored and returned modes
    // agree.
    for (int32_t i = 0; i < intra_mode_map_size(inst); ++i) inst->intra_mode_map[i] = 2;
}
void setup_mb_neighbours(const DecoderInstance*, int32_t) {}
void reset_intra_modes(const DecoderInstance*, int32_t) {}
int32_t predict_intra8x8_mode(const DecoderInstance*, int32_t, int, int32_t) { return 2; }
NeighbourLocation derive_neighbour_location(const DecoderInstance*, int32_t, int, int, bool) {
    // Value-initialisation zeroes the fields, so available is 0 and every location reads as not
    // available.
    return NeighbourLocation{};
}
