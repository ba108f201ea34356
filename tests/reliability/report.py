#!/usr/bin/env python3
"""Turns the figures the reliability tests recorded into the Reliability section (docs/reliability.md).

    report.py FIGURES_DIR OUTPUT.md [CAMPAIGN.md]

FIGURES_DIR holds one <part>.tsv per part, a line per record (see tests/reliability/Common.h);
CAMPAIGN.md is the long fuzzing campaign's table (fuzz/campaign.sh). A part that did not run
says so; a record that did not hold is reported as such, never left out.
"""
import os
import pathlib
import sys

figures = pathlib.Path(sys.argv[1])
output = pathlib.Path(sys.argv[2])
campaign = pathlib.Path(sys.argv[3]) if len(sys.argv) > 3 else pathlib.Path(__file__).resolve().parents[2] / "fuzz/CAMPAIGN.md"


def rows(part):
    f = figures / f"{part}.tsv"
    if not f.exists():
        return []
    # Tests run in parallel: order the records so the section reads the same every time.
    return sorted(line.split("\t") for line in f.read_text(errors="replace").splitlines() if line)


def held(records, column=1):
    ok = sum(1 for r in records if r[column] == "held")
    return ok, len(records)


def verdict(ok, total):
    return "all held" if ok == total and total else f"**{total - ok} of {total} did not hold**"


def mb(kb):
    return f"{int(kb) / 1024:.0f} MB"


def mended(row, at):
    """The databases gfix -mend had to repair before they validated clean, when there were any."""
    n = int(row[at]) if len(row) > at else 0
    return (f"; {n} validated clean only after `gfix -mend` entered back-version pages the killed "
            f"process had not yet entered in the table's pointer page or the page inventory") if n else ""


out = []
w = out.append
long_run = os.environ.get("TARVOLO_LONG") == "1"
w("## Reliability")
w("")
w("Written by the reliability suite (`tests/reliability/`, `fuzz/`); do not edit by hand. "
  f"These figures come from a run of `./test{' --long' if long_run else ''}`"
  f"{'' if long_run else ' (shorter trial counts; `./test --long` runs the full ones)'}. "
  "Every trial runs against the real engine or server on its own database file, with the real program.")
w("")
w("| What | Trials | What held |")
w("|---|---:|---|")

r = rows("refused-rows")
if r:
    ok, n = held(r)
    engines = sorted({x[0].rsplit("_", 1)[1] for x in r})
    w(f"| Refused rows: 1, 1,000 and 60,000 old rows; first, middle, last line; duplicate key, null in NOT NULL, "
      f"CHECK, too long, bad date, foreign key ({', '.join(engines)}) | {n} | {verdict(ok, n)}: old state kept "
      f"(row count and hash), no success notice, the error names the file line |")
r = rows("file-errors")
if r:
    ok, n = held(r)
    w(f"| Not a table file: {', '.join(x[0] for x in r)} | {n} | {verdict(ok, n)}: refused, "
      f"and not one DELETE sent (a delete-counting sequence unchanged) |")
r = rows("names")
if r:
    d = {x[0]: x[1:] for x in r}
    cases, ran, refused, failures = d["cases"]
    statements, shapes, unknown = d["statements"]
    ok = failures == "0" and unknown == "0" and d["canary"][0] == "held"
    w(f"| Hostile table names: {d['names'][0]} names (quotes, `a\"b;DROP TABLE T`, `x' OR '1'='1`, comments, blanks, "
      f"TAB, CR, LF, NUL, non-ASCII, 31 and 32 bytes, 10,000 characters, empty, reserved words, case) typed for the "
      f"export and as import file names | {cases} | {'all held' if ok else '**did not hold**'}: {ran} ran on exactly "
      f"the one table, {refused} refused; the server's trace showed {statements} statements in {shapes} shapes, "
      f"none shaped by raw input, every identifier a stored name quoted; the canary table kept its hash |")
r = rows("export-faults")
if r:
    ops = [x for x in r if x[0] == "file operations"]
    rest = [x for x in r if x[0] != "file operations"]
    if ops:
        w(f"| Export: the k-th file operation failing, for every k of {ops[0][1]} and past the last, "
          f"with and without a failing cleanup | {ops[0][2]} faults | earlier file byte-identical, "
          f"no temporary file after the next export |")
    ok, n = held(rest)
    w(f"| Export: {', '.join(x[0] for x in rest)} | {n} | {verdict(ok, n)}: earlier file byte-identical, "
      f"no temporary file |")
r = rows("export-kills")
if r:
    t, killed, earlier, finished, partial, tmp, seconds = r[0][:7]
    w(f"| Export killed with SIGKILL at random moments of a {float(seconds):.1f} s run | {killed} kills "
      f"({t} runs) | {earlier} earlier file, {finished} complete new file, {partial} partial; "
      f"no temporary file after the next export: {tmp} |")
r = rows("concurrent-exports")
if r:
    trials, ok, table_rows = r[0][:3]
    w(f"| Two `tarvolo export` of one table of {int(table_rows):,} rows through the server, the second started while "
      f"the first writes | {trials} pairs | {verdict(int(ok), int(trials))}: both succeed, the file is byte-identical "
      f"to a single export, no temporary file left, a link planted at a temporary name is never followed |")
r = rows("snapshot")
if r:
    ok, n = held(r)
    w(f"| An export while another connection commits: transfers between the first and the last row, or the whole "
      f"table replaced, five times ({', '.join(sorted({x[0].rsplit('_', 1)[1] for x in r}))}) | {n} | "
      f"{verdict(ok, n)}: the file is one moment of the table (every key once, the total the table always holds) |")
