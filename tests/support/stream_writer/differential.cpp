/*
 * Generates random coded frames from seeds, decodes them with ffmpeg and with this library, and
 * compares the pictures by macroblock. run_differential joins the frames of all seeds into one
 * elementary stream for a single ffmpeg run, then feeds the same coded frames one by one to one
 * decoder handle. What the generator knew about each frame (field flags, I_PCM samples,
 * macroblocks written) travels with it, so sample positions come from the stream and not from the
 * decoder under test. I_PCM samples serve as a check on the written stream itself, counted apart
 * from decoder mismatches.
 */
#include "differential.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "api/decoder_instance.h"
#include "output/output_kernels.h"
#include "frame_writer.h"
#include "h264_es_writer.h"
#include "random_streams.h"
#include "TavlinDecoder.h"

namespace {

// The samples put into the stream, in raster order within the macroblock: 16 per luma row, 8 per
// chroma row. The field flag is needed to find their picture rows again.
struct PcmRecord {
    int32_t addr;
    int field;
    std::vector<uint16_t> luma, cb, cr;
};

struct GeneratedFrame {
    uint64_t seed;
    WrittenFrame written;
    std::vector<PcmRecord> pcm;  // I_PCM macroblocks that were written
    std::vector<uint8_t> field;  // mb_field_decoding_flag by macroblock address
};

// Picture position of macroblock `addr`: origin rows and the row step (2 for field macroblocks).
struct MbPlace {
    // x and y are in luma samples and yc in chroma rows; the chroma column is x / 2. The one step
    // serves luma and chroma alike.
    int x, y, step, yc;
};

MbPlace place_of(const StreamMode& m, int32_t addr, int field) {
    MbPlace p;
    // Without MBAFF, addresses run in raster order and field is ignored.
    if (!m.mb_adaptive_frame_field_flag) {
        p.x = (addr % m.PicWidthInMbs) * 16;
        p.y = (addr / m.PicWidthInMbs) * 16;
        p.step = 1;
        p.yc = (addr / m.PicWidthInMbs) * m.MbHeightC;
        return p;
    }
    // MBAFF addresses count top and bottom of a pair in turn, and pairs run in raster order. With
    // 120 macroblocks per row, address 243 is the bottom of pair 121: x is 16 and the pair starts
    // at row 32. As a field macroblock it covers rows 33, 35, ... 63; as a frame macroblock rows
    // 48 to 63.
    const int pair = addr / 2, bottom = addr & 1;
    p.x = (pair % m.PicWidthInMbs) * 16;
    const int pair_y = (pair / m.PicWidthInMbs) * 32, pair_yc = (pair / m.PicWidthInMbs) * 2 * m.MbHeightC;
    p.step = field ? 2 : 1;
    p.y = pair_y + (field ? bottom : 16 * bottom);
    p.yc = pair_yc + (field ? bottom : m.MbHeightC * bottom);
    return p;
}

struct Planes {
    const uint16_t* y;
    const uint16_t* cb;
    const uint16_t* cr;
    int luma_width, chroma_width;
};

// Compares the 16x16 luma and 8xMbHeightC chroma samples of a macroblock.
bool mb_equal(const StreamMode& m, const Planes& a, const Planes& b, int32_t addr, int field) {
    const MbPlace p = place_of(m, addr, field);
    for (int r = 0; r < 16; ++r) {
        const int row = p.y + r * p.step;
        // 32 bytes are 16 samples of 16 bits. Each side uses its own row width, as the two
        // pictures may be stored with different strides.
        if (std::memcmp(a.y + row * a.luma_width + p.x, b.y + row * b.luma_width + p.x, 32) != 0) return false;
    }
    for (int r = 0; r < m.MbHeightC; ++r) {
        const int row = p.yc + r * p.step;
        const int xc = p.x / 2;
        if (std::memcmp(a.cb + row * a.chroma_width + xc, b.cb + row * b.chroma_width + xc, 16) != 0) return false;
        if (std::memcmp(a.cr + row * a.chroma_width + xc, b.cr + row * b.chroma_width + xc, 16) != 0) return false;
    }
    return true;
}

// Output format 4 (planar 10-bit little-endian words, rows of the output picture only) laid
// over a copy of `theirs`: the rows inside the picture come from the buffer, the coded rows
// below it (1080..1087) stay ffmpeg's, as cropping removes them from its picture.
std::vector<uint16_t> planar10_over(const StreamMode& m, const std::vector<uint8_t>& buf, const uint16_t* theirs) {
    const size_t luma = static_cast<size_t>(m.luma_width) * m.luma_height;
    const size_t chroma = static_cast<size_t>(m.chroma_width) * m.chroma_height;
    // Starting from their samples makes the rows that the buffer does not supply compare equal, so
    // mb_equal can run on whole macroblocks.
    std::vector<uint16_t> out(theirs, theirs + luma + 2 * chroma);
    const bool is_422 = m.chroma_format_idc == 2;
    const Planar10Layout l = planar10_layout(m.output_width, m.output_height, is_422);
    const int chroma_rows = is_422 ? m.output_height : (m.output_height + 1) / 2;
    // dst counts samples, while src and stride count bytes. width is both the samples read per row
    // and the row pitch of the destination, which has no padding.
    auto copy_rows = [&](size_t dst, size_t src, size_t stride, int width, int rows) {
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < width; ++x) {
                const size_t b = src + r * stride + 2 * static_cast<size_t>(x);
                // Putting the word together from bytes keeps this independent of host byte order:
                // 0x34, 0x02 becomes 0x0234.
                out[dst + static_cast<size_t>(r) * width + x] = static_cast<uint16_t>(buf[b] | buf[b + 1] << 8);
            }
    };
    copy_rows(0, 0, l.luma_stride, m.luma_width, m.output_height);
    copy_rows(luma, l.cb_offset, l.chroma_stride, m.chroma_width, chroma_rows);
    copy_rows(luma + chroma, l.cr_offset, l.chroma_stride, m.chroma_width, chroma_rows);
    return out;
}

