# Sourced by the CI scripts: `install_missing PACKAGE...` installs, from Debian, those of the
# packages that are not installed yet (nothing, and no apt-get update, when all are there).
install_missing() {
    local missing=() p sudo_cmd=""
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
}
