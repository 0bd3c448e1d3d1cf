/*
 * TavlinDecoder: decoder of intra-only H.264 streams carried in fixed-size coded
 * frames (ten IDR slices per frame, twelve fixed stream modes).
 *
 * Usable from C and C++. All functions return 0 on success and 1 on failure unless
 * stated otherwise; output parameters are written only on success (see below for null
 * output pointers). A handle is the value TavlinOpenDecoder returns; every function taking a
 * handle returns 1 for a null handle.
 *
 * Use: TavlinGetStype on the first coded frame tells its mode; TavlinOpenDecoder(mode,
 * threads); TavlinGetPictureWidth / Height and TavlinGetCodedFrameSize size the buffers;
 * TavlinDecodeAFrame once per coded frame; TavlinCloseDecoder. Different handles are
 * independent and may be used from different threads at the same time.
 *
 * The coded frame is only read, never written. Interlaced modes (1, 2, 33, 34) deliver each
 * picture as a frame of two woven fields, top field (even rows) first. Frame rates: 29.97 for
 * modes 1, 3, 33, 35; 25 for 2, 4, 34, 36; 59.94 for 8, 40; 50 for 9, 41. Sample aspect:
 * 4:3 for the 1440- and 960-wide modes (16:9 displays), 1:1 for the others.
 *
 * Output buffer (W x H = TavlinGetPictureWidth x TavlinGetPictureHeight; rows follow each
 * other without gaps, row r holds picture row r, the first mode-width pixels of a row hold
 * the picture and wider rows are left as the caller supplied them; rows below the mode's
 * picture height, after TavlinSetPictureSize enlarged the height, are never written):
 *
 *   format 0 YUY2, 1 UYVY   4:2:2, per pixel pair Y0 Cb Y1 Cr (YUY2) or Cb Y0 Cr Y1 (UYVY).
 *                           Depth 8: one byte per sample, W*2 bytes per row, W*H*2 bytes in
 *                           all. Depth 10: one 16-bit little-endian word per sample, value in
 *                           bits 0-9, W*4 bytes per row, W*H*4. Release 1.1 clamps samples to
 *                           1..254 (8-bit) and 4..1019 (10-bit); release 1.0 does not.
 *   format 3 v216           4:2:2, Cb Y0 Cr Y1, 16-bit little-endian words holding the
 *                           10-bit value in bits 6-15 (value << 6), W*H*4 bytes, at either depth.
 *   format 2 planar         8-bit 4:2:0 at either depth: Y (W x H), then Cr, then Cb, each
 *                           CW = W/2 samples per row; Cr starts at W*H, Cb at W*H + (CW*H)/2,
 *                           and the buffer holds W*H + (CW*H)/2 + CW*(H/2) bytes (W*H + CW*H
 *                           for an even H). 4:2:0 streams keep their chroma; 4:2:2 streams
 *                           keep the odd chroma rows: output chroma row r is picture chroma
 *                           row 2r + 1 (counted from 0), in interlaced modes the bottom field's.
 *   format 4 planar10       release 1.1, depth 10 only: the decoded 10-bit samples, unclamped,
 *                           in the stream's own chroma format, as 16-bit little-endian words
 *                           (value in bits 0-9): Y (W x H words), then Cb, then Cr, each
 *                           CW x CH words with CW = (W + 1) / 2 and CH = (H + 1) / 2 for the
 *                           4:2:0 modes 1-9, CH = H for the 4:2:2 modes 33-41;
 *                           2 * (W*H + 2*CW*CH) bytes in all. Release 1.0 refuses it (code 6).
 *
 * 4:2:0 streams are interpolated vertically to 4:2:2 for the packed formats (field by field
 * in the interlaced modes). The 1080-line modes decode 1088 rows and output the first 1080.
 */
#ifndef TAVLIN_DECODER_H
#define TAVLIN_DECODER_H

#if defined(_WIN32)
#  if defined(TAVLIN_BUILDING_LIBRARY)
#    define TAVLIN_EXPORT __declspec(dllexport)
#  else
#    define TAVLIN_EXPORT __declspec(dllimport)
#  endif
#else
#  define TAVLIN_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* In C++ the enumerations get a fixed 32-bit int base, so that any int value a host passes
 * is a valid value of the type (as it is in C). */
#ifdef __cplusplus
#  define TAVLIN_ENUM_BASE : int
#else
#  define TAVLIN_ENUM_BASE
#endif

/* Stream modes. Picture size, chroma format, scan and coded frame size are fixed per mode. */
typedef enum CompressionType TAVLIN_ENUM_BASE {
    TAVLIN_MODE_1440x1080I_232448 = 1,  /* 4:2:0 CABAC, MBAFF */
    TAVLIN_MODE_1440x1080I_280576 = 2,
    TAVLIN_MODE_1440x1080P_232448 = 3,  /* 4:2:0 CABAC, progressive */
    TAVLIN_MODE_1440x1080P_280576 = 4,
    TAVLIN_MODE_960x720P_116224 = 8,    /* 4:2:0 CABAC, progressive */
    TAVLIN_MODE_960x720P_140288 = 9,
    TAVLIN_MODE_1920x1080I_472064 = 33, /* 4:2:2 CAVLC, MBAFF */
    TAVLIN_MODE_1920x1080I_568320 = 34,
    TAVLIN_MODE_1920x1080P_472064 = 35, /* 4:2:2 CAVLC, progressive */
    TAVLIN_MODE_1920x1080P_568320 = 36,
    TAVLIN_MODE_1280x720P_236032 = 40,  /* 4:2:2 CAVLC, progressive */
    TAVLIN_MODE_1280x720P_284160 = 41
} CompressionType;

