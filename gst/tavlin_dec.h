// tavlindec: decodes coded frames with the decoder library into downstream buffers, in the
// stream's own chroma format at 10 bits (I420_10LE, I422_10LE: preferred) or in one of the
// library's packed 4:2:2 and planar 8-bit forms (v216, UYVY, YUY2, I420, YV12).
#pragma once
#include <gst/video/gstvideodecoder.h>

G_BEGIN_DECLS
#define TAVLIN_TYPE_DEC (tavlin_dec_get_type())
G_DECLARE_FINAL_TYPE(TavlinDec, tavlin_dec, TAVLIN, DEC, GstVideoDecoder)
G_END_DECLS
