#!/usr/bin/env bash
# The long fuzzing campaign, run once by hand: every target until it has executed at least
# RUNS inputs (10 million unless given), spread over parallel jobs; the figures go to
# fuzz/CAMPAIGN.md, which the Reliability section (docs/reliability.md) quotes.
#   fuzz/campaign.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
jobs=${JOBS:-$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))}
dir="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top/fuzz" -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -- --quiet

out="$top/fuzz/CAMPAIGN.md"
{
    echo "| Target | Inputs executed | Jobs | Seconds (longest job) | Corpus after | Crashes, leaks, timeouts, broken properties |"
    echo "|---|---:|---:|---:|---:|---:|"
} >"$out.new"
for target in lines values; do
    maxlen=$(sed -n "s/^set(MAX_LEN_$target \([0-9]*\))/\1/p" "$top/fuzz/CMakeLists.txt")
    work="$dir/campaign/$target"
    per=$(( (runs + jobs - 1) / jobs ))
    # REPORT_ONLY=1 writes the figures of the last campaign again without running it;
    # TARGETS="values" runs only those and reports the others' last campaign.
    if [ -z "${REPORT_ONLY:-}" ] && [[ " ${TARGETS:-lines values} " == *" $target "* ]]; then
        rm -rf "$work"
        mkdir -p "$work/corpus" "$work/logs"
        (cd "$work/logs" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            "$dir/fuzz_$target" -jobs="$jobs" -workers="$jobs" -runs="$per" -max_len="$maxlen" \
            -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
            "$work/corpus" "$top/fuzz/seeds/$target" >/dev/null 2>&1) || true
    fi
    logs=("$work"/logs/fuzz-*.log)
    executed=$(awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }' "${logs[@]}")
    seconds=$(awk '/^Done [0-9]+ runs in [0-9]+ second/ { if ($5 > s) s = $5 } END { print s + 0 }' "${logs[@]}")
    found=$(find "$work/logs" -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' | wc -l)
    found=$(( found + $(cat "${logs[@]}" | grep -c "ERROR: \|property broken" || true) ))
    corpus=$(find "$work/corpus" -type f | wc -l)
    echo "| fuzz_$target | $executed | ${#logs[@]} | $seconds | $corpus | $found |" >>"$out.new"
done
{
    echo
    echo "Run on $(date -u +%Y-%m-%d) with $(clang --version | head -1), AddressSanitizer and"
    echo "UndefinedBehaviorSanitizer, from the seeds in fuzz/seeds (real table files and their values)."
} >>"$out.new"
mv "$out.new" "$out"
cat "$out"
