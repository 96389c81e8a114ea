# shellcheck shell=bash
# The packages the project needs, and installing those that are missing. On Debian 12 the missing ones
# are installed through apt (as root, or through sudo); anywhere else they are named and the script stops.
# A machine that has them all runs no apt at all.

readonly KORBU_PACKAGES=(
    g++ cmake ninja-build ccache pkg-config
    libboost1.81-dev libfmt-dev libenet-dev libsodium-dev libpq-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    postgresql-15 clang-format-16
)

# Only scripts/tidy needs these; it asks for them on top of the list above.
readonly KORBU_TIDY_PACKAGES=(clang-tidy-16)

# The PostgreSQL server programs (initdb, pg_ctl, postgres) of the postgresql-15 package.
PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"

is_debian_12() {
    [[ -r /etc/os-release ]] || return 1
    (
        # shellcheck disable=SC1091
        . /etc/os-release
        [[ "${ID:-}" == debian && "${VERSION_ID:-}" == 12 ]]
    )
}

# missing_debian_packages [EXTRA PACKAGE...]: the project's packages and the extra ones that are not installed.
missing_debian_packages() {
    local package status
    for package in "${KORBU_PACKAGES[@]}" "$@"; do
        status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
        [[ "$status" == installed ]] || printf '%s\n' "$package"
    done
}

# Without dpkg there are no package names to ask about: look for the tools and libraries themselves.
# The extra packages are named after their tools (clang-tidy-16).
missing_tools_and_libraries() {
    local tool module
    for tool in g++ cmake ninja pkg-config clang-format-16 "$PG_BIN/initdb" "$PG_BIN/pg_ctl" "$@"; do
        command -v "$tool" >/dev/null 2>&1 || printf '%s\n' "$tool"
    done
    for module in libenet libsodium libpq fmt benchmark gtest gmock; do
        pkg-config --exists "$module" 2>/dev/null || printf '%s (pkg-config module)\n' "$module"
    done
    [[ -e /usr/include/boost/unordered/unordered_flat_map.hpp ]] || printf 'Boost 1.81 headers\n'
}

install_debian_packages() {
    local -a as_root=()
    if ((EUID != 0)); then
        # Once root has installed them, nothing here needs root again.
        command -v sudo >/dev/null 2>&1 ||
            die "Missing packages: $*. Installing them needs root, and sudo is not available: as root, run 'apt-get install --no-install-recommends $*' once, then run this again."
        as_root=(sudo)
    fi
    say "Installing the missing packages: $*"
    # Wait for another apt or dpkg instead of failing on its lock; never ask questions (CI has no input).
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update </dev/null
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y \
        --no-install-recommends "$@" </dev/null
}

# ensure_packages [EXTRA PACKAGE...]: installs what is missing of the project's packages and the extra ones.
ensure_packages() {
    local -a missing
    if ! command -v dpkg-query >/dev/null 2>&1; then
        mapfile -t missing < <(missing_tools_and_libraries "$@")
        ((${#missing[@]} == 0)) && return 0
        die "This system is not Debian 12, so nothing is installed for you. Missing: ${missing[*]}. The Debian 12 packages are: ${KORBU_PACKAGES[*]} $*."
    fi
    mapfile -t missing < <(missing_debian_packages "$@")
    ((${#missing[@]} == 0)) && return 0
    is_debian_12 ||
        die "Missing packages: ${missing[*]}. This system is not Debian 12, so they are not installed for you: install them or their equivalents, then run again."
    install_debian_packages "${missing[@]}"
    mapfile -t missing < <(missing_debian_packages "$@")
    ((${#missing[@]} == 0)) || die "These packages are still missing after apt-get: ${missing[*]}."
}
