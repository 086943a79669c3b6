#!/bin/bash
# The whole program: corvane-send (start-up, reading the CSV, merging, delivering, filing every
# copy, the run's journal) merging a CSV into an HTML message, against Postfix's smtp-sink on
# loopback and through latency-proxy (a server DELAY ms away each way). Measured in the same run
# through the same path: the send engine alone (bench/send_engine, which also writes the CSV),
# smtp-source, and a Python smtplib merge of the same CSV.
# Then the richer merge beside the plain one, in the same run: a template with two conditions
# and a default, and a 100 KB attachment per row from 1,000 different files, against the plain
# "#Name#" merge of the same rows (MODE "rich" runs this part alone).
#   bench/run_cli.sh [BUILD_DIR] [ROWS] [DELAY_MS] [MODE: all | rich]
set -eu

build=${1:-build}
rows=${2:-10000}
delay=${3:-10}
mode=${4:-all}
cli="$build/program/corvane-send"
engine="$build/bench/send_engine"
here=$(dirname "$0")
[ -x "$cli" ] || { echo "no $cli: build the corvane-send target first" >&2; exit 1; }
[ "$mode" = rich ] || [ -x "$engine" ] || { echo "no $engine: build the send_engine target first" >&2; exit 1; }
# shellcheck source=bench/smtp_sink.sh
. "$here/smtp_sink.sh"

start_proxy "$delay"

# The engine benchmark's message as an .eml file: the same subject and 2 KB HTML body.
/usr/bin/python3 - "$work/message.eml" <<'PY'
import sys
html = "<html><body><p>Dear #Name#,</p>"
while len(html) < 1800:
    html += "<p>We are glad to tell you about the new season in #City#. Lorem ipsum dolor sit amet.</p>"
html += "<p>Regards</p></body></html>"
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("From: Bench <bench@example.org>\nSubject: Our offer for #Name# in #City#\n"
            "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n" + html + "\n")
PY

engine_rate() {   # PORT ROWS [--csv FILE] -> messages/s; the engine's line on stderr
    local line
    line=$("$engine" "smtp://127.0.0.1:$1" --mode merge --rows "$2" "${@:3}")
    echo "$line" >&2
    echo "$line" | sed -n 's/.*s: \([0-9]*\) messages\/s.*/\1/p' | head -1
}
cli_rate() {   # PORT CSV ROWS [MESSAGE [OPTIONS...]] -> messages/s, the whole program timed from outside
    local config="$work/config-$1" store="$work/store-$1" message=${4:-$work/message.eml} start end
    mkdir -p "$config/Corvane"
    printf '[Host]\nTransport=smtp://127.0.0.1:%s\nConnections=4\nIdentityName=Bench\nIdentityAddress=bench@example.org\n' \
        "$1" >"$config/Corvane/Corvane.ini"
    start=$(now)
    "$cli" --config "$config" --store "$store" --message "$message" --csv "$2" "${@:5}" >"$work/cli.txt" 2>"$work/cli-err.txt" \
        || { cat "$work/cli.txt" "$work/cli-err.txt" >&2; exit 1; }
    end=$(now)
    rm -rf "$store"
    echo "corvane-send: $(cat "$work/cli.txt")" >&2
    rate "$3" "$start" "$end"
}
source_rate() {   # PORT MESSAGES
    local start end
    start=$(now)
    /usr/sbin/smtp-source -d -m "$2" -l 2048 -f sender@example.org -t recipient@example.org "127.0.0.1:$1"
    end=$(now)
    rate "$2" "$start" "$end"
}
python_rate() {   # PORT CSV
    local line
    line=$(/usr/bin/python3 "$here/python_merge_reference.py" 127.0.0.1 "$1" "$2")
    echo "$line" >&2
    echo "$line" | sed -n 's/.*s: \([0-9]*\) messages\/s.*/\1/p'
}

