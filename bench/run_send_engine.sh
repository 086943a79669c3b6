#!/bin/bash
# The send engine against Postfix's smtp-sink on 127.0.0.1, per-recipient merge and BCC packs,
# with two references measured in the same run on the same server:
#   - smtp-source -d: one connection sending the same 2 KB message (the protocol's limit here),
#     and smtp-source -r 50 for recipients per second in packs of 50;
#   - a Python smtplib + email.message script merging the same CSV over one connection.
#   bench/run_send_engine.sh [BUILD_DIR] [ROWS]
set -eu

build=${1:-build}
rows=${2:-10000}
program="$build/bench/send_engine"
here=$(dirname "$0")
[ -x "$program" ] || { echo "no $program: build the send_engine target first" >&2; exit 1; }
# shellcheck source=bench/smtp_sink.sh
. "$here/smtp_sink.sh"
rate() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%.0f", n / (b - a) }'; }

merge_line=$("$program" "smtp://127.0.0.1:$port" --mode merge --rows "$rows" --csv "$work/list.csv")
echo "$merge_line"
bcc_line=$("$program" "smtp://127.0.0.1:$port" --mode bcc --rows "$rows" --pack 50)
echo "$bcc_line"
merge_rate=$(echo "$merge_line" | sed -n 's/.*s: \([0-9]*\) messages\/s.*/\1/p' | head -1)
bcc_rcpt_rate=$(echo "$bcc_line" | sed -n 's/.* \([0-9]*\) recipients\/s.*/\1/p' | head -1)

start=$(now)
/usr/sbin/smtp-source -d -m "$rows" -l 2048 -f sender@example.org -t recipient@example.org "127.0.0.1:$port"
end=$(now)
source_rate=$(rate "$rows" "$start" "$end")
echo "smtp-source -d: $rows messages of 2 KB on one connection: $source_rate messages/s"

packs=$(( (rows + 49) / 50 ))
start=$(now)
/usr/sbin/smtp-source -d -m "$packs" -r 50 -l 2048 -f sender@example.org -t recipient@example.org "127.0.0.1:$port"
end=$(now)
source_rcpt_rate=$(rate "$rows" "$start" "$end")
echo "smtp-source -d -r 50: $packs messages of 50 recipients: $source_rcpt_rate recipients/s"

python_line=$(/usr/bin/python3 "$here/python_merge_reference.py" 127.0.0.1 "$port" "$work/list.csv")
echo "$python_line"
python_rate=$(echo "$python_line" | sed -n 's/.*s: \([0-9]*\) messages\/s.*/\1/p')

awk -v m="$merge_rate" -v s="$source_rate" -v p="$python_rate" -v b="$bcc_rcpt_rate" -v r="$source_rcpt_rate" 'BEGIN {
    printf "merge / python smtplib: %.2f (target >= 2)\n", m / p
    printf "merge / smtp-source:    %.2f (target >= 0.5)\n", m / s
    printf "bcc recipients / smtp-source -r 50: %.2f (target >= 0.5)\n", b / r
}'
