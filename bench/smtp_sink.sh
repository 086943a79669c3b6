# Sourced by the run_*.sh benchmarks: starts Postfix's smtp-sink on a free port of 127.0.0.1
# (sets $port), a work folder ($work), and stops both when the script ends.

[ -x /usr/sbin/smtp-sink ] || { echo "smtp-sink is missing: apt-get install postfix (only its test tools are used)" >&2; exit 1; }

work=$(mktemp -d)
sink=
cleanup() {
    [ -n "$sink" ] && kill "$sink" 2>/dev/null && wait "$sink" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# smtp-sink refuses to run as root without a user to drop to.
user_option=
[ "$(id -u)" -eq 0 ] && user_option="-u nobody"
# shellcheck disable=SC2086
/usr/sbin/smtp-sink $user_option "127.0.0.1:$port" 256 &
sink=$!
tries=0
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || { echo "smtp-sink did not start" >&2; exit 1; }
    sleep 0.1
done

now() { date +%s.%N; }
