#!/bin/bash
# SMTP throughput of SmtpTransport against Postfix's smtp-sink on 127.0.0.1, with
# Postfix's smtp-source (same message size, one connection) as the reference.
#   bench/run_smtp_throughput.sh [BUILD_DIR] [COUNT]
set -eu

build=${1:-build}
count=${2:-10000}
program="$build/bench/smtp_throughput"
[ -x "$program" ] || { echo "no $program: build the smtp_throughput target first" >&2; exit 1; }

# shellcheck source=bench/smtp_sink.sh
. "$(dirname "$0")/smtp_sink.sh"

line=$("$program" "smtp://127.0.0.1:$port" --count "$count" --sample "$work/sample.eml")
echo "$line"
ours=$(echo "$line" | awk '{print $(NF-1)}')

start=$(now)
/usr/sbin/smtp-source -d -m "$count" -F "$work/sample.eml" -f sender@example.org -t recipient@example.org \
    "127.0.0.1:$port"
end=$(now)
reference=$(awk -v n="$count" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", n / (b - a) }')
echo "smtp-source -d -F: $count messages of the same sample (it adds one empty line), 1 connection, $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') s, $reference msgs/s"
awk -v o="$ours" -v r="$reference" 'BEGIN { printf "ratio SmtpTransport / smtp-source: %.2f\n", o / r }'
