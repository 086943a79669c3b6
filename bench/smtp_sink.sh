# Sourced by the run_*.sh benchmarks: starts Postfix's smtp-sink on a free port of 127.0.0.1
# (sets $port), a work folder ($work), and stops both when the script ends.

[ -x /usr/sbin/smtp-sink ] || { echo "smtp-sink is missing: apt-get install postfix (only its test tools are used)" >&2; exit 1; }

work=$(mktemp -d)
sink=
cleanup() {
    # the sink's status (killed) is no failure: under set -e it would end the trap before rm
    [ -n "$sink" ] && kill "$sink" 2>/dev/null && { wait "$sink" 2>/dev/null || true; }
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

# Messages per second of N items between two times of now(), with one decimal.
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.1f", n / (b - a) }'; }

# Puts latency-proxy (../shared/tools/latency-proxy or on PATH) with a round trip of $1 ms in
# front of the sink: sets $proxy_port; the proxy stops with the script.
start_proxy() {
    local tool="$here/../../shared/tools/latency-proxy"
    [ -x "$tool" ] || tool=$(command -v latency-proxy || true)
    [ -n "$tool" ] || { echo "latency-proxy not found (../shared/tools/latency-proxy)" >&2; exit 1; }
    "$tool" --listen 0 --to "127.0.0.1:$port" --delay-ms "$1" --lifetime 3600 >"$work/proxy.txt" &
    proxy=$!
    trap 'kill $proxy 2>/dev/null; cleanup' EXIT INT TERM
    for _ in $(seq 50); do grep -q PROXY_PORT "$work/proxy.txt" 2>/dev/null && break; sleep 0.1; done
    proxy_port=$(sed -n 's/.*PROXY_PORT=\([0-9]*\).*/\1/p' "$work/proxy.txt")
}
