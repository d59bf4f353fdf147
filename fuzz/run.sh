#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD (default build-fuzz) for FUZZ_SECONDS each (default 60):
# seed corpora from the transcript tests and from images the volume code makes, the dictionary
# from a started VM's word names. Corpora, logs and crash artefacts stay under BUILD. Exits
# non-zero when any target reported a crash, a leak, undefined behaviour or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
# Absolute paths: a crash report is written while the target works in its scratch directory.
build=$(realpath "${1:-build-fuzz}")
seconds=${FUZZ_SECONDS:-60}
tools=$build/fuzz
seeds=$build/seeds
corpus=$build/corpus
artifacts=$build/artifacts
logs=$build/logs

rm -rf "$seeds"
mkdir -p "$seeds"/{interpreter,image,blkio} "$corpus"/{interpreter,image,blkio} "$artifacts" "$logs"
"$tools/fuzz_corpus" dict "$build/words.dict"
"$tools/fuzz_corpus" scripts "$seeds/interpreter" "$src"/tests/transcripts/*.t
"$tools/fuzz_corpus" images "$seeds/image"
"$tools/fuzz_corpus" blkio "$seeds/blkio"

status=0
# run NAME ARGS...: one target, its last statistics, and on failure the end of its log.
run() {
    local name=$1
    shift
    local log=$logs/$name.log
    echo "== $name: ${seconds}s"
    if "$tools/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$name-" "$@" "$corpus/$name" "$seeds/$name" >"$log" 2>&1; then
        grep -E '^#[0-9]+ +DONE|^stat::number_of_executed_units' "$log" || true
    else
        status=1
        echo "fuzz_$name FAILED (full log: $log)"
        tail -n 60 "$log"
    fi
}

run interpreter -dict="$build/words.dict" -max_len=4096 -timeout=10
run image -max_len=131072 -timeout=20
run blkio -max_len=4096 -timeout=10
exit $status
