// Type finder for files of coded frames: decodebin, playbin, uridecodebin and
// gst-discoverer-1.0 take a file for one only when its first frame names a mode in its mode
// byte and its slices sit where that mode puts them.
#pragma once
#include <gst/gst.h>

namespace tavlin_gst {

gboolean register_typefind(GstPlugin* plugin);

}  // namespace tavlin_gst