// I_PCM carries samples uncoded, so a correct decode returns them exactly, provided no deblocking
// follows; ffmpeg_decode turns that off.
bool pcm_matches(const StreamMode& m, const Planes& f, const PcmRecord& pcm) {
    const MbPlace p = place_of(m, pcm.addr, pcm.field);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            if (f.y[(p.y + r * p.step) * f.luma_width + p.x + c] != pcm.luma[16 * r + c]) return false;
    for (int r = 0; r < m.MbHeightC; ++r)
        for (int c = 0; c < 8; ++c) {
            const int at = (p.yc + r * p.step) * f.chroma_width + p.x / 2 + c;
            if (f.cb[at] != pcm.cb[8 * r + c] || f.cr[at] != pcm.cr[8 * r + c]) return false;
        }
    return true;
}

GeneratedFrame generate(int type, uint64_t seed, MbGeometry& g) {
    GeneratedFrame out;
    out.seed = seed;
    const FrameDesc desc = generate_frame(type, seed, g);
    out.written = write_coded_frame(desc, g);
    // Macroblocks that were not written keep 0 here.
    out.field.assign(static_cast<size_t>(g.mode->PicSizeInMbs), 0);
    for (size_t k = 0; k < desc.slices.size(); ++k) {
        const SliceDesc& s = desc.slices[k];
        // The bound is the writer's count for the slice, not the size of s.mbs, so only
        // macroblocks that are in the stream get a record.
        for (int i = 0; i < out.written.mbs_per_slice[k]; ++i) {
            const MacroblockDesc& mb = s.mbs[static_cast<size_t>(i)];
            // Slice k starts at address k * MbsPerSlice even when an earlier slice was written
            // short, so addresses must not be counted on from the previous slice.
            out.field[k * g.mode->MbsPerSlice + i] = static_cast<uint8_t>(mb.mb_field_decoding_flag);
            if (!mb.pcm) continue;
            const int nc = 8 * g.mode->MbHeightC;
            out.pcm.push_back({static_cast<int32_t>(k) * g.mode->MbsPerSlice + i, mb.mb_field_decoding_flag,
                               std::vector<uint16_t>(mb.pcm_luma, mb.pcm_luma + 256),
                               std::vector<uint16_t>(mb.pcm_chroma[0], mb.pcm_chroma[0] + nc),
                               std::vector<uint16_t>(mb.pcm_chroma[1], mb.pcm_chroma[1] + nc)});
        }
    }
    return out;
}

