/*
 * Builds coded frames whose slices are packed one after another from the mode's scan start. One
 * minimal frame per mode is written with the frame writer, split back into its NAL units and
 * cached. Frames are then put together from given units, or from the cached ones with one swapped
 * for the caller's bytes. Both assemblers start from a zeroed frame, so each start code needs only
 * its final 01 stored.
 */
#include "fuzz_frames.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "frame_writer.h"
#include "tables/stream_modes.h"

namespace fuzz {

namespace {

constexpr int kModeByte = 55;
constexpr int kFreeTail = 256;

std::vector<std::vector<uint8_t>> make_fillers(int mode) {
    MbGeometry g(mode);
    if (!g.ok()) std::abort();
    FrameDesc desc;
    desc.compression_type = mode;
    desc.slices.resize(kSliceCount);
    for (SliceDesc& s : desc.slices) s.mbs.resize(g.mbaff() ? 2 : 1);
    const WrittenFrame w = write_coded_frame(desc, g);
    // The slices follow one another from the scan start; each begins with 00 00 00 01.
    std::vector<std::vector<uint8_t>> out;
    const std::vector<uint8_t>& b = w.bytes;
    size_t p = static_cast<size_t>(g.mode->slice_scan_start);
    for (int k = 0; k < kSliceCount; ++k) {
        if (!(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 0 && b[p + 3] == 1)) std::abort();
        size_t q = p + 4;
        while (q + 3 < b.size() && !(b[q] == 0 && b[q + 1] == 0 && b[q + 2] == 0 && b[q + 3] == 1)) ++q;
        if (k == kSliceCount - 1) {
            // The last slice runs up to the zero padding; keep its bytes up to the last non-zero one.
            q = p + 4;
            size_t last = q;
            for (size_t i = q; i < q + 4096 && i < b.size(); ++i)
                if (b[i]) last = i + 1;
            q = last;
        } else {
            // Trailing zero bytes before the next start code belong to no slice.
            while (q > p + 4 && b[q - 1] == 0) --q;
        }
        out.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(p + 4), b.begin() + static_cast<std::ptrdiff_t>(q));
        p = q;
        while (p + 3 < b.size() && !(b[p] == 0 && b[p + 1] == 0 && b[p + 2] == 0 && b[p + 3] == 1)) ++p;
    }
    return out;
}

}  // namespace

// Filled on the first request for a mode. Inserting into a std::map moves no existing element, so
// a returned reference stays valid while other modes are added.
const std::vector<std::vector<uint8_t>>& filler_slices(int mode) {
    static std::map<int, std::vector<std::vector<uint8_t>>> cache;
    auto it = cache.find(mode);
    if (it == cache.end()) it = cache.emplace(mode, make_fillers(mode)).first;
    return it->second;
}

std::vector<uint8_t> assemble_frame(int mode, const std::vector<const std::vector<uint8_t>*>& nals) {
    const StreamMode* m = find_stream_mode(mode);
    if (!m) std::abort();
    std::vector<uint8_t> frame(static_cast<size_t>(m->coded_frame_size), 0);
    frame[kModeByte] = static_cast<uint8_t>(mode);
    const size_t end = frame.size() - kFreeTail;
    size_t p = static_cast<size_t>(m->slice_scan_start);
    for (const std::vector<uint8_t>* nal : nals) {
        // A unit that does not fit whole is left out, together with all units after it.
        if (p + 4 + nal->size() > end) break;
        frame[p + 3] = 1;
        std::memcpy(frame.data() + p + 4, nal->data(), nal->size());
        p += 4 + nal->size();
    }
    return frame;
}

// A slot outside 0..9, such as -1, matches no k and gives the plain filler frame; nal is then
// never read and may be null. The whole vector is reassigned, so a reused one keeps no bytes of an
// earlier, longer slice.
void frame_with_slice(int mode, int slot, const uint8_t* nal, size_t nal_size, std::vector<uint8_t>& frame) {
    const std::vector<std::vector<uint8_t>>& fillers = filler_slices(mode);
    const StreamMode* m = find_stream_mode(mode);
    frame.assign(static_cast<size_t>(m->coded_frame_size), 0);
    frame[kModeByte] = static_cast<uint8_t>(mode);
    const size_t end = frame.size() - kFreeTail;
    size_t p = static_cast<size_t>(m->slice_scan_start);
    for (int k = 0; k < kSliceCount; ++k) {
        const uint8_t* src = k == slot ? nal : fillers[k].data();
        size_t n = k == slot ? nal_size : fillers[k].size();
        if (p + 4 >= end) break;
        // An oversized slice is cut here, not dropped. p then lands exactly on end, so the next
        // pass leaves the loop and the later slices are absent.
        if (p + 4 + n > end) n = end - p - 4;
        frame[p + 3] = 1;
        if (n) std::memcpy(frame.data() + p + 4, src, n);
        p += 4 + n;
    }
}

}  // namespace fuzz
