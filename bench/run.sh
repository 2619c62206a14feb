#!/usr/bin/env bash
# Runs the extraction benchmark from end to end: builds the native tree in
# Release (build/native-bench) when needed, makes the corpora from the seeded
# generator into build/bench/ (kept between runs), times qxpack extract, the
# floor program, unzip, 7z and bsdtar, times the stub of each kind under its
# Wine beside its own qxpack.exe and NSIS installers of the same trees,
# measures the native goals (bench/goals.py), and writes docs/performance.md
# with its plots.
#
#   bench/run.sh [--scale F] [--rounds N] [--kinds "win32 win64"] [--no-stub]
#                [--profile] [--report-only] [--goals] [--huge]
#
# --scale F      corpus size factor (default 1: 300 MB "big", 20000 "many");
#                also BENCH_SCALE. 0.1 gives a quick run.
# --rounds N     timed rounds per tool and corpus (default 7; BENCH_ROUNDS;
#                at most 5 under Wine)
# --kinds "K..." the stub kinds timed under Wine (default: win32 and win64,
#                or win64 alone where this machine runs no 32-bit programs)
# --no-stub      leave out the stub under Wine (and NSIS, qxpack.exe)
# --pumps "N..." pump intervals (ms) of the stub variants timed for the
#                dialog's responsiveness besides the stub as built (default "0 50")
# --profile      also profile qxpack extract with callgrind (scale 0.02 corpora)
# --report-only  rewrite docs/performance.md from the last results
# --goals        only every goal's ratio, in one table (build/bench/goals.md),
#                at scale 1 unless --scale says otherwise, 3 rounds unless
#                --rounds does; docs/performance.md is left alone
# --huge         the goals also on one entry of 3.5 GB (7.5 GB of free disk)
# BENCH_STUB and BENCH_FAKE_TOOL name a stub and fake tool built elsewhere
# (with --kinds naming their one kind); otherwise build/win32-bench and
# build/win64-bench are configured and built for them. Where this machine
# runs no 32-bit programs (or QX_NO_32BIT=1) only the 64-bit stub is timed,
# and NSIS, whose installers are 32-bit only, is left out with a line saying why.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

scale=${BENCH_SCALE:-} rounds=${BENCH_ROUNDS:-}
stub=1 profile=0 report_only=0 pumps="0 50" goals=0 huge=() kinds=
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --no-stub) stub=0; shift ;;
    --pumps) pumps=$2; shift 2 ;;
    --profile) profile=1; shift ;;
    --report-only) report_only=1; shift ;;
    --goals) goals=1; shift ;;
    --huge) huge=(--huge); shift ;;
    *) sed -n '2,32p' "$0" >&2; exit 2 ;;
  esac
done
if [ "$goals" = 1 ]; then
  scale=${scale:-1} rounds=${rounds:-3}
else
  scale=${scale:-1} rounds=${rounds:-7}
fi

# Everything the build and the tests need, and the plot and profile tools.
"$repo/scripts/install-deps" gnuplot-nox valgrind strace hyperfine nsis

source "$repo/scripts/machine-kinds"
native=${BENCH_BUILD:-$repo/build/native-bench}
# The Windows programs timed: both stub kinds, each under its own Wine; the
# 64-bit one alone where this machine runs no 32-bit programs.
if [ -z "$kinds" ]; then
  if qx_runs_32bit; then kinds="win32 win64"; else kinds=win64; fi
fi
bench=$repo/build/bench
results=$bench/results.json
[ "$goals" = 1 ] && results=$bench/goals.json
python=/usr/bin/python3
[ -x "$python" ] || python=python3
compare=("$python" "$here/compare.py")

report() {
  "${compare[@]}" report --results "$results" --markdown "$repo/docs/performance.md" \
    --plot "$repo/docs/performance.png" --notes "$here/findings.md"
  echo "wrote docs/performance.md and docs/performance.png"
}
if [ "$report_only" = 1 ]; then report; exit 0; fi

# Native tree in Release; qxpack may be missing while the archive layer is
# being written, and the run then goes on without it.
if ! grep -qs '^CMAKE_BUILD_TYPE:STRING=Release$' "$native/CMakeCache.txt"; then
  cmake -S "$repo" -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$native" -j6 qx_corpus qx_floor >/dev/null