# The richer merge: 1,000 rows, each with its own 100 KB file, conditions and a default,
# timed beside the plain merge of the same rows, on loopback and through the proxy.
rich_merge() {
    /usr/bin/python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
os.makedirs(os.path.join(work, "invoices"), exist_ok=True)
countries = ["DE", "FR", "de", "US", "TR"]
with open(os.path.join(work, "rich.csv"), "w", encoding="utf-8") as f:
    f.write("Id,Name,EMail,City,Country,Company\n")
    for i in range(1, 1001):
        name = "" if i % 10 == 0 else "Person %d" % i
        company = "Company %d" % i if i % 3 == 0 else ""
        f.write("%d,%s,p%d@example.org,City %d,%s,%s\n" % (i, name, i, i % 7, countries[i % 5], company))
        with open(os.path.join(work, "invoices", "%d.pdf" % i), "wb") as pdf:
            pdf.write(b"%PDF-1.4\n" + os.urandom(100 * 1024))
def message(path, body):
    with open(path, "w", encoding="utf-8") as f:
        f.write("From: Bench <bench@example.org>\nSubject: Invoice #Id# for #Name|you#\n"
                "MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<html><body>" + body
                + "<p>Regards</p></body></html>\n")
message(os.path.join(work, "plain.eml"), "<p>Dear #Name#,</p><p>your invoice from #City#.</p>")
message(os.path.join(work, "rich.eml"),
        "<p>Dear #Name|customer#,</p>"
        "#if Country = \"DE\"#<p>Ihre Rechnung aus #City#.</p>#else#<p>Your invoice from #City#.</p>#endif#"
        "#if Company#<p>For #Company#: net 30 days.</p>#endif#")
PY
    local plain rich plain_far rich_far
    echo "== richer merge beside the plain merge, 1000 rows, 100 KB attachment each"
    plain=$(cli_rate "$port" "$work/rich.csv" 1000 "$work/plain.eml" --yes)
    echo "loopback plain merge: $plain messages/s"
    rich=$(cli_rate "$port" "$work/rich.csv" 1000 "$work/rich.eml" --attach 'invoices/#Id#.pdf' --yes)
    echo "loopback rich merge:  $rich messages/s"
    plain_far=$(cli_rate "$proxy_port" "$work/rich.csv" 1000 "$work/plain.eml" --yes)
    echo "proxy plain merge:    $plain_far messages/s"
    rich_far=$(cli_rate "$proxy_port" "$work/rich.csv" 1000 "$work/rich.eml" --attach 'invoices/#Id#.pdf' --yes)
    echo "proxy rich merge:     $rich_far messages/s"
    awk -v p="$plain" -v r="$rich" -v pf="$plain_far" -v rf="$rich_far" 'BEGIN {
        printf "loopback: rich merge / plain merge:       %6.2f (target >= 0.5)\n", r / p
        printf "proxy:    rich merge / plain merge:       %6.2f (target >= 0.5)\n", rf / pf
    }'
}

if [ "$mode" = rich ]; then
    rich_merge
    exit 0
fi

echo "== loopback, $rows rows"
engine_loop=$(engine_rate "$port" "$rows" --csv "$work/list.csv")
cli_loop=$(cli_rate "$port" "$work/list.csv" "$rows")
echo "corvane-send: $cli_loop messages/s"
source_loop=$(source_rate "$port" "$rows")
echo "smtp-source -d: $source_loop messages/s"
python_loop=$(python_rate "$port" "$work/list.csv")

# Through the proxy every transaction waits for round trips: fewer rows give the rate.
far_rows=$(( rows < 2000 ? rows : 2000 ))
head -n $((far_rows + 1)) "$work/list.csv" >"$work/far.csv"
head -n 201 "$work/list.csv" >"$work/python-far.csv"
echo "== through latency-proxy, ${delay} ms each way, $far_rows rows"
engine_far=$(engine_rate "$proxy_port" "$far_rows")
cli_far=$(cli_rate "$proxy_port" "$work/far.csv" "$far_rows")
echo "corvane-send: $cli_far messages/s"
source_far=$(source_rate "$proxy_port" 200)
echo "smtp-source -d: $source_far messages/s"
python_far=$(python_rate "$proxy_port" "$work/python-far.csv")

awk -v cl="$cli_loop" -v el="$engine_loop" -v sl="$source_loop" -v pl="$python_loop" \
    -v cf="$cli_far" -v ef="$engine_far" -v sf="$source_far" -v pf="$python_far" 'BEGIN {
    printf "loopback: corvane-send / send engine:     %6.2f (target >= 0.9)\n", cl / el
    printf "loopback: corvane-send / smtp-source -d:  %6.2f (target >= 0.9)\n", cl / sl
    printf "loopback: corvane-send / python smtplib:  %6.2f\n", cl / pl
    printf "proxy:    corvane-send / send engine:     %6.2f (target >= 0.9)\n", cf / ef
    printf "proxy:    corvane-send / smtp-source -d:  %6.2f\n", cf / sf
    printf "proxy:    corvane-send / python smtplib:  %6.2f\n", cf / pf
}'

rich_merge
