// tavlinparse: splits a byte stream into the coded frames of its stream mode (a fixed size
// per mode, read from byte 55 of the first frame), with caps, timestamps and durations from
// the mode's frame rate. Frame k starts at byte k times the coded frame size, which makes
// conversions between bytes, time and frames exact, and seeks land on a frame.
#pragma once
#include <gst/base/gstbaseparse.h>

G_BEGIN_DECLS
#define TAVLIN_TYPE_PARSE (tavlin_parse_get_type())
G_DECLARE_FINAL_TYPE(TavlinParse, tavlin_parse, TAVLIN, PARSE, GstBaseParse)
G_END_DECLS