// Runs ffmpeg on the stream; its planes, frame after frame, in `out`.
bool ffmpeg_decode(const std::vector<uint8_t>& stream, bool is_422, std::vector<uint8_t>& out, std::string& error) {
    // mkstemp replaces the XXXXXX in place, so path holds the real name afterwards and must be a
    // writable array.
    char path[] = "/tmp/tavlin_diff_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        error = "cannot create a temporary file";
        return false;
    }
    // A short write counts as failure, since a truncated stream would look like a decoding
    // difference later.
    const bool written = write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
    close(fd);
    if (!written) {
        unlink(path);
        error = "cannot write the temporary stream";
        return false;
    }
    // The options keep ffmpeg's output comparable: no deblocking, no cropping of the coded rows,
    // no error concealment that could hide damage, and no frames dropped or repeated to fit a
    // frame rate. The pixel format follows the stream's chroma format, so chroma is not resampled.
    const std::string cmd = std::string("ffmpeg -nostdin -v error -threads 4 -skip_loop_filter all -apply_cropping 0 "
                                        "-enable_er 0 -ec 0 -f h264 -i '") +
                            path + "' -f rawvideo -fps_mode passthrough -pix_fmt " +
                            (is_422 ? "yuv422p10le" : "yuv420p10le") + " pipe:1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        unlink(path);
        error = "cannot start ffmpeg";
        return false;
    }
    uint8_t buf[1 << 16];
    // The pipe is drained before pclose; waiting first could block for good, with ffmpeg stuck on
    // a full pipe. The file is removed only after ffmpeg has ended, as it reads from it. out is
    // appended to, so the caller passes it in empty.
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    const int rc = pclose(p);
    unlink(path);
    if (rc != 0) {
        error = "ffmpeg failed";
        return false;
    }
    return true;
}

}  // namespace

bool ffmpeg_available() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

