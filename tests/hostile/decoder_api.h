// The decoder's exported interface as a table of function pointers, loaded with dlopen from a
// shared library: the hostile and thread tests run against any build of the decoder (by
// default the one built here; another with TAVLIN_TEST_LIBRARY=path).
#pragma once
#include <string>

#include "TavlinDecoder.h"

struct DecoderApi {
    void* (*open)(CompressionType, int) = nullptr;
    int (*decode)(void*, unsigned char*, unsigned char*, int, int) = nullptr;
    int (*close)(void*) = nullptr;
    int (*coded_frame_size)(void*, int*) = nullptr;
    int (*width)(void*, int*) = nullptr;
    int (*height)(void*, int*) = nullptr;
    ErrorCode (*error_code)(void*) = nullptr;
    int (*version)(void*, int*, int*) = nullptr;
    std::string path;
    std::string error;  // empty when every function was found
};

// The table of the library under test, loaded once.
const DecoderApi& decoder_api();

// Bytes of the output buffer of one decode call for a picture of width x height (format 4
// holds the stream's own chroma: 4:2:2 for the CAVLC modes 33..41, 4:2:0 for the others).
size_t output_bytes(int width, int height, int format, int bit_depth, int mode = 0);
