#!/usr/bin/env bash
# Times the bench/*.fs programs as whole processes on Kelvaroth and on two
# peer Forth systems, and checks that all of them print the same checksum.
#
#   bash bench/run.sh [PROGRAM ...]     e.g. bench/run.sh fib sieve
#
# Environment:
#   RUNS=n          runs per program and system (default 5); the median is shown
#   TIMEOUT=s       a run taking longer than this is killed and counted as failed (default 120)
#   KELVAROTH=path  binary under test (default build/kelvaroth)
#   NO_INSTALL=1    never try to install missing peers
#
# Exit status is non-zero when any system printed no checksum, a different
# checksum from the others, or one that differs from the value recorded below.

set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root" || exit 2

RUNS=${RUNS:-5}
TIMEOUT=${TIMEOUT:-120}
KELVAROTH=${KELVAROTH:-build/kelvaroth}

if ! [[ $RUNS =~ ^[1-9][0-9]*$ ]]; then
    echo "RUNS must be a positive integer, got '$RUNS'" >&2
    exit 2
fi

# Recorded so that a run where the peers are unavailable still catches a wrong
# answer; update together with the iteration counts in the .fs files.
declare -A EXPECTED=(
    [fib]=2196020
    [sieve]=417780
    [nested_loops]=2500114635360
    [bubble]=2459994197
    [variables]=318822177
    [calls]=11546624
)
ALL_PROGRAMS=(fib sieve nested_loops bubble variables calls)
# Words Kelvaroth's inner interpreter dispatches for each program beyond those of the empty
# start-up (counted once with a counter in the dispatch; update with the programs). The same
# count divides every system's net time, so "ns per dispatch" compares equal work.
declare -A DISPATCHES=(
    [fib]=63958135
    [sieve]=67062825
    [nested_loops]=90040065
    [bubble]=87443100
    [variables]=67500020
    [calls]=115380005
)

if (($# > 0)); then
    PROGRAMS=("$@")
else
    PROGRAMS=("${ALL_PROGRAMS[@]}")
fi
for p in "${PROGRAMS[@]}"; do
    if [[ ! -f $here/$p.fs ]]; then
        echo "no such benchmark program: bench/$p.fs" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvaroth-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
: >"$work/empty.fs"
printf 'BYE\n' >"$work/bye.txt"

# ---------------------------------------------------------------- systems ---

if [[ ! -x $KELVAROTH ]]; then
    echo "$KELVAROTH is missing: running make to build it"
    make >"$work/make.log" 2>&1 || {
        tail -n 30 "$work/make.log" >&2
        echo "make failed: cannot benchmark without $KELVAROTH" >&2
        exit 2
    }
fi
if [[ ! -x $KELVAROTH ]]; then
    echo "make succeeded but $KELVAROTH still does not exist" >&2
    exit 2
fi

# Installs a Debian package, refreshing the package lists once if the first
# attempt fails (a fresh machine often has none).
apt_updated=0
install_pkg() {
    local pkg=$1 sudo=""
    if [[ -n ${NO_INSTALL:-} ]]; then
        echo "NO_INSTALL is set: not installing $pkg"
        return 1
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "apt-get is not available: cannot install $pkg"
        return 1
    fi
    if ((EUID != 0)); then
        if command -v sudo >/dev/null 2>&1; then
            sudo="sudo -n"
        else
            echo "not root and no sudo: cannot install $pkg"
            return 1
        fi
    fi
    echo "installing $pkg: ${sudo:+$sudo }apt-get install -y $pkg"
    if DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$pkg" >"$work/apt-$pkg.log" 2>&1; then
        return 0
    fi
    if ((apt_updated == 0)); then
        apt_updated=1
        echo "first attempt failed; running: ${sudo:+$sudo }apt-get update"
        $sudo apt-get update >"$work/apt-update.log" 2>&1
        echo "retrying: ${sudo:+$sudo }apt-get install -y $pkg"
        if DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$pkg" >"$work/apt-$pkg.log" 2>&1; then
            return 0
        fi
    fi
    tail -n 5 "$work/apt-$pkg.log" | sed 's/^/    /'
    return 1
}

# gforth comes with two engines: gforth-itc (indirect-threaded, the closest kind to Kelvaroth)
# and gforth-fast; both are measured.
GFORTH_ITC=""
GFORTH_FAST=""
if ! command -v gforth-fast >/dev/null 2>&1 && ! command -v gforth >/dev/null 2>&1; then
    install_pkg gforth || echo "gforth could not be installed: continuing without it"
fi
if command -v gforth-fast >/dev/null 2>&1; then
    GFORTH_FAST=$(command -v gforth-fast)
elif command -v gforth >/dev/null 2>&1; then
    GFORTH_FAST=$(command -v gforth)
fi
if command -v gforth-itc >/dev/null 2>&1; then
    GFORTH_ITC=$(command -v gforth-itc)
fi

PFORTH=""
if ! command -v pforth >/dev/null 2>&1; then
    install_pkg pforth || echo "pforth could not be installed: continuing without it"
fi
if command -v pforth >/dev/null 2>&1; then
    PFORTH=$(command -v pforth)
fi

# Each system is described by how to start it on a program and what to feed
# its standard input so that it ends once the program has run.
SYSTEMS=(kelvaroth)
[[ -n $PFORTH ]] && SYSTEMS+=(pforth)
[[ -n $GFORTH_ITC ]] && SYSTEMS+=(gforth-itc)
[[ -n $GFORTH_FAST ]] && SYSTEMS+=(gforth-fast)

# Sets CMD (array) and STDIN for system $1 running file $2.
command_for() {
    local sys=$1 file=$2
    case $sys in
    kelvaroth)
        # Kelvaroth reads the program from standard input and stops at its end.
        CMD=("$KELVAROTH" -s --log-none)
        STDIN=$file
        ;;
    pforth)
        # -q drops the banner; BYE on standard input ends it after the file.
        CMD=("$PFORTH" -q "$file")
        STDIN=$work/bye.txt
        ;;
    gforth-itc)
        CMD=("$GFORTH_ITC" "$file" -e bye)
        STDIN=/dev/null
        ;;
    gforth-fast)
        CMD=("$GFORTH_FAST" "$file" -e bye)
        STDIN=/dev/null
        ;;
    esac
}

