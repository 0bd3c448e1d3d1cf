/*
 * Sets up a decoder instance for its tables and reads neighbour positions out of it. An unknown
 * mode or a failed allocation leaves inst null; ok() must be checked first, since the lookups
 * dereference inst without a test.
 */
#include "mb_geometry.h"

#include "api/lifecycle.h"
#include "common/cpu_features.h"
#include "mb/neighbours.h"

MbGeometry::MbGeometry(int compression_type) {
    mode = find_stream_mode(compression_type);
    if (!mode) return;
    inst = new DecoderInstance{};
    prepare_instance(inst, *mode, detect_cpu_features());
    if (alloc_frame_tables(inst) != 1) {
        delete inst;
        inst = nullptr;
        return;
    }
    mbs.resize(inst->mode->PicSizeInMbs);
}

MbGeometry::~MbGeometry() {
    if (!inst) return;
    free_frame_tables(inst);
    delete inst;
}

NeighbourLocation MbGeometry::luma(int32_t mb_addr, int xN, int yN) const {
    return derive_neighbour_location(*inst->mode, inst->tables, mb_addr, xN, yN, true);
}

NeighbourLocation MbGeometry::chroma(int32_t mb_addr, int xN, int yN) const {
    return derive_neighbour_location(*inst->mode, inst->tables, mb_addr, xN, yN, false);
}

// mb_addr indexes the neighbour table directly, and a kind other than NB_A is answered as B.
int32_t MbGeometry::pair_neighbour(int32_t mb_addr, int kind) const {
    const NeighbourEntry& e = inst->tables.mb_neighbours[mb_addr];
    if (kind == NB_A) return e.avail_a ? e.addr_a : -1;
    return e.avail_b ? e.addr_b : -1;
}
