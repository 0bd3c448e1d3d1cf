// The plugin's features: the type finder, tavlinparse and tavlindec.
#include <gst/gst.h>

#include "tavlin_dec.h"
#include "tavlin_parse.h"
#include "typefind.h"

// GST_PLUGIN_DEFINE reads this macro for the plugin's source module name, so it must be defined
// before that line.
#define PACKAGE "TavlinDecoder"

namespace {

// The first registration that fails ends the chain and makes the plugin fail to load. The parser
// ranks one above the decoder, whose sink pad takes only parsed caps.
gboolean plugin_init(GstPlugin* plugin) {
    return tavlin_gst::register_typefind(plugin) &&
           gst_element_register(plugin, "tavlinparse", GST_RANK_PRIMARY + 1, TAVLIN_TYPE_PARSE) &&
           gst_element_register(plugin, "tavlindec", GST_RANK_PRIMARY, TAVLIN_TYPE_DEC);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tavlin,
                  "Files of fixed-size intra-only H.264 coded frames: type finder, parser and decoder",
                  plugin_init, TAVLIN_PLUGIN_VERSION, "unknown", PACKAGE, "TavlinDecoder source tree")