# ----------------------------------------------------------------- timing ---

if command -v python3 >/dev/null 2>&1; then
    TIMER="python3"
else
    TIMER="date"
fi

# Runs CMD once with STDIN, output to $1 and errors to $2; prints
# "elapsed_ns exit_status" (status 124 means killed by TIMEOUT).
run_once() {
    local out=$1 err=$2
    if [[ $TIMER == python3 ]]; then
        python3 - "$STDIN" "$out" "$err" "$TIMEOUT" "${CMD[@]}" <<'PY'
import os, subprocess, sys, threading, time
stdin, out, err, timeout = sys.argv[1:5]
cmd = sys.argv[5:]
# A blocking wait4 rather than subprocess's timed wait, which polls in steps
# of up to 50 ms and would round every measurement up to that grid.
with open(stdin, "rb") as i, open(out, "wb") as o, open(err, "wb") as e:
    killed = threading.Event()
    start = time.perf_counter_ns()
    try:
        proc = subprocess.Popen(cmd, stdin=i, stdout=o, stderr=e)
    except OSError as exc:
        e.write(str(exc).encode())
        print(0, 127)
        sys.exit(0)
    def kill():
        killed.set()
        proc.kill()
    timer = threading.Timer(float(timeout), kill)
    timer.start()
    _, raw, _ = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter_ns() - start
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(raw)
    status = 124 if killed.is_set() else proc.returncode
print(elapsed, status)
PY
    else
        local start end status
        start=$(date +%s%N)
        timeout "$TIMEOUT" "${CMD[@]}" <"$STDIN" >"$out" 2>"$err"
        status=$?
        end=$(date +%s%N)
        echo "$((end - start)) $status"
    fi
}

# Last integer a system printed, ignoring colour escapes and prompts.
checksum_of() {
    sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$1" | grep -oE -- '-?[0-9]+' | tail -n 1
}

median_ms() {
    sort -n | awk '{ v[NR] = $1 }
        END {
            if (NR == 0) { print "-"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.1f\n", m / 1e6
        }'
}

# The words the programs are allowed to use; when Kelvaroth fails, each is tried alone so
# the report can say which ones it does not know yet.
PROBE_WORDS=(: ';' DEFER IS "'" CREATE ALLOT VARIABLE CONSTANT @ ! +! C@ C! ',' HERE
    IF ELSE THEN BEGIN WHILE REPEAT UNTIL DO LOOP +LOOP I J EXIT DUP DROP SWAP
    OVER ROT + - '*' / MOD AND OR XOR LSHIFT RSHIFT '=' '<' '>' '0=' 1+ 1- 2* CELLS .)
kelvaroth_diagnosed=0
diagnose_kelvaroth() {
    ((kelvaroth_diagnosed)) && return
    kelvaroth_diagnosed=1
    local w missing=()
    for w in "${PROBE_WORDS[@]}"; do
        if printf '%s\n' "$w" | timeout 10 "$KELVAROTH" -s --log-error 2>&1 |
            grep -qi 'unknown word'; then
            missing+=("$w")
        fi
    done
    if ((${#missing[@]})); then
        echo "    Kelvaroth does not know these words yet: ${missing[*]}"
    fi
}

# ------------------------------------------------------------------- main ---

echo "timer: $TIMER, runs per measurement: $RUNS"
for sys in "${SYSTEMS[@]}"; do
    case $sys in
    kelvaroth) echo "kelvaroth: $KELVAROTH" ;;
    pforth) echo "pforth:    $PFORTH" ;;
    gforth-itc) echo "gforth-itc:  $GFORTH_ITC" ;;
    gforth-fast) echo "gforth-fast: $GFORTH_FAST" ;;
    esac