ninja -C "$native" -j6 qxpack >/dev/null 2>&1 || echo "qxpack does not build; measuring without it"

# Corpora: made once per scale and seed, and again when the generator changes.
make_corpora() {  # DATA-FOLDER SCALE
  local data=$1 s=$2
  local stamp="scale=$s generator=$(sha1sum "$here/corpus.cpp" | cut -c1-12) shapes=many5k,small"
  if [ "$(cat "$data/.stamp" 2>/dev/null)" = "$stamp" ]; then return; fi
  echo "making corpora at scale $s in $data"
  rm -rf "$data" && mkdir -p "$data"
  "$native/bench/qx_corpus" big "$data/big" --scale "$s"
  "$native/bench/qx_corpus" many "$data/many" --scale "$s"
  "$native/bench/qx_corpus" mixed "$data/mixed" --scale "$s"
  "$native/bench/qx_corpus" one "$data/one"
  # Under Wine at every scale: 5,000 small files ("many" of the goals), and
  # 1,000 for the cost of an AES entry against a plain one.
  "$native/bench/qx_corpus" many "$data/many5k" --scale 0.25
  "$native/bench/qx_corpus" many "$data/small" --scale 0.05
  # Fixed times, so the archives too are the same from run to run.
  find "$data/big" "$data/many" "$data/mixed" "$data/one" "$data/many5k" "$data/small" \
    -exec touch -h -d '2026-06-01 12:00:00' {} +
  (cd "$data" && zip -q -r -6 big.zip big && zip -q -r -6 many.zip many &&
    zip -q -r -0 stored.zip big && zip -q -r -6 -P bench-secret-7 crypt.zip big &&
    zip -q -r -6 mixed.zip mixed && zip -q -r -6 one.zip one && zip -q -r -6 many5k.zip many5k &&
    # The same trees under AES-256 (AE-2), by 7z, for every AES reader alike.
    7z a -tzip -mem=AES256 -mx5 -pbench-secret-7 crypt-aes.zip big >/dev/null &&
    7z a -tzip -mem=AES256 -mx5 -pbench-secret-7 many-aes.zip many >/dev/null &&
    7z a -tzip -mem=ZipCrypto -mx5 -pbench-secret-7 crypt-7z.zip big >/dev/null &&
    # The same small files under AES-256 and plain, by the same writer.
    7z a -tzip -mem=AES256 -mx5 -pbench-secret-7 small-aes.zip small >/dev/null &&
    7z a -tzip -mx5 small-plain.zip small >/dev/null)
  echo "$stamp" >"$data/.stamp"
}
data=$bench/data-$scale
make_corpora "$data" "$scale"

if [ "$goals" = 1 ]; then
  # A fresh goals table every run: nothing carried over from the last one.
  rm -f "$results"
else
  echo "timing at scale $scale, $rounds rounds"
  "${compare[@]}" measure --data "$data" --qxpack "$native/qxpack" --floor "$native/bench/qx_floor" \
    --rounds "$rounds" --scale "$scale" --results "$results"
fi

