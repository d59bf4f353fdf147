#!/usr/bin/env bash
# Times dictionary lookup in a big dictionary: a program defines 16,000 words whose names all
# start with W, then looks each of them up four times by running it, and prints the sum of what
# they returned. Run on Kelvaroth and, when installed, on gforth-itc and pforth; prints the
# median time of each and Kelvaroth's ratio to each peer.
#
#   bash bench/lookup_scale.sh
#
# Environment: RUNS (default 5), WORDS (default 16000), KELVAROTH (default build/kelvaroth).

set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here/.." || exit 2

RUNS=${RUNS:-5}
WORDS=${WORDS:-16000}
KELVAROTH=${KELVAROTH:-build/kelvaroth}
if ! [[ $RUNS =~ ^[1-9][0-9]*$ ]]; then
    echo "RUNS must be a positive integer, got '$RUNS'" >&2
    exit 2
fi
# Names are W and five digits.
if ! [[ $WORDS =~ ^[1-9][0-9]{0,4}$ ]]; then
    echo "WORDS must be an integer from 1 to 99999, got '$WORDS'" >&2
    exit 2
fi
if [[ ! -x $KELVAROTH ]]; then
    echo "$KELVAROTH is missing: build it with make" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvaroth-lookup.XXXXXX")
trap 'rm -rf "$work"' EXIT
prog=$work/lookup.fs
printf 'BYE\n' >"$work/bye.txt"

# Wnnnnn pushes nnnnn; each pass adds every word's value, twenty words a line.
awk -v n="$WORDS" 'BEGIN {
    for (i = 1; i <= n; i++) printf ": W%05d %d ;\n", i, i
    print "0"
    for (p = 0; p < 4; p++) {
        line = ""
        for (i = 1; i <= n; i++) {
            line = line sprintf("W%05d + ", i)
            if (i % 20 == 0 || i == n) { print line; line = "" }
        }
    }
    print "."
}' >"$prog"
expected=$((4 * WORDS * (WORDS + 1) / 2))

# Sets CMD and STDIN for system $1, as bench/run.sh starts it.
command_for() {
    case $1 in
    kelvaroth) CMD=("$KELVAROTH" -s --log-none) STDIN=$prog ;;
    gforth-itc) CMD=(gforth-itc "$prog" -e bye) STDIN=/dev/null ;;
    pforth) CMD=(pforth -q "$prog") STDIN=$work/bye.txt ;;
    esac
}

# Runs CMD once; prints "elapsed_ns checksum" (the last integer printed).
run_once() {
    python3 - "$STDIN" "$work/out" "${CMD[@]}" <<'PY'
import os, re, subprocess, sys, time
stdin, out = sys.argv[1:3]
with open(stdin, "rb") as i, open(out, "wb") as o:
    start = time.perf_counter_ns()
    proc = subprocess.Popen(sys.argv[3:], stdin=i, stdout=o, stderr=subprocess.DEVNULL)
    os.wait4(proc.pid, 0)  # a blocking wait, not subprocess's polling one
    elapsed = time.perf_counter_ns() - start
nums = re.findall(rb"-?[0-9]+", re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", open(out, "rb").read()))
print(elapsed, nums[-1].decode() if nums else "none")
PY
}

SYSTEMS=(kelvaroth)
command -v gforth-itc >/dev/null 2>&1 && SYSTEMS+=(gforth-itc)
command -v pforth >/dev/null 2>&1 && SYSTEMS+=(pforth)

echo "$WORDS words, 4 lookups each, median of $RUNS runs; expected checksum $expected"
status=0
declare -A MS BAD
# The systems take turns run by run, so a slow spell of the machine falls on all of them.
for ((r = 1; r <= RUNS; r++)); do
    for sys in "${SYSTEMS[@]}"; do
        [[ -n ${BAD[$sys]:-} ]] && continue
        command_for "$sys"
        read -r ns sum < <(run_once)
        if [[ $sum != "$expected" ]]; then
            # pforth's fixed header space, for one, cannot hold that many names.
            BAD[$sys]="printed ${sum}, not the checksum"
            [[ $sys == kelvaroth ]] && status=1
            continue
        fi
        echo "$ns" >>"$work/times.$sys"
    done
done
for sys in "${SYSTEMS[@]}"; do
    if [[ -n ${BAD[$sys]:-} ]]; then
        MS[$sys]=-
        printf '%-11s %8s   (%s)\n' "$sys" - "${BAD[$sys]}"
        continue
    fi
    MS[$sys]=$(sort -n "$work/times.$sys" | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e9 }')
    printf '%-11s %8s s\n' "$sys" "${MS[$sys]}"
done
for sys in "${SYSTEMS[@]:1}"; do
    [[ ${MS[kelvaroth]} == - || ${MS[$sys]} == - ]] && continue
    awk -v a="${MS[kelvaroth]}" -v b="${MS[$sys]}" -v s="$sys" \
        'BEGIN { if (b > 0) printf "kelvaroth/%-11s %6.2f\n", s, a / b }'
done
exit $status
