/*
 * Gives the fuzz targets two ways into the decoder: a table of the exported functions, and open
 * instances whose internals a target can drive directly. The table holds the linked-in functions
 * unless TAVLIN_FUZZ_LIBRARY names a shared library, which then replaces every entry. The
 * instances come from the linked-in code whatever that variable says. Both are built on first use
 * and then reused, so decoder state carries over from one fuzz input to the next.
 */
#include "fuzz_support.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/lifecycle.h"
#include "common/cpu_features.h"
#include "frame/image.h"
#include "frame/worker_pool.h"
#include "modes.h"

namespace fuzz {

namespace {

template <typename F>
void load(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    if (!out) {
        std::fprintf(stderr, "fuzz: %s not found in TAVLIN_FUZZ_LIBRARY\n", name);
        std::abort();
    }
}

ApiTable make_api() {
    ApiTable t{TavlinOpenDecoder,        TavlinDecodeAFrame,    TavlinCloseDecoder, TavlinGetCodedFrameSize,
               TavlinGetPictureWidth,    TavlinGetPictureHeight, TavlinGetErrorCode};
    const char* path = std::getenv("TAVLIN_FUZZ_LIBRARY");
    if (!path || !*path) return t;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "fuzz: cannot load %s: %s\n", path, dlerror());
        std::abort();
    }
    load(lib, "TavlinOpenDecoder", t.open);
    load(lib, "TavlinDecodeAFrame", t.decode);
    load(lib, "TavlinCloseDecoder", t.close);
    load(lib, "TavlinGetCodedFrameSize", t.coded_frame_size);
    load(lib, "TavlinGetPictureWidth", t.width);
    load(lib, "TavlinGetPictureHeight", t.height);
    load(lib, "TavlinGetErrorCode", t.error_code);
    return t;
}

}  // namespace

const ApiTable& api() {
    static const ApiTable table = make_api();
    return table;
}

ModeState& mode_state(int mode_index, bool planar) {
    static ModeState states[2][kAllModes.size()];
    ModeState& m = states[planar ? 1 : 0][mode_index];
    if (!m.inst) {
        m.inst = open_decoder_instance(kAllModes[mode_index], 1, detect_cpu_features());
        if (!m.inst) {
            std::fprintf(stderr, "fuzz: open of mode %d failed\n", kAllModes[mode_index]);
            std::abort();
        }
        // aligned_alloc expects a size that is a multiple of the alignment, hence the rounding up:
        // 100 bytes would become 128.
        void* mem = std::aligned_alloc(64, (sizeof(WorkerContext) + 63) / 64 * 64);
        m.ctx = new (mem) WorkerContext{};
        m.ctx->instance = m.inst;
        m.ctx->mode = m.inst->mode;
        m.ctx->tables = &m.inst->tables;
        m.ctx->scaling = m.inst->scaling;
        if (planar) {
            const size_t w = static_cast<size_t>(m.inst->geometry.output_width);
            const size_t h = static_cast<size_t>(m.inst->geometry.output_height);
            m.planar_output.assign(w * h + (w / 2) * (h / 2) * 2, 0);
        }
    }
    return m;
}

// Planar output forces format 2 and needs a state made with planar set, since only that one has
// planar_output sized. Otherwise bit 0 wins over bit 1: selector 6 gives format 3 at 8 bits,
// selector 3 gives format 1 at 10.
int select_fuzz_output_path(ModeState& m, bool planar, uint8_t selector) {
    const int format = planar ? 2 : (selector & 1) ? 1 : (selector & 2) ? 3 : 0;
    const int depth = (selector & 4) ? 8 : 10;
    uint8_t* out = planar ? m.planar_output.data() : nullptr;
    if (!select_output_path(m.inst, out, format, depth)) std::abort();
    return format;
}

}  // namespace fuzz
