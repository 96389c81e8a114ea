# shellcheck shell=bash
# Shared pieces of the project's scripts: where the checkout is, how to speak to the person running
# them, and how many compile jobs to use. Sourced by the scripts, never run on its own; the caller has
# already switched on `set -euo pipefail`.

# The checkout, whatever the working directory of the caller.
KORBU_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)"
# shellcheck disable=SC2034 # used by the scripts that source this file
readonly KORBU_ROOT

say() { printf '==> %s\n' "$*"; }
warn() { printf '==> warning: %s\n' "$*" >&2; }
die() {
    printf '==> error: %s\n' "$*" >&2
    exit 1
}

# Compile and test jobs: every core unless JOBS says otherwise (a shared machine sets it lower).
build_jobs() {
    if [[ -n "${JOBS:-}" ]]; then
        [[ "$JOBS" =~ ^[1-9][0-9]*$ ]] || die "JOBS must be a positive whole number, not '$JOBS'."
        printf '%s\n' "$JOBS"
    else
        nproc
    fi
}

# The presets of CMakePresets.json; each builds into build/<preset>.
readonly KORBU_PRESETS=(release debug asan tsan)

require_preset() {
    local preset="$1" known
    for known in "${KORBU_PRESETS[@]}"; do
        [[ "$preset" == "$known" ]] && return 0
    done
    die "Unknown preset '$preset'; the presets are: ${KORBU_PRESETS[*]}."
}

# at_exit FUNCTION: runs FUNCTION on every way out of the script: its end, an error, Ctrl+C,
# termination, a hang-up, a closed output pipe (`scripts/run | tee`, then Ctrl+C). While it runs,
# further signals are ignored, so that a second Ctrl+C cannot leave a database running.
at_exit() {
    KORBU_AT_EXIT="$1"
    trap run_at_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    trap 'exit 141' PIPE
}

run_at_exit() {
    trap '' INT TERM HUP PIPE
    "$KORBU_AT_EXIT" || true
}
