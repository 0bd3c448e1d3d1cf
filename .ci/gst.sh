#!/usr/bin/env bash
# Installs what the GStreamer plugin and its tests need, when it is missing: the development
# packages (the plugin is built when CMake finds them), the core and base elements the tests'
# pipelines use (filesrc, appsink, decodebin), and gst-launch-1.0, gst-inspect-1.0 and
# gst-discoverer-1.0 for the command-line test.
set -euo pipefail

packages=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
          gstreamer1.0-plugins-base-apps)
source "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
install_missing "${packages[@]}"
