#!/usr/bin/env bash
# Installs what the Python package's tests need (Debian's numpy, pytest, setuptools, venv and
# Pillow), when it is missing. The tests themselves run in ctest (test `python_tavlin`,
# registered by python/CMakeLists.txt): they install the package with pip into a virtual
# environment that sees the system's packages, without network access.
set -euo pipefail

packages=(python3 python3-numpy python3-pytest python3-setuptools python3-pip python3-venv python3-pil)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