done
[[ -z $PFORTH ]] && echo "pforth:    not available, its columns show '-'"
[[ -z $GFORTH_ITC ]] && echo "gforth-itc:  not available, its columns show '-'"
[[ -z $GFORTH_FAST ]] && echo "gforth-fast: not available, its columns show '-'"
echo

failures=0
declare -A MS SUM STATUS

# Runs system $1 once on program name $2 (file $3), run number $4; appends the time to its list,
# or records the failure (a failed system is not run again on that program).
declare -A FIRST FAILED
measure_once() {
    local sys=$1 name=$2 file=$3 r=$4 res elapsed status sum
    [[ -n ${FAILED[$sys,$name]:-} ]] && return
    command_for "$sys" "$file"
    res=$(run_once "$work/out" "$work/err")
    read -r elapsed status <<<"$res"
    sum=$(checksum_of "$work/out")
    # The empty start-up program prints nothing, so only its status counts.
    [[ $name == startup && -z $sum ]] && sum=-
    if [[ $status != 0 || -z $sum ]]; then
        if [[ $status == 124 ]]; then
            echo "FAIL: $sys on $name: killed after ${TIMEOUT}s"
        else
            echo "FAIL: $sys on $name: exit status $status, checksum '${sum:-none}'" | sed "s/, checksum '-'//"
        fi
        sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$work/out" | tail -n 3 | sed 's/^/    stdout: /'
        sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$work/err" | tail -n 3 | sed 's/^/    stderr: /'
        [[ $sys == kelvaroth ]] && diagnose_kelvaroth
        failures=$((failures + 1))
        FAILED[$sys,$name]=1
        SUM[$sys,$name]="${sum:-none}"
        return
    fi
    local first=${FIRST[$sys,$name]:-}
    if [[ -n $first && $sum != "$first" ]]; then
        echo "MISMATCH: $sys on $name printed $first, then $sum on run $r"
        failures=$((failures + 1))
    fi
    FIRST[$sys,$name]=$sum
    echo "$elapsed" >>"$work/times.$sys.$name"
}

# Median peak resident set of system $1 on the empty program over $RUNS runs, in MiB, measured
# by /usr/bin/time (a fork of the timing script would count the script's own pages); "-" without
# it or without that system.
startup_rss() {
    local sys=$1 r kib
    [[ -x /usr/bin/time ]] || { echo "-"; return; }
    [[ $sys == pforth && -z $PFORTH ]] && { echo "-"; return; }
    [[ $sys == gforth-itc && -z $GFORTH_ITC ]] && { echo "-"; return; }
    [[ $sys == gforth-fast && -z $GFORTH_FAST ]] && { echo "-"; return; }
    command_for "$sys" "$work/empty.fs"
    : >"$work/rss.$sys"
    for ((r = 1; r <= RUNS; r++)); do
        kib=$(/usr/bin/time -f %M "${CMD[@]}" <"$STDIN" 2>&1 >/dev/null | tail -n 1)
        [[ $kib =~ ^[0-9]+$ ]] && echo "$kib" >>"$work/rss.$sys"
    done
    [[ -s $work/rss.$sys ]] || { echo "-"; return; }
    sort -n "$work/rss.$sys" | awk '{ v[NR] = $1 } END { printf "%.1f\n", v[int((NR + 1) / 2)] / 1024 }'
}

ratio() {
    local a=$1 b=$2
    if [[ $a == - || $b == - || -z $a || -z $b ]]; then
        echo "-"
    else
        awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.2f\n", a / b; else print "-" }'
    fi
}

