#!/usr/bin/env bash
# GStreamer's own command-line tools with the plugin, as a user runs them: from the build
# tree (GST_PLUGIN_PATH) and installed (cmake --install, lib/gstreamer-1.0): gst-inspect-1.0
# describes the elements, gst-launch-1.0 filesrc ! tavlinparse ! tavlindec ! filesink writes
# the bytes tavlin_decode writes for the same format, gst-discoverer-1.0 recognises a file.
# Usage: tools_test.sh BUILD_DIR TAVLIN_DECODE CORPUS_DIR (exit 77: no corpus).
set -euo pipefail
build=$1 decode=$2 corpus=${TAVLIN_CORPUS:-$3}
[ -f "$corpus/manifest.tsv" ] || { echo "corpus not found at $corpus"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export GST_REGISTRY_1_0=$work/registry.bin
fail() { echo "FAILED: $*" >&2; exit 1; }

check_plugin() {  # $1: the plugin's directory
    export GST_PLUGIN_PATH_1_0=$1
    rm -f "$GST_REGISTRY_1_0"
    gst-inspect-1.0 tavlindec > "$work/inspect.txt" || fail "gst-inspect-1.0 tavlindec ($1)"
    grep -q "Tavlin decoder" "$work/inspect.txt" || fail "long name missing"
    grep -q "Range: 1 - 10" "$work/inspect.txt" || fail "threads range missing"
    for case in m35_forest:UYVY:uyvy:8 m01_bars:v216:v216:10 m08_mandel:YV12:planar:8 m40_testsrc2:YUY2:yuy2:8 \
                m02_forest:I420_10LE:planar10:10 m34_bars:I422_10LE:planar10:10; do
        IFS=: read -r file gst_format tool_format depth <<< "$case"
        gst-launch-1.0 -q filesrc location="$corpus/$file.bin" ! tavlinparse ! tavlindec \
            ! "video/x-raw,format=$gst_format" ! filesink location="$work/gst.raw" || fail "gst-launch-1.0 on $file"
        "$decode" -q -y --format "$tool_format" --depth "$depth" "$corpus/$file.bin" "$work/tool.yuv"
        cmp "$work/gst.raw" "$work/tool.yuv" || fail "$file as $gst_format differs from tavlin_decode --format $tool_format"
    done
    gst-discoverer-1.0 "$corpus/m33_mandel.bin" > "$work/discover.txt" || fail "gst-discoverer-1.0"
    grep -q "video/x-tavlin" "$work/discover.txt" && grep -q "Width: 1920" "$work/discover.txt" \
        && grep -q "Interlaced: true" "$work/discover.txt" || { cat "$work/discover.txt"; fail "discoverer output"; }
}

check_plugin "$build/gst"
cmake --install "$build" --prefix "$work/prefix" > /dev/null
check_plugin "$work/prefix/lib/gstreamer-1.0"
echo "GStreamer tools: build tree and installed plugin passed"
