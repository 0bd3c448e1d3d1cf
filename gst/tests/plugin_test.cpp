// The plugin loads from the build tree with its three features, each documented for
// gst-inspect-1.0: long names, descriptions, the decoder's properties and their ranges.
#include <gtest/gtest.h>

#include "gst_support.h"

namespace tavlin_gst_test {
namespace {

TEST(Plugin, FeaturesLoadAndAreDocumented) {
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "tavlin");
    ASSERT_TRUE(plugin) << "libgsttavlin.so not found in " TAVLIN_GST_PLUGIN_DIR;
    gst_object_unref(plugin);
    // A lookup goes by feature name, so this string must equal the name register_typefind
    // registers, which is the coded media type.
    GstPluginFeature* typefind = gst_registry_lookup_feature(gst_registry_get(), "video/x-tavlin");
    ASSERT_TRUE(typefind);
    EXPECT_TRUE(GST_IS_TYPE_FIND_FACTORY(typefind));
    gst_object_unref(typefind);
    for (const char* name : {"tavlinparse", "tavlindec"}) {
        SCOPED_TRACE(name);
        GstElementFactory* f = gst_element_factory_find(name);
        ASSERT_TRUE(f);
        // A missing entry becomes an empty string, which fails the length check; building a
        // std::string from null would be undefined.
        for (const char* key : {GST_ELEMENT_METADATA_LONGNAME, GST_ELEMENT_METADATA_KLASS,
                                GST_ELEMENT_METADATA_DESCRIPTION, GST_ELEMENT_METADATA_AUTHOR})
            EXPECT_GT(std::string(gst_element_factory_get_metadata(f, key) ? gst_element_factory_get_metadata(f, key) : "").size(), 5u) << key;
        gst_object_unref(f);
    }
    // Properties are looked up on the object's class, reached here through an instance. It is
    // never put in a bin, so the unref at the end frees it.
    GstElement* dec = gst_element_factory_make("tavlindec", nullptr);
    ASSERT_TRUE(dec);
    struct Range {
        const char* property;
        int minimum, maximum, fallback;
    };
    // Minimum, maximum and default, in that order. The 10 for threads is also the most workers
    // TavlinOpenDecoder starts.
    for (const Range& r : {Range{"threads", 1, 10, 4}, Range{"jobs", 1, 16, 1}}) {
        SCOPED_TRACE(r.property);
        GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(dec), r.property);
        // The limits are fields of GParamSpecInt, so an absent property or one of another type
        // must stop the test before the cast.
        ASSERT_TRUE(spec && G_IS_PARAM_SPEC_INT(spec));
        const GParamSpecInt* i = G_PARAM_SPEC_INT(spec);
        EXPECT_EQ(i->minimum, r.minimum);
        EXPECT_EQ(i->maximum, r.maximum);
        EXPECT_EQ(i->default_value, r.fallback);
        EXPECT_GT(std::string(g_param_spec_get_blurb(spec)).size(), 20u);
    }
    gst_object_unref(dec);
}

}  // namespace
}  // namespace tavlin_gst_test