# The stub of one kind under that kind's Wine, beside its own qxpack.exe and
# NSIS: its tree, its prefix, its probes; the goals run times only what the
# goals compare (the stub, qxpack.exe, NSIS silent and the AES packages).
time_stub_kind() {  # KIND RESULTS
  local kind=$1 into=$2 toolchain cross no32=()
  case $kind in
    win32) toolchain=mingw-i686 cross=i686-w64-mingw32 ;;
    win64) toolchain=mingw-x86_64 cross=x86_64-w64-mingw32 ;;
    *) echo "unknown stub kind $kind" >&2; return 1 ;;
  esac
  qx_runs_32bit || no32=(--no-32bit)
  local tree=$repo/build/$kind-bench
  local stub_exe=${BENCH_STUB:-} fake=${BENCH_FAKE_TOOL:-}
  if [ -z "$stub_exe" ]; then
    if [ ! -f "$tree/CMakeCache.txt" ]; then
      cmake -S "$repo" -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain.cmake" \
        >/dev/null 2>&1 || true
    fi
    ninja -C "$tree" -j6 QXSetup fake_tool_7_0 >/dev/null 2>&1 || echo "$kind: stub or fake tool does not build"
    ninja -C "$tree" -j6 qxpack uidriver >/dev/null 2>&1 || true
    stub_exe=$tree/QXSetup.exe fake=$tree/tests/e2e/tool-7.0/Quillex.exe
  fi
  local qxpack_exe=${BENCH_QXPACK_EXE:-$tree/qxpack.exe} extras=()
  if [ "$goals" = 1 ]; then
    extras=(--tools stub,qxpack.exe,nsis-silent)
  else
    local probe=$bench/wine_probe-$kind.exe
    if [ "$here/wine_probe.cpp" -nt "$probe" ] || [ "$here/probe_timing.h" -nt "$probe" ]; then
      mkdir -p "$bench"
      $cross-g++-posix -O2 -static -mwindows "$here/wine_probe.cpp" -o "$probe" -lcomctl32 ||
        rm -f "$probe"
    fi
    # The dialog's responsiveness probe, an empty program (the least any run
    # under Wine costs) and the stub built with other pump intervals.
    local responsiveness=$bench/responsiveness-$kind.exe empty=$bench/empty-$kind.exe ms vdir
    if [ "$here/responsiveness.cpp" -nt "$responsiveness" ]; then
      $cross-g++-posix -O2 -static "$here/responsiveness.cpp" -o "$responsiveness" ||
        rm -f "$responsiveness"
    fi
    [ -f "$empty" ] || printf 'int main(void) { return 0; }\n' |
      $cross-gcc -O2 -x c - -o "$empty" || rm -f "$empty"
    extras=(--probe "$probe" --empty "$empty" --responsiveness "$responsiveness")
    for ms in $pumps; do
      vdir=$repo/build/$kind-bench-pump$ms
      if [ ! -f "$vdir/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$vdir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain.cmake" \
          -DCMAKE_CXX_FLAGS="-DQX_PUMP_INTERVAL_MS=$ms" >/dev/null 2>&1 || true
      fi
      ninja -C "$vdir" -j6 QXSetup >/dev/null 2>&1 && extras+=(--variant "pump every $ms ms=$vdir/QXSetup.exe")
    done
  fi
  # A set-up prefix of the benchmark's own per kind, copied afresh for the
  # stub runs; the tree's own Wine (its loader, server and prefix
  # architecture), named.
  (
    set -a
    source "$tree/wine-tree.env"
    set +a
    base_prefix=$repo/build/wine/bench-base-$kind
    WINEPREFIX=$base_prefix "$repo/tests/harness/setup-prefix"
    "${compare[@]}" stub --base-prefix "$base_prefix" --prefix "$repo/build/wine/bench-$kind" \
      --wine-loader "$QX_WINE_LOADER" --wineserver "$QX_WINESERVER" --wine-arch "$QX_WINEARCH" "${no32[@]}" \
      --data "$data" --scale "$scale" --qxpack "$native/qxpack" --stub "$stub_exe" \
      --fake-tool "$fake" --qxpack-exe "$qxpack_exe" --driver "$tree/tests/e2e/uidriver.exe" "${extras[@]}" \
      --rounds "$(( rounds < 5 ? rounds : 5 ))" --results "$into"
  )
}

if [ "$stub" = 1 ]; then
  export DISPLAY=${DISPLAY:-:99}
  "$repo/tests/harness/xvfb-ensure"
  for kind in $kinds; do
    time_stub_kind "$kind" "$results"
  done
fi

# The native goals (bench/goals.py), folded into the results for the report
# and the goals table.
native_goals() {  # RESULTS
  local rows=$bench/goals-native.json
  rm -f "$rows"
  "$python" "$here/goals.py" --qxpack "$native/qxpack" --rounds "$(( rounds < 3 ? rounds : 3 ))" --json "$rows" "${huge[@]}"
  "${compare[@]}" goals --results "$1" --native "$rows" --markdown "$bench/goals.md" >/dev/null
}
native_goals "$results"
if [ "$goals" = 1 ]; then
  "${compare[@]}" goals --results "$results" --markdown "$bench/goals.md"
  echo "wrote build/bench/goals.md"
  exit 0
fi

if [ "$profile" = 1 ]; then
  pdata=$bench/data-0.02
  make_corpora "$pdata" 0.02
  "${compare[@]}" profile --data "$pdata" --qxpack "$native/qxpack" \
    --floor "$native/bench/qx_floor" --scale 0.02 --results "$results"
fi

report