/* Reason for the failure of the last TavlinDecodeAFrame call. */
typedef enum ErrorCode TAVLIN_ENUM_BASE {
    TAVLIN_OK = 0,
    TAVLIN_ERR_NO_OUTPUT_BUFFER = 1,
    TAVLIN_ERR_NO_CODED_FRAME = 2,
    TAVLIN_ERR_RESERVED_3 = 3,
    TAVLIN_ERR_INVALID_HANDLE = 4,
    TAVLIN_ERR_BIT_DEPTH = 5,
    TAVLIN_ERR_OUTPUT_FORMAT = 6,
    TAVLIN_ERR_OUT_OF_MEMORY = 7,
    TAVLIN_ERR_MODE_MISMATCH = 8,
    TAVLIN_ERR_RESERVED_9 = 9,
    TAVLIN_ERR_SLICE_STRUCTURE = 10, /* slice count, slice NAL header, read overrun */
    TAVLIN_ERR_SLICE_DATA = 11,      /* slice header, slice payload or macroblock data */
    TAVLIN_ERR_UNKNOWN = 12
} ErrorCode;

/* Output formats of TavlinDecodeAFrame. */
enum {
    TAVLIN_FORMAT_YUY2 = 0,
    TAVLIN_FORMAT_UYVY = 1,
    TAVLIN_FORMAT_PLANAR = 2, /* 8-bit 4:2:0: Y, then Cr, then Cb */
    TAVLIN_FORMAT_V216 = 3,
    TAVLIN_FORMAT_PLANAR10 = 4 /* release 1.1: the decoded 10-bit samples, Y, Cb, Cr planes */
};

/* Calls on one handle may come from several threads: they are serialised, each runs to its
 * end before the next starts. Closing a handle while another thread still uses it is the
 * host's error, as with any handle. Output pointer arguments that are null make a call fail
 * without writing anything.
 *
 * Opens a decoder for stream mode `type` with min(threads, 10) worker threads. Returns the
 * handle, or null when `threads` is 0 or negative, the mode is not one of the twelve, the
 * processor lacks what the library needs (SSE2 on x86), memory is short or the workers cannot
 * start. Release 1.0 keeps the count as given and starts no workers: each decode call runs on
 * at most 10 threads of its own. */
TAVLIN_EXPORT void* TavlinOpenDecoder(CompressionType type, int threads);
/* Decodes one coded frame of TavlinGetCodedFrameSize bytes into `output` (sized as above for
 * `format` 0..4 and `bit_depth` 8 or 10). Returns 0, or 1 when an error was recorded:
 * TavlinGetErrorCode tells which. A null buffer, a bad format or depth, or a failed planar
 * allocation end the call without decoding; with the other errors (another mode in the
 * frame, a wrong slice count, damaged slices) the buffer still receives a picture, whose
 * undecoded macroblocks keep this instance's previous picture. Release 1.0 differs: another
 * mode in the frame, or a slice count other than ten, ends the call without writing the
 * buffer; and it returns 0 when only slices recorded errors (TavlinGetErrorCode still tells
 * them). */
TAVLIN_EXPORT int TavlinDecodeAFrame(void* handle, unsigned char* coded_frame, unsigned char* output,
                                     int format, int bit_depth);
/* Stops the workers and frees the instance; the handle is invalid afterwards. */
TAVLIN_EXPORT int TavlinCloseDecoder(void* handle);
/* Writes the instance's stream mode. */
TAVLIN_EXPORT int TavlinGetDecoderMode(void* handle, CompressionType* type);
/* Writes the size in bytes of every coded frame of the instance's mode. */
TAVLIN_EXPORT int TavlinGetCodedFrameSize(void* handle, int* size);
/* Write the output picture width and height: the mode's picture size, or what
 * TavlinSetPictureSize set. */
TAVLIN_EXPORT int TavlinGetPictureWidth(void* handle, int* width);
TAVLIN_EXPORT int TavlinGetPictureHeight(void* handle, int* height);
/* Writes the release number (major, minor). */
TAVLIN_EXPORT int TavlinGetDecoderVersion(void* handle, int* major, int* minor);
/* Writes a 12-character text and its terminating zero: `text` must hold 13 bytes. */
TAVLIN_EXPORT int TavlinGetDecoderLocalVersion(void* handle, char* text);
/* Sets the output size (row stride and rows of the output buffer). Above 16384 in either
 * direction is refused; release 1.1 also refuses sizes below the current one, release 1.0
 * stores them (packed output is then the top-left part of the picture). */
TAVLIN_EXPORT int TavlinSetPictureSize(void* handle, int width, int height);
/* Needs no handle: writes the stream mode held in the low six bits of byte 55 of a coded
 * frame, or 0 and returns 1 when it is not one of the twelve (or the pointer is null). */
TAVLIN_EXPORT int TavlinGetStype(unsigned char* coded_frame, CompressionType* type);
/* Why the last TavlinDecodeAFrame call on the handle failed (TAVLIN_OK when it did not);
 * TAVLIN_ERR_INVALID_HANDLE for a null handle. */
TAVLIN_EXPORT ErrorCode TavlinGetErrorCode(void* handle);
/* Returns 42; has no other effect. */
TAVLIN_EXPORT int fnTavlinDecoder(void);
/* An exported integer the library never reads or writes. */
TAVLIN_EXPORT extern int nTavlinDecoder;

#ifdef __cplusplus
} /* extern "C" */

/* Exported class without data; nothing in the library uses it. */
class TAVLIN_EXPORT CTavlinDecoder {
public:
    CTavlinDecoder();
    CTavlinDecoder& operator=(const CTavlinDecoder&);
};
#endif

#endif /* TAVLIN_DECODER_H */
