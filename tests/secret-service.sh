#!/bin/sh
# Runs a command inside a private D-Bus session that has a Secret Service:
# a throw-away gnome-keyring (secrets component only), unlocked with a
# throw-away password, in a throw-away HOME. Nothing of the user's own
# session or keyring is touched.
#
#   tests/secret-service.sh ctest --test-dir build --output-on-failure
#
# Exits with the command's status; 1 when the Secret Service did not come up.
set -eu

if [ -z "${CV_SECRET_SERVICE_SESSION:-}" ]; then
  export CV_SECRET_SERVICE_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d)
chmod 700 "$scratch"
keyring_pid=
cleanup() {
  [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_STATE_HOME="$scratch/home/.local/state"

# --unlock reads the password from standard input up to its end.
head -c 24 /dev/urandom | base64 | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$scratch/keyring.log" 2>&1 &
keyring_pid=$!

owned() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}
tries=0
until owned; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$keyring_pid" 2>/dev/null; then
    echo "secret-service.sh: org.freedesktop.secrets did not appear on the session bus" >&2
    cat "$scratch/keyring.log" >&2
    exit 1
  fi
  sleep 0.1
done

status=0
"$@" || status=$?
exit "$status"
