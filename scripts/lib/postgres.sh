# shellcheck shell=bash
# A private PostgreSQL cluster for the scripts: its own data directory, its own socket directory and
# port number, reachable over a Unix socket only (listen_addresses=''), so it never meets a system
# PostgreSQL. PostgreSQL refuses to run as root: under root the cluster belongs to the `postgres`
# system user and its programs run through runuser.
#
# The caller sets PG_CLUSTER_DIR (owned by the cluster's user; holds data/ and postgres.log),
# PG_SOCKET_DIR and PG_PORT, then calls pg_prepare_dir, pg_init, pg_start, and pg_stop at the end.
# Needs common.sh and packages.sh (PG_BIN).

readonly PG_ROLE=korbu

pg_owner() {
    if ((EUID == 0)); then printf 'postgres\n'; else id -un; fi
}

# Runs a command as the cluster's user (from /, as that user may not be able to enter the working
# directory; every path handed over is absolute).
pg_as_owner() {
    if ((EUID == 0)); then
        (cd / && runuser -u postgres -- "$@")
    else
        "$@"
    fi
}

pg_require_owner() {
    ((EUID != 0)) || getent passwd postgres >/dev/null ||
        die "Running as root needs the 'postgres' system user (from the postgresql-15 package) to own the database cluster."
    [[ -x "$PG_BIN/pg_ctl" ]] || die "No PostgreSQL server programs in $PG_BIN (set PG_BIN to their directory)."
}

# Whether the cluster's user can reach a directory: under root the checkout may lie where `postgres`
# cannot enter (under /root, say).
pg_owner_can_enter() {
    ((EUID != 0)) || runuser -u postgres -- test -x "$1"
}

# Creates a directory owned by the cluster's user, readable by it alone.
pg_prepare_dir() {
    local dir="$1"
    if ((EUID == 0)); then
        install -d -m 700 -o postgres -g postgres "$dir"
    else
        install -d -m 700 "$dir"
    fi
}

pg_data_dir() { printf '%s/data\n' "$PG_CLUSTER_DIR"; }

pg_is_initialised() { [[ -f "$PG_CLUSTER_DIR/data/PG_VERSION" ]]; }

# pg_init [SETTING...]: creates the cluster when it does not exist yet; the settings (name = value lines)
# are written into its configuration once, at creation.
pg_init() {
    pg_is_initialised && return 0
    say "Creating a PostgreSQL cluster in $PG_CLUSTER_DIR"
    local log="$PG_CLUSTER_DIR/initdb.log"
    # UTF-8 with byte-order collation: text sorts the same on every machine.
    if ! pg_as_owner "$PG_BIN/initdb" -D "$(pg_data_dir)" -U "$PG_ROLE" --auth=trust --encoding=UTF8 \
        --no-locale --no-instructions >"$log" 2>&1; then
        cat "$log" >&2
        die "initdb failed."
    fi
    {
        printf "\n# Written by the project's scripts.\ninclude_if_exists = 'scripts.conf'\n"
        printf '%s\n' "$@"
    } | pg_as_owner tee -a "$(pg_data_dir)/postgresql.conf" >/dev/null
}

pg_quote_setting() { printf "'%s'" "${1//\'/\'\'}"; }

# Where this start listens: rewritten at every start, as the socket directory may change from run to run.
pg_write_listen_settings() {
    {
        printf "listen_addresses = ''\n"
        printf 'port = %s\n' "$PG_PORT"
        printf 'unix_socket_directories = %s\n' "$(pg_quote_setting "$PG_SOCKET_DIR")"
        printf 'unix_socket_permissions = 0700\n'
    } | pg_as_owner tee "$(pg_data_dir)/scripts.conf" >/dev/null
}

pg_is_running() {
    pg_is_initialised && pg_as_owner "$PG_BIN/pg_ctl" status -D "$(pg_data_dir)" >/dev/null 2>&1
}

pg_start() {
    pg_write_listen_settings
    say "Starting PostgreSQL (socket $PG_SOCKET_DIR, port $PG_PORT; log $PG_CLUSTER_DIR/postgres.log)"
    # fd 9 is the caller's lock: the postmaster must not inherit it, or it would outlive the caller.
    if ! pg_as_owner "$PG_BIN/pg_ctl" start -D "$(pg_data_dir)" -l "$PG_CLUSTER_DIR/postgres.log" -w -t 120 -s \
        9>&- </dev/null; then
        tail -n 20 "$PG_CLUSTER_DIR/postgres.log" >&2 || true
        die "PostgreSQL did not start."
    fi
}

# Stops the cluster if it runs; a fast stop first, an immediate one when that does not finish.
pg_stop() {
    pg_is_running || return 0
    say "Stopping PostgreSQL"
    pg_as_owner "$PG_BIN/pg_ctl" stop -D "$(pg_data_dir)" -m fast -w -t 60 -s 9>&- </dev/null ||
        pg_as_owner "$PG_BIN/pg_ctl" stop -D "$(pg_data_dir)" -m immediate -w -t 60 -s 9>&- </dev/null ||
        warn "PostgreSQL in $PG_CLUSTER_DIR did not stop."
}

pg_psql() {
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$PG_SOCKET_DIR" -p "$PG_PORT" -U "$PG_ROLE" "$@" </dev/null
}

pg_create_database() {
    local name="$1" found
    found="$(pg_psql -d postgres -tA -c "SELECT 1 FROM pg_database WHERE datname = '$name'")"
    [[ "$found" == 1 ]] && return 0
    say "Creating the database $name"
    "$PG_BIN/createdb" -h "$PG_SOCKET_DIR" -p "$PG_PORT" -U "$PG_ROLE" "$name" </dev/null
}

url_encode() {
    local LC_ALL=C text="$1" encoded="" char i
    for ((i = 0; i < ${#text}; i++)); do
        char="${text:i:1}"
        case "$char" in
            [a-zA-Z0-9._~/-]) encoded+="$char" ;;
            *) printf -v char '%%%02X' "'$char" && encoded+="$char" ;;
        esac
    done
    printf '%s\n' "$encoded"
}

# The libpq URL of a database of the cluster, over its Unix socket.
pg_database_url() {
    printf 'postgresql:///%s?host=%s&port=%s&user=%s\n' "$1" "$(url_encode "$PG_SOCKET_DIR")" "$PG_PORT" "$PG_ROLE"
}
