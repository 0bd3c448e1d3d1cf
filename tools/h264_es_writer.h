// Standard H.264 Annex B elementary stream from coded frames of one stream mode.
//
// The coded frames carry only slice NAL units; every parameter a sequence or picture
// parameter set would hold is fixed by the stream mode. This writer produces those
// parameter sets from the mode and appends the frames' slices, so that any H.264 decoder
// can decode the result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Presentation facts a coded frame does not carry, written as VUI (Annex E) so that players
// show the right shape, rate and field order.
struct EsPresentation {
    int rate_num = 0, rate_den = 1;  // frames per second; timing_info when rate_num > 0
    int sar_num = 1, sar_den = 1;    // sample aspect ratio (aspect_ratio_info)
    bool top_field_first = false;    // pic_struct 3 in a picture timing SEI per frame
};

// Sequence and picture parameter set NAL units (with 00 00 00 01 start codes) for a mode;
// empty for an unsupported mode. With `presentation` the SPS carries VUI.
std::vector<uint8_t> write_parameter_sets(int compression_type, const EsPresentation* presentation = nullptr);

// Appends the slice NAL units of one coded frame (with start codes), found by the same scan
// rule as the decoder's (slice scan start, 00 00 00 01, end at size - 256). With a
// presentation that has top_field_first, a picture timing SEI comes first.
void append_coded_frame(int compression_type, const uint8_t* frame, size_t size, std::vector<uint8_t>& out,
                        const EsPresentation* presentation = nullptr);

// Whole stream: parameter sets once, then every frame (`size` / coded frame size of them;
// a trailing partial frame is ignored). Empty for an unsupported mode.
std::vector<uint8_t> write_elementary_stream(int compression_type, const uint8_t* frames, size_t size);
