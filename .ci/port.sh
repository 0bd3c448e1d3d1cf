#!/usr/bin/env bash
# Cross builds and their tests under qemu-user: aarch64 (NEON forms) and s390x (plain forms,
# big-endian). Installs the cross compilers, qemu and GoogleTest's sources when missing, and
# unpacks the targets' zlib and liblzma (for the tests) from Debian's packages into the build
# directories. What runs under qemu (the full corpus does not fit CI's time under qemu):
#   aarch64: checkasm (every NEON form against its plain form), the unit tests, the corpus
#            tests of modes 3 and 33 at 1 and 10 threads and release 1.0's of mode 1 at 10
#            threads, and tavlin_decode's framemd5 of one file against the host build's;
#   s390x:   the unit tests and the same corpus tests.
# Left to a manual run (README, Platforms): the corpus tests of the other modes, the hostile
# and differential suites, the host-thread tests, the tool and package tests.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(qemu-user g++-aarch64-linux-gnu g++-s390x-linux-gnu googletest)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
# The targets' libraries come from the foreign architectures' package lists.
added_arch=0
for deb_arch in arm64 s390x; do
    if ! dpkg --print-foreign-architectures | grep -qx "$deb_arch"; then
        $sudo_cmd dpkg --add-architecture "$deb_arch"
        added_arch=1
    fi
done
if [ ${#missing[@]} -gt 0 ] || [ "$added_arch" = 1 ]; then
    $sudo_cmd apt-get update
fi
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)
host_build=${TAVLIN_HOST_BUILD:-build}  # the host build of .ci/run, for the framemd5 comparison

# The target's zlib and liblzma, static libraries only (nothing to load at run time).
target_root() {
    local deb_arch=$1 root=$2
    if [ ! -f "$root/.done" ]; then
        rm -rf "$root" && mkdir -p "$root/debs"
        (cd "$root/debs" && apt-get download zlib1g:"$deb_arch" zlib1g-dev:"$deb_arch" liblzma5:"$deb_arch" liblzma-dev:"$deb_arch")
        for f in "$root"/debs/*.deb; do dpkg -x "$f" "$root"; done
        rm -f "$root"/usr/lib/*/lib*.so
        touch "$root/.done"
    fi
}

# Unit tests: everything but the long suites below and what needs the host (tools, package).
unit_exclude='Hostile|Differential|NOT_BUILT|Package|fuzz_inputs|Release10Threads|Corpus|NeighboursPerMode|RandomDamage|ESWriterCorpus'
corpus_subset='CorpusDecode.EveryFrameMatchesTheManifest/mode(3|33)_threads(1|10) |Release10Corpus.EveryFrameMatchesTheManifest/mode1_threads10 '

cross() {
    local arch=$1 deb_arch=$2 dir=build-$1
    local start=$SECONDS
    target_root "$deb_arch" "$dir-root"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-linux-gnu.cmake" \
        -DTAVLIN_TARGET_ROOT="$PWD/$dir-root" -DTAVLIN_BUILD_BENCH=OFF
    cmake --build "$dir" -j"$jobs" --target TavlinDecoder Tavlin tavlin_decode tavlin_info tavlin_checkasm tavlin_tests
    echo "$arch: built in $((SECONDS - start)) s"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -E "$unit_exclude"
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" -R "$corpus_subset"
    # The tool runs under qemu as on the host: the same per-frame checksums.
    if [ -x "$host_build/tools/tavlin_decode" ]; then
        local sample=samples/sample_720p_422.bin
        "$host_build/tools/tavlin_decode" -q --format v216 "$sample" -o - --muxer framemd5 > "$dir/host.framemd5"
        "qemu-$arch" -L "/usr/$arch-linux-gnu" "$dir/tools/tavlin_decode" -q --format v216 "$sample" -o - --muxer framemd5 \
            > "$dir/target.framemd5"
        cmp "$dir/host.framemd5" "$dir/target.framemd5"
        echo "$arch: tavlin_decode framemd5 matches the host's"
    fi
    echo "$arch: done in $((SECONDS - start)) s"
}

cross aarch64 arm64
cross s390x s390x