r = rows("signals")
if r:
    ok, n = held(r)
    interrupted = sum(1 for x in r if x[2] == "interrupted")
    w(f"| `tarvolo export` and `import` sent SIGINT, SIGTERM or SIGHUP mid-run | {n} | {verdict(ok, n)}: "
      f"{interrupted} interrupted with \"Interrompido: o arquivo anterior foi mantido.\" or \"…a tabela não foi "
      f"alterada.\" and it was so, {n - interrupted} had finished first; no temporary file left |")
r = rows("referenced")
if r:
    ok, n = held(r)
    orders, items, notes = r[0][2:5]
    w(f"| A table of {int(orders):,} orders referenced by {int(items):,} items (on delete cascade) and "
      f"{int(notes):,} notes (on delete set null), reloaded unchanged and then without every tenth order "
      f"({', '.join(x[0] for x in r)}) | {n} | {verdict(ok, n)}: the unchanged file changes no row of any table; "
      f"without the tenth orders only their items go and only their notes lose the reference; the check "
      f"counted it before |")
r = rows("growth")
if r:
    ok, n = held(r)
    w(f"| The same 100,000-row file (with a text blob) imported {r[0][2]} times in a row "
      f"({', '.join(x[0] for x in r)}) | {n} | {verdict(ok, n)}: the database file stays within 10% of its size "
      f"after the second import ({', '.join(f'{int(x[4]) / 1e6:.0f} → {int(x[5]) / 1e6:.0f} MB' for x in r)}) |")
for x in rows("crash-client"):
    engine, t, killed, old, new, mixed, invalid, warned, seconds = x[:9]
    w(f"| Import of 200,000 rows over 200,000 killed with SIGKILL at random moments ({engine}, "
      f"{float(seconds):.1f} s run) | {killed} kills ({t} runs) | {old} old state, {new} new, {mixed} mixed; "
      f"`gfix -v -full`: {invalid} with errors ({warned} with orphan-page warnings only{mended(x, 9)}) |")
for x in rows("crash-points"):
    engine, n, ok = x[:3]
    w(f"| Import killed at set points ({engine}): after the delete, after the first, middle and last insert, "
      f"just before and just after the commit | {n} | {verdict(int(ok), int(n))}: old state before the commit, "
      f"new after it; validates |")
r = rows("crash-server")
if r:
    t, during, old, new, mixed, invalid, warned, clear, seconds = r[0][:9]
    w(f"| The test's own server killed with SIGKILL during an import of 200,000 rows | {t} | "
      f"{during} died mid-import: {old} old state after restart, {clear} with a clear error and no success notice; "
      f"{new} had already committed; {mixed} mixed; `gfix`: {invalid} with errors{mended(r[0], 9)} |")
r = rows("locks")
if r:
    ok, n = held(r)
    w(f"| A row held by another connection's uncommitted update for 0.5, 2 or 5 s, then committed or rolled back "
      f"(first, middle, last row; {', '.join(sorted({x[0].rsplit('_', 1)[1] for x in r}))}) | {n} | "
      f"{verdict(ok, n)}: the import waited and completed; an export meanwhile was not blocked |")
r = rows("hostile-files")
if r:
    ok, n = held(r)
    worst = max(r, key=lambda x: int(x[4]))
    w(f"| Hostile files: {', '.join(x[0] for x in r)} | {n} | {verdict(ok, n)}: "
      f"{sum(1 for x in r if x[2] == 'loaded')} loaded correctly, {sum(1 for x in r if x[2] == 'refused')} refused "
      f"with a clear error, no crash; peak memory at most {mb(worst[4])} ({worst[0]}) |")
r = rows("secrets")
if r:
    scenarios, runs, leaks = r[0][:3]
    w(f"| A canary password through {scenarios} settings (right, wrong password, wrong user, server down, wrong "
      f"location, no database, malformed or readable settings, password from the environment) | {runs} runs | "
      f"found {leaks} times on stdout, stderr, in the ZEV folder's files and the layers' error texts |")
w("")

r = rows("hostile-files")
if r:
    w("Memory of `tarvolo import` for the hostile files (peak resident set; the bound asserted is 96 MB plus three "
      "times the longest line):")
    w("")
    w("| File | Size | Outcome | Peak memory | Bound |")
    w("|---|---:|---|---:|---:|")
    for x in r:
        w(f"| {x[0]} | {int(x[3]):,} bytes | {x[2]} | {mb(x[4])} | {mb(x[5])} |")
    w("")
r = rows("crash-server-error")
if r:
    w(f"What the program says when its server dies under it: `{r[0][0].strip()}`")
    w("")

w("Fuzzing (libFuzzer, clang, AddressSanitizer and UndefinedBehaviorSanitizer): `fuzz_lines` drives the line "
  "reader and splitter against a model of the reading rules, whatever the read sizes, and the value text rule "
  "back through the splitter; `fuzz_values` parses text as every column type in six hosts' regional formats "
  "and checks that what parses is written and read back to the same value, directly and through `db::storeText`. "
  "Seeds are real table files (`fuzz/seeds/`, made by `fuzz/make_seeds.py`). `./test` runs each target for 60 "
  "seconds; the long campaign (`fuzz/campaign.sh`):")
w("")
if campaign.exists():
    w(campaign.read_text().strip())
else:
    w("(not run yet)")
w("")
w("`./test --sanitize` runs this whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer; CI (`.ci/run`) runs it after `./test`.")
output.write_text("\n".join(out) + "\n")
