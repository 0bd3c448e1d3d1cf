#!/usr/bin/env bash
# Installs what the tests of the Python package need, when it is missing: Debian's numpy,
# pytest and Pillow, and setuptools, wheel, pip and venv, with which the tests install the
# package into a virtual environment that sees the system's packages, without network access.
# The tests themselves are the ctest test Python.pytest (python/CMakeLists.txt).
set -euo pipefail

packages=(python3 python3-numpy python3-pytest python3-setuptools python3-wheel python3-pip python3-venv python3-pil)
source "$(dirname "${BASH_SOURCE[0]}")/install_missing.sh"
install_missing "${packages[@]}"
