#!/bin/bash
# Delivery of the send engine's copies, every copy filed, against Postfix's smtp-sink: on
# loopback and through latency-proxy (a server DELAY ms away each way), beside smtp-source
# measured in the same run through the same path.
#   bench/run_delivery.sh [BUILD_DIR] [ROWS] [DELAY_MS] [CONNECTIONS]
set -eu

build=${1:-build}
rows=${2:-10000}
delay=${3:-10}
connections=${4:-4}
program="$build/bench/send_engine"
here=$(dirname "$0")
[ -x "$program" ] || { echo "no $program: build the send_engine target first" >&2; exit 1; }
# shellcheck source=bench/smtp_sink.sh
. "$here/smtp_sink.sh"

start_proxy "$delay"

# smtp-source waits for every reply, over one connection it keeps (-d): a few hundred messages
# give its rate through the proxy; more would only take longer.
source_rate() {   # PORT MESSAGES RECIPIENTS_PER_MESSAGE
    local start end
    start=$(now)
    /usr/sbin/smtp-source -d -m "$2" -r "$3" -l 2048 -f sender@example.org -t recipient@example.org "127.0.0.1:$1"
    end=$(now)
    rate "$(($2 * $3))" "$start" "$end"
}
engine() {   # PORT MODE ROWS -> "messages/s recipients/s" and the engine's own line on stderr
    local line
    line=$("$program" "smtp://127.0.0.1:$1" --mode "$2" --rows "$3" --pack 50 --connections "$connections")
    echo "$line" >&2
    echo "$line" | sed -n 's/.*s: \([0-9]*\) messages\/s, \([0-9]*\) recipients\/s.*/\1 \2/p' | head -1
}

echo "== loopback"
read -r merge_loop _ < <(engine "$port" merge "$rows")
read -r _ bcc_loop < <(engine "$port" bcc "$rows")
source_loop=$(source_rate "$port" "$rows" 1)
source_bcc_loop=$(source_rate "$port" $(( (rows + 49) / 50 )) 50)
echo "smtp-source -d: $source_loop messages/s; smtp-source -d -r 50: $source_bcc_loop recipients/s"

echo "== through latency-proxy, ${delay} ms each way"
proxied_rows=$(( rows < 2000 ? rows : 2000 ))
read -r merge_far _ < <(engine "$proxy_port" merge "$proxied_rows")
read -r _ bcc_far < <(engine "$proxy_port" bcc "$proxied_rows")
source_far=$(source_rate "$proxy_port" 200 1)
source_bcc_far=$(source_rate "$proxy_port" 20 50)
echo "smtp-source -d: $source_far messages/s; smtp-source -d -r 50: $source_bcc_far recipients/s"

awk -v ml="$merge_loop" -v sl="$source_loop" -v bl="$bcc_loop" -v sbl="$source_bcc_loop" \
    -v mf="$merge_far" -v sf="$source_far" -v bf="$bcc_far" -v sbf="$source_bcc_far" 'BEGIN {
    printf "proxy:    merged copies / smtp-source -d:           %6.2f (target >= 10)\n", mf / sf
    printf "proxy:    BCC recipients / smtp-source -d -r 50:    %6.2f (target >= 20)\n", bf / sbf
    printf "loopback: merged copies / smtp-source -d:           %6.2f (target >= 0.8)\n", ml / sl
    printf "loopback: BCC recipients / smtp-source -d -r 50:    %6.2f (target >= 0.8)\n", bl / sbl
}'