DifferentialResult run_differential(int type, const std::vector<uint64_t>& seeds, std::vector<uint8_t>* stream_out) {
    DifferentialResult res;
    MbGeometry g(type);
    // Has to come before g.mode is dereferenced below.
    if (!g.ok()) {
        res.error = "unsupported mode " + std::to_string(type);
        return res;
    }
    const StreamMode& m = *g.mode;
    std::vector<GeneratedFrame> frames;
    std::vector<uint8_t> all;
    for (uint64_t seed : seeds) {
        frames.push_back(generate(type, seed, g));
        all.insert(all.end(), frames.back().written.bytes.begin(), frames.back().written.bytes.end());
    }
    const std::vector<uint8_t> stream = write_elementary_stream(type, all.data(), all.size());
    // Handed out before ffmpeg runs, so the caller has the stream even when the run fails.
    if (stream_out) *stream_out = stream;
    std::vector<uint8_t> ref;
    if (!ffmpeg_decode(stream, m.chroma_format_idc == 2, ref, res.error)) return res;

    const size_t luma = static_cast<size_t>(m.luma_width) * m.luma_height;
    const size_t chroma = static_cast<size_t>(m.chroma_width) * m.chroma_height;
    // Two bytes per sample over the full coded size: 1920x1088 in 4:2:0 gives 2 * (2088960 + 2 *
    // 522240) = 6266880.
    const size_t frame_bytes = 2 * (luma + 2 * chroma);
    // Frame f is found at f * frame_bytes, so one lost or extra picture would shift every
    // comparison after it; the whole batch is given up instead.
    if (ref.size() != frame_bytes * frames.size()) {
        res.error = "ffmpeg gave " + std::to_string(ref.size() / frame_bytes) + " frames for " +
                    std::to_string(frames.size());
        return res;
    }

    void* h = TavlinOpenDecoder(static_cast<CompressionType>(type), 4);
    if (!h) {
        res.error = "cannot open a decoder";
        return res;
    }
    const DecoderInstance* inst = static_cast<DecoderInstance*>(h);
    // Format 0 at bit depth 10 takes four bytes per pixel. The contents are not looked at: the
    // first comparison reads the decoder's own 16-bit planes.
    std::vector<uint8_t> output(static_cast<size_t>(m.output_width) * m.output_height * 4 + 64);
    const Planar10Layout layout = planar10_layout(m.output_width, m.output_height, m.chroma_format_idc == 2);
    std::vector<uint8_t> planar10(layout.bytes);
    for (size_t f = 0; f < frames.size(); ++f) {
        GeneratedFrame& fr = frames[f];
        const auto* r16 = reinterpret_cast<const uint16_t*>(ref.data() + f * frame_bytes);
        const Planes theirs{r16, r16 + luma, r16 + luma + chroma, m.luma_width, m.chroma_width};
        ++res.frames;
        for (const PcmRecord& pcm : fr.pcm) {
            if (!pcm_matches(m, theirs, pcm)) {
                // The fault is put down to the stream, and one report per frame is enough. The
                // decoder comparison below still runs for this frame.
                ++res.writer_faults;
                res.reports.push_back("seed " + std::to_string(fr.seed) + " mode " + std::to_string(type) +
                                      ": ffmpeg's I_PCM macroblock " + std::to_string(pcm.addr) +
                                      " differs from the samples written");
                break;
            }
        }
        // A valid stream decodes without any error code.
        if (TavlinDecodeAFrame(h, fr.written.bytes.data(), output.data(), 0, 10) != 0) {
            ++res.mismatches;
            res.reports.push_back("seed " + std::to_string(fr.seed) + " mode " + std::to_string(type) +
                                  ": decoder reported error code " + std::to_string(inst->call.error_code));
            // After an error code neither comparison is made for this frame; the next one goes on
            // with the same handle.
            continue;
        }
        const PicturePlanes* pic = &inst->picture;
        const Planes ours{pic->y16, pic->cb16, pic->cr16, inst->geometry.luma_width, inst->geometry.chroma_width};
        for (int32_t addr : fr.written.written_mbs()) {
            // Which rows belong to the macroblock follows the stream, not our decoder's record.
            const int written_field = fr.field[static_cast<size_t>(addr)];
            if (!mb_equal(m, ours, theirs, addr, written_field)) {
                // Both macroblocks of a field pair print the same row, as their origins are one
                // line apart: addresses 242 and 243 of the example in place_of both give (1, 2).
                // The address tells them apart.
                const MbPlace p = place_of(m, addr, written_field);
                ++res.mismatches;
                res.reports.push_back("seed " + std::to_string(fr.seed) + " mode " + std::to_string(type) +
                                      ": first differing macroblock " + std::to_string(addr) + " at (" +
                                      std::to_string(p.x / 16) + ", " + std::to_string(p.y / 16) + ")" +
                                      (written_field ? " field" : ""));
                break;
            }
        }
        // Output format 4 carries the same samples within the picture.
        if (TavlinDecodeAFrame(h, fr.written.bytes.data(), planar10.data(), 4, 10) != 0) {
            ++res.mismatches;
            res.reports.push_back("seed " + std::to_string(fr.seed) + " mode " + std::to_string(type) +
                                  ": planar 10-bit output reported error code " + std::to_string(inst->call.error_code));
            continue;
        }
        // Uses the same plane layout as theirs, so the same offsets and widths describe both.
        const std::vector<uint16_t> f4 = planar10_over(m, planar10, r16);
        const Planes as_output{f4.data(), f4.data() + luma, f4.data() + luma + chroma, m.luma_width, m.chroma_width};
        for (int32_t addr : fr.written.written_mbs())
            if (!mb_equal(m, as_output, theirs, addr, fr.field[static_cast<size_t>(addr)])) {
                ++res.mismatches;
                res.reports.push_back("seed " + std::to_string(fr.seed) + " mode " + std::to_string(type) +
                                      ": planar 10-bit output differs from ffmpeg's picture at macroblock " +
                                      std::to_string(addr));
                break;
            }
    }
    // Nothing returns between the successful open and this line; a return added inside the loop
    // would have to close the handle itself.
    TavlinCloseDecoder(h);
    return res;
}
