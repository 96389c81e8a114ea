# shellcheck shell=bash
# Configuring and building a preset of CMakePresets.json into build/<preset>.

# build_preset PRESET [TARGET...]: configures (cheap when nothing changed) and builds the targets, or
# everything when none is named.
build_preset() {
    local preset="$1"
    shift
    require_preset "$preset"
    local -a targets=()
    (($# == 0)) || targets=(--target "$@")
    say "Building the $preset preset${*:+ ($*)} with $(build_jobs) jobs"
    (
        cd "$KORBU_ROOT" || exit
        cmake --preset "$preset" --log-level=WARNING >/dev/null
        cmake --build --preset "$preset" -j "$(build_jobs)" "${targets[@]}"
    )
}

preset_binary_dir() { printf '%s/build/%s/bin\n' "$KORBU_ROOT" "$1"; }

# The benchmark program exists only once bench/ holds sources.
have_benchmarks() {
    [[ -n "$(find "$KORBU_ROOT/bench" -name '*.cpp' -print -quit 2>/dev/null)" ]]
}