rows=(startup "${PROGRAMS[@]}")
for name in "${rows[@]}"; do
    if [[ $name == startup ]]; then
        file=$work/empty.fs
    else
        file=$here/$name.fs
    fi
    printf 'running %-13s' "$name"
    before=$failures
    : >"$work/problems.log"
    # The systems take turns run by run, so a slow spell of the machine falls on all of them
    # rather than on whichever happened to be running.
    for sys in "${SYSTEMS[@]}"; do
        printf ' %s' "$sys"
        : >"$work/times.$sys.$name"
    done
    for ((r = 1; r <= RUNS; r++)); do
        for sys in "${SYSTEMS[@]}"; do
            measure_once "$sys" "$name" "$file" "$r" >>"$work/problems.log"
        done
    done
    for sys in "${SYSTEMS[@]}"; do
        if [[ -n ${FAILED[$sys,$name]:-} ]]; then
            MS[$sys,$name]="-"
        else
            MS[$sys,$name]=$(median_ms <"$work/times.$sys.$name")
            SUM[$sys,$name]=${FIRST[$sys,$name]}
        fi
    done
    echo
    cat "$work/problems.log"
    STATUS[$name]=ok
    ((failures > before)) && STATUS[$name]=FAIL
    [[ $name == startup ]] && continue
    before=$failures

    # The peers are the reference: every system that printed a number must
    # agree with the others and with the recorded value.
    declare -A seen=()
    for sys in "${SYSTEMS[@]}"; do
        s=${SUM[$sys,$name]:-none}
        [[ $s == none ]] && continue
        seen[$s]+="${seen[$s]:+,}$sys"
    done
    if ((${#seen[@]} > 1)); then
        line="MISMATCH: $name:"
        for s in "${!seen[@]}"; do line+=" ${seen[$s]}=$s"; done
        echo "$line"
        failures=$((failures + 1))
    fi
    for s in "${!seen[@]}"; do
        if [[ $s != "${EXPECTED[$name]:-}" ]]; then
            echo "MISMATCH: $name: ${seen[$s]} printed $s, recorded checksum is ${EXPECTED[$name]:-unknown}"
            failures=$((failures + 1))
        fi
    done
    unset seen
    ((failures > before)) && STATUS[$name]=MISMATCH
done

col() { echo "${MS[$1,$2]:--}"; }

# Nanoseconds per dispatch of system $1 on program $2: its median time less its median start-up,
# over Kelvaroth's dispatch count of the program.
per_dispatch() {
    local t=${MS[$1,$2]:--} s=${MS[$1,startup]:--} n=${DISPATCHES[$2]:-}
    if [[ $t == - || $s == - || -z $n ]]; then
        echo "-"
    else
        awk -v t="$t" -v s="$s" -v n="$n" 'BEGIN { printf "%.2f\n", (t - s) * 1e6 / n }'
    fi
}

ALL_SYSTEMS=(kelvaroth pforth gforth-itc gforth-fast)
echo
echo "whole-process time, median of $RUNS runs in milliseconds, start-up included"
printf '%-14s %15s %-8s %11s %11s %11s %11s\n' program checksum status \
    kelvaroth pforth gforth-itc gforth-fast
for name in "${rows[@]}"; do
    if [[ $name == startup ]]; then
        sum="-"
    else
        sum=${EXPECTED[$name]:-?}
    fi
    printf '%-14s %15s %-8s %11s %11s %11s %11s\n' "$name" "$sum" "${STATUS[$name]}" \
        "$(col kelvaroth "$name")" "$(col pforth "$name")" "$(col gforth-itc "$name")" "$(col gforth-fast "$name")"
done
printf '%-14s %15s %-8s %11s %11s %11s %11s\n' "peak RSS MiB" "-" "startup" "$(startup_rss kelvaroth)" \
    "$(startup_rss pforth)" "$(startup_rss gforth-itc)" "$(startup_rss gforth-fast)"

echo
echo "ns per dispatch: (time - start-up) / dispatches Kelvaroth makes for the program"
printf '%-14s %12s %9s %9s %9s %9s %11s %9s %11s\n' program dispatches kelvaroth pforth gf-itc gf-fast \
    kel/pforth kel/itc kel/fast
for name in "${PROGRAMS[@]}"; do
    declare -A nd=()
    for sys in "${ALL_SYSTEMS[@]}"; do nd[$sys]=$(per_dispatch "$sys" "$name"); done
    printf '%-14s %12s %9s %9s %9s %9s %11s %9s %11s\n' "$name" "${DISPATCHES[$name]:--}" \
        "${nd[kelvaroth]}" "${nd[pforth]}" "${nd[gforth-itc]}" "${nd[gforth-fast]}" \
        "$(ratio "${nd[kelvaroth]}" "${nd[pforth]}")" "$(ratio "${nd[kelvaroth]}" "${nd[gforth-itc]}")" \
        "$(ratio "${nd[kelvaroth]}" "${nd[gforth-fast]}")"
    unset nd
done
echo
echo "a ratio above 1 means Kelvaroth is slower than that peer."

if ((failures)); then
    echo
    echo "$failures problem(s) found: see the FAIL and MISMATCH lines above"
    exit 1
fi
exit 0
