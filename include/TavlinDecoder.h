/*
 * TavlinDecoder: decoder of intra-only H.264 streams carried in fixed-size coded
 * frames (ten IDR slices per frame, twelve fixed stream modes).
 *
 * Usable from C and C++. All functions return 0 on success and 1 on failure unless
 * stated otherwise; output parameters are written only on success.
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
    TAVLIN_FORMAT_V216 = 3
};

/* Calls on one handle may come from several threads: they are serialised, each runs to its
 * end before the next starts. Closing a handle while another thread still uses it is the
 * host's error, as with any handle. Output pointer arguments that are null make a call fail
 * without writing anything. */
TAVLIN_EXPORT void* TavlinOpenDecoder(CompressionType type, int threads);
TAVLIN_EXPORT int TavlinDecodeAFrame(void* handle, unsigned char* coded_frame, unsigned char* output,
                                     int format, int bit_depth);
TAVLIN_EXPORT int TavlinCloseDecoder(void* handle);
TAVLIN_EXPORT int TavlinGetDecoderMode(void* handle, CompressionType* type);
TAVLIN_EXPORT int TavlinGetCodedFrameSize(void* handle, int* size);
TAVLIN_EXPORT int TavlinGetPictureWidth(void* handle, int* width);
TAVLIN_EXPORT int TavlinGetPictureHeight(void* handle, int* height);
TAVLIN_EXPORT int TavlinGetDecoderVersion(void* handle, int* major, int* minor);
/* Writes a 12-character text and its terminating zero: `text` must hold 13 bytes. */
TAVLIN_EXPORT int TavlinGetDecoderLocalVersion(void* handle, char* text);
/* Raises the output size (row stride and rows of the output buffer); sizes below the
 * current one or above 16384 in either direction are refused. */
TAVLIN_EXPORT int TavlinSetPictureSize(void* handle, int width, int height);
TAVLIN_EXPORT int TavlinGetStype(unsigned char* coded_frame, CompressionType* type);
TAVLIN_EXPORT ErrorCode TavlinGetErrorCode(void* handle);
TAVLIN_EXPORT int fnTavlinDecoder(void);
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
