# What --list-runs and --results read, read by Python's sqlite3 from the same store.db: the
# reference the command line is timed against.
#   python_runs_read.py list-runs STORE_DB
#   python_runs_read.py results STORE_DB RUN OUT.csv
import csv
import sqlite3
import sys

db = sqlite3.connect(sys.argv[2])
if sys.argv[1] == "list-runs":
    for (run, created, subject) in db.execute("SELECT id, created, subject FROM runs ORDER BY created DESC"):
        counts = dict(db.execute("SELECT state, n FROM counts WHERE run = ?", (run,)).fetchall())
        print(run, created, counts, subject)
else:
    with open(sys.argv[4], "w", newline="") as f:
        out = csv.writer(f)
        out.writerow(["Address", "State", "Server reply", "Time"])
        for row in db.execute("SELECT address, state, reply, time FROM rows WHERE run = ? ORDER BY row",
                              (sys.argv[3],)):
            out.writerow(row)
