#!/usr/bin/env bash
# The long fuzzing campaign, run once by hand: every target until it has executed at least
# RUNS inputs (10 million unless given), spread over parallel jobs; the figures go to
# fuzz/CAMPAIGN.md, which the README's Reliability section quotes.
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
    echo "| Target | Inputs executed | Jobs | Seconds | Corpus after | Crashes, leaks, timeouts |"
    echo "|---|---:|---:|---:|---:|---:|"
} >"$out.new"
for target in lines values; do
    maxlen=$(sed -n "s/^set(MAX_LEN_$target \([0-9]*\))/\1/p" "$top/fuzz/CMakeLists.txt")
    work="$dir/campaign/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/logs"
    per=$(( (runs + jobs - 1) / jobs ))
    start=$(date +%s)
    (cd "$work/logs" && UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$dir/fuzz_$target" -jobs="$jobs" -workers="$jobs" -runs="$per" -max_len="$maxlen" \
        -print_final_stats=1 -timeout=20 -rss_limit_mb=2048 \
        "$work/corpus" "$top/fuzz/seeds/$target" >/dev/null 2>&1) || true
    seconds=$(( $(date +%s) - start ))
    executed=$(cat "$work"/logs/fuzz-*.log | awk '/^stat::number_of_executed_units:/ { n += $2 } END { print n }')
    found=$(ls "$work"/logs/crash-* "$work"/logs/leak-* "$work"/logs/timeout-* "$work"/logs/oom-* 2>/dev/null | wc -l)
    found=$(( found + $(cat "$work"/logs/fuzz-*.log | grep -c "ERROR: \|property broken" || true) ))
    corpus=$(ls "$work/corpus" | wc -l)
    echo "| fuzz_$target | $executed | $jobs | $seconds | $corpus | $found |" >>"$out.new"
done
{
    echo
    echo "Run on $(date -u +%Y-%m-%d) with $(clang --version | head -1), AddressSanitizer and"
    echo "UndefinedBehaviorSanitizer, from the seeds in fuzz/seeds (real table files and their values)."
} >>"$out.new"
mv "$out.new" "$out"
cat "$out"
