#!/bin/bash
# A merged mailing of ROWS rows (a million unless told) with corvane-send to Postfix's smtp-sink
# on loopback: its peak memory (maximum resident set size, /usr/bin/time -v) and the time per row
# of the last tenth of the rows against the first tenth (from the delivery times the store
# recorded for each row). Then, with RUNS runs of ROWS rows in the store (the sent one and the
# rest written by bench/add_runs through the real RunDatabase), --list-runs and --results of the
# sent run against a Python sqlite3 script reading the same rows, best of three, alternating.
#   bench/run_million.sh [BUILD_DIR] [ROWS] [RUNS]
set -eu

build=${1:-build}
rows=${2:-1000000}
runs=${3:-20}
cli="$build/program/corvane-send"
add_runs="$build/bench/add_runs"
here=$(dirname "$0")
[ -x "$cli" ] || { echo "no $cli: build the corvane-send target first" >&2; exit 1; }
[ -x "$add_runs" ] || { echo "no $add_runs: build the add_runs target first" >&2; exit 1; }
# shellcheck source=bench/smtp_sink.sh
. "$here/smtp_sink.sh"

store="$work/store"
config="$work/config"
mkdir -p "$config/Corvane"
printf '[Host]\nTransport=smtp://127.0.0.1:%s\nConnections=4\nIdentityName=Bench\nIdentityAddress=bench@example.org\n' \
    "$port" >"$config/Corvane/Corvane.ini"
/usr/bin/python3 - "$work" "$rows" <<'PY'
import os, sys
work, rows = sys.argv[1], int(sys.argv[2])
with open(os.path.join(work, "list.csv"), "w", encoding="utf-8") as f:
    f.write("EMail,Name,City\n")
    for i in range(1, rows + 1):
        f.write("person%d@example.org,Person %d,City %d\n" % (i, i, i % 97))
with open(os.path.join(work, "message.eml"), "w", encoding="utf-8") as f:
    f.write("From: Bench <bench@example.org>\nSubject: Our offer for #Name#\n"
            "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n"
            "Dear #Name#,\n\nthe new season in #City# begins. " + "Lorem ipsum dolor sit amet. " * 30
            + "\n\nUnsubscribe: #Unsubscribe#\n")
PY

echo "== corvane-send, $rows merged rows to smtp-sink on loopback"
/usr/bin/time -v "$cli" --config "$config" --store "$store" --message "$work/message.eml" --csv "$work/list.csv" \
    >"$work/cli.txt" 2>"$work/cli-err.txt" || { cat "$work/cli.txt" "$work/cli-err.txt" >&2; exit 1; }
cat "$work/cli.txt"
grep -E "Elapsed \(wall clock\)|Maximum resident set size" "$work/cli-err.txt" | sed 's/^\s*/  /'
run=$(sed -n 's/^Run \([^ ]*\) .*/\1/p' "$work/cli.txt" | head -1)
rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): \([0-9]*\).*/\1/p' "$work/cli-err.txt")
/usr/bin/python3 - "$store/store.db" "$run" "$rows" "$rss_kb" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
run, rows, rss_kb = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
tenth = max(1, rows // 10)
def per_row_us(first, last):
    low, high, n = db.execute("SELECT MIN(time), MAX(time), COUNT(*) FROM rows WHERE run = ? AND row BETWEEN ? AND ? "
                              "AND state = 4", (run, first, last)).fetchone()
    return (high - low) * 1000.0 / n, n
created = db.execute("SELECT created FROM runs WHERE id = ?", (run,)).fetchone()[0]
first_delivery = db.execute("SELECT MIN(time) FROM rows WHERE run = ?", (run,)).fetchone()[0]
head, head_n = per_row_us(1, tenth)
tail, tail_n = per_row_us(rows - tenth + 1, rows)
print("  list read, checked and written into the run before the first delivery: %.1f s" % ((first_delivery - created) / 1000.0))
print("  time per row, rows 1-%d: %.1f us (%d delivered); rows %d-%d: %.1f us (%d delivered)"
      % (tenth, head, head_n, rows - tenth + 1, rows, tail, tail_n))
print("  last tenth / first tenth: %.2f (target <= 1.2)" % (tail / head))
print("  peak memory: %.1f MB (target < 200 MB)" % (rss_kb / 1024.0))
PY

if [ "$runs" -gt 1 ]; then
    echo "== $((runs - 1)) more runs of $rows rows written into the store"
    "$add_runs" "$store" "$rows" $((runs - 1)) | tail -1
fi
best() {   # the least of the times on stdin
    sort -g | head -1
}
timed() {   # COMMAND... -> seconds
    local start end
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
python_read="$here/python_runs_read.py"
for _ in 1 2 3; do
    timed "$cli" --config "$config" --store "$store" --list-runs >>"$work/list-cli"
    timed /usr/bin/python3 "$python_read" list-runs "$store/store.db" >>"$work/list-py"
    timed "$cli" --config "$config" --store "$store" --results "$run" "$work/results.csv" >>"$work/results-cli"
    timed /usr/bin/python3 "$python_read" results "$store/store.db" "$run" "$work/python.csv" >>"$work/results-py"
done
list_cli=$(best <"$work/list-cli")
list_py=$(best <"$work/list-py")
results_cli=$(best <"$work/results-cli")
results_py=$(best <"$work/results-py")
echo "== with $runs runs of $rows rows in the store, best of 3"
awk -v lc="$list_cli" -v lp="$list_py" -v rc="$results_cli" -v rp="$results_py" 'BEGIN {
    printf "  --list-runs: %.3f s, Python sqlite3 %.3f s: %.2fx (target <= 2)\n", lc, lp, lc / lp
    printf "  --results of the sent run: %.3f s, Python sqlite3 + csv %.3f s: %.2fx (target <= 2)\n", rc, rp, rc / rp
}'
