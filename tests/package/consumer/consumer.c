/* A C host of the installed library: learns the mode of a coded frame, opens a decoder,
 * decodes the frame into a UYVY 8-bit buffer sized as the header documents, and prints the
 * version and the sum of the output bytes. */
#include <stdio.h>
#include <stdlib.h>

#include <TavlinDecoder.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 2;
    unsigned char* frame = malloc(600000);
    const size_t got = fread(frame, 1, 600000, f);
    fclose(f);
    CompressionType type;
    if (got < 64 || TavlinGetStype(frame, &type) != 0) return 3;
    void* decoder = TavlinOpenDecoder(type, 2);
    if (!decoder) return 4;
    int size = 0, width = 0, height = 0, major = 0, minor = 0;
    TavlinGetCodedFrameSize(decoder, &size);
    TavlinGetPictureWidth(decoder, &width);
    TavlinGetPictureHeight(decoder, &height);
    TavlinGetDecoderVersion(decoder, &major, &minor);
    if ((size_t)size > got) return 5;
    unsigned char* out = malloc((size_t)width * height * 2);
    const int rc = TavlinDecodeAFrame(decoder, frame, out, TAVLIN_FORMAT_UYVY, 8);
    unsigned long sum = 0;
    for (size_t i = 0; i < (size_t)width * height * 2; ++i) sum += out[i];
    printf("c: release %d.%d mode %d %dx%d decode %d error %d sum %lu\n", major, minor, (int)type, width, height, rc,
           (int)TavlinGetErrorCode(decoder), sum);
    TavlinCloseDecoder(decoder);
    free(out);
    free(frame);
    return rc;
}
