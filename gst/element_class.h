// What every element of the plugin tells gst-inspect-1.0: its pads and its metadata.
#pragma once
#include <gst/gst.h>

namespace tavlin_gst {

inline void describe_element(GstElementClass* element_class, GstStaticPadTemplate* sink, GstStaticPadTemplate* src,
                             const char* long_name, const char* classification, const char* description) {
    gst_element_class_add_static_pad_template(element_class, sink);
    gst_element_class_add_static_pad_template(element_class, src);
    gst_element_class_set_static_metadata(element_class, long_name, classification, description,
                                          "TavlinDecoder developers");
}

}  // namespace tavlin_gst
