#!/usr/bin/env bash
# Starts a private PostgreSQL cluster for the tests and benchmarks, listening only on a Unix
# socket inside a new temporary directory, and prints the environment that reaches it:
#   eval "$(scripts/pg-cluster.sh start)"   ...   scripts/pg-cluster.sh stop "$PGHOST"
# When run as root the server runs as the unprivileged user postgres.
#   scripts/pg-cluster.sh standby "$PGHOST" [DIR]   a streaming standby of that cluster,
#                                            replicating over its Unix socket, in a directory of
#                                            its own, or made again in DIR (a stopped server's,
#                                            whose files it replaces: its socket stays where it was)
#   scripts/pg-cluster.sh promote DIR         the standby in DIR becomes a primary
#   scripts/pg-cluster.sh stop-server DIR     stops the server in DIR, keeping its files
#   scripts/pg-cluster.sh restart DIR         restarts it (its clients lose their connections)
set -euo pipefail

bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    [ -x "$d/initdb" ] && { echo "$d"; return 0; }
  done
  command -v initdb >/dev/null && { dirname "$(command -v initdb)"; return 0; }
  echo "pg-cluster: initdb not found (install the postgresql package)" >&2
  return 1
}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "${1:-}" in
  start)
    bin="$(bindir)"
    dir="$(mktemp -d /tmp/registron-pg.XXXXXX)"
    if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
    chmod 700 "$dir"
    user="$(as_owner id -un)"
    as_owner "$bin/initdb" -D "$dir/data" -A trust --locale=C.UTF-8 -E UTF8 -U "$user" >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir -p 5432 -c fsync=off -c max_connections=200" start >/dev/null \
      || { cat "$dir/server.log" >&2; exit 1; }
    # the socket directory must be reachable by the caller as well
    chmod 755 "$dir"
    echo "export PGHOST='$dir' PGPORT=5432 PGUSER='$user' PGDATABASE=postgres REGISTRON_PG_CLUSTER='$dir'"
    ;;
  standby)
    primary="${2:?usage: pg-cluster.sh standby PRIMARY_DIR [DIR]}"
    bin="$(bindir)"
    if [ -n "${3:-}" ]; then
      dir="$3"
      [ -d "$dir" ] || { echo "pg-cluster: $dir is not a directory" >&2; exit 1; }
      if [ -f "$dir/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true; fi
      rm -rf "$dir/data"
    else
      dir="$(mktemp -d /tmp/registron-pg.XXXXXX)"
      if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
      chmod 700 "$dir"
    fi
    user="$(as_owner id -un)"
    # PostgreSQL's own physical replication: a base copy, then the primary's log streamed
    as_owner "$bin/pg_basebackup" -h "$primary" -p 5432 -U "$user" -D "$dir/data" -R -X stream -c fast >"$dir/basebackup.log" 2>&1 \
      || { cat "$dir/basebackup.log" >&2; exit 1; }
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -k $dir -p 5432 -c fsync=off -c max_connections=200 -c hot_standby=on" start >/dev/null \
      || { cat "$dir/server.log" >&2; exit 1; }
    chmod 755 "$dir"
    echo "export REGISTRON_PG_STANDBY='$dir'"
    ;;
  promote)
    dir="${2:?usage: pg-cluster.sh promote DIR}"
    bin="$(bindir)"
    as_owner "$bin/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
    ;;
  stop-server)
    dir="${2:?usage: pg-cluster.sh stop-server DIR}"
    bin="$(bindir)"
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null
    ;;
  restart)
    dir="${2:?usage: pg-cluster.sh restart DIR}"
    bin="$(bindir)"
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w -t 60 restart >/dev/null
    ;;
  stop)
    dir="${2:?usage: pg-cluster.sh stop DIR}"
    [ -d "$dir/data" ] || exit 0
    bin="$(bindir)"
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
  *)
    echo "usage: pg-cluster.sh start | standby PRIMARY_DIR [DIR] | promote DIR | stop-server DIR | restart DIR | stop DIR" >&2
    exit 2
    ;;
esac
