#!/usr/bin/env bash
# Runs the fuzzers of a fuzz build side by side, each for the given seconds
# on its own corpus, then the stream fuzzer after them; fails when any of
# them fails (a crash leaves its input in <build>/crashes), showing its log.
# Usage: tools/run_fuzzers.sh BUILD SECONDS
set -uo pipefail
build=$1
seconds=$2
logs=$build/fuzz_logs
rm -rf "$logs"
mkdir -p "$logs"

# fuzzer corpus timeout
first=(
  "open_fuzzer corpus 10"
  "frame_fuzzer frame_corpus 10"
  "res_fuzzer res_corpus 10"
  "desc_query_fuzzer query_corpus 10"
  "lock_fuzzer lock_corpus 10"
  "path_fuzzer path_corpus 10"
  "handler_fuzzer handler_corpus 10"
  "standard_path_fuzzer std_path_corpus 10"
  "identifier_part_fuzzer id_part_corpus 10"
)
then=(
  "stream_fuzzer stream_corpus 30"
)

run_wave() {
  local pids=() names=() failed=0
  for entry in "$@"; do
    read -r name corpus timeout <<<"$entry"
    "$build/fuzz/$name" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -artifact_prefix="$build/crashes/" "$build/$corpus" >"$logs/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "${names[$i]}: $(grep -E '^Done|^#[0-9]+.*DONE' "$logs/${names[$i]}.log" | tail -n 1)"
    else
      echo "${names[$i]} FAILED:"
      tail -n 60 "$logs/${names[$i]}.log"
      failed=1
    fi
  done
  return $failed
}

status=0
run_wave "${first[@]}" || status=1
run_wave "${then[@]}" || status=1
exit $status
