#include "frame/slice_scan.h"

#include <cstddef>
#include <cstring>

int locate_slices(const uint8_t* frame, int32_t scan_start, int32_t coded_frame_size, int32_t positions[11]) {
    int count = 0;
    int32_t p = scan_start;
    while (p + 3 < coded_frame_size && count < kSliceCount) {
        // Skip quickly to the next zero byte pair candidate.
        const void* z = std::memchr(frame + p, 0, static_cast<size_t>(coded_frame_size - 3 - p));
        if (!z) break;
        p = static_cast<int32_t>(static_cast<const uint8_t*>(z) - frame);
        if (frame[p + 1] == 0 && frame[p + 2] == 0 && frame[p + 3] == 1) positions[count++] = p;
        ++p;
    }
    positions[count] = coded_frame_size - 256;
    return count;
}
