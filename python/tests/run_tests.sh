#!/usr/bin/env bash
# Installs the package with pip into a fresh virtual environment that sees the system's
# packages (numpy, pytest, Pillow), without network access, and runs its tests there.
# usage: run_tests.sh PYTHON PACKAGE_DIR WORK_DIR
set -euo pipefail
python=$1 package=$2 work=$3

if ! "$python" -c 'import numpy, pytest, venv, setuptools' 2>/dev/null; then
    echo "PYTHON-TEST-SKIPPED: $python lacks numpy, pytest, venv or setuptools (bash .ci/python.sh installs them)"
    exit 77
fi
rm -rf "$work"
mkdir -p "$work"
# pip builds in the folder it installs from (build/, *.egg-info): build a copy.
cp -r "$package" "$work/src"
rm -rf "$work/src/build" "$work/src"/*.egg-info
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index "$work/src"
cd "$work"
exec "$work/venv/bin/python" -m pytest -p no:cacheprovider -q -rs "$package/tests"
