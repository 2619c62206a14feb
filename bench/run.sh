#!/usr/bin/env bash
# Runs the extraction benchmark from end to end: builds the native tree in
# Release (build/native-bench) when needed, makes the corpora from the seeded
# generator into build/bench/ (kept between runs), times qxpack extract, the
# floor program, unzip, 7z and bsdtar, times the stub under Wine beside
# qxpack.exe and NSIS installers of the same trees when it and the fake tool
# are built, and writes docs/performance.md with its plots.
#
#   bench/run.sh [--scale F] [--rounds N] [--no-stub] [--profile] [--report-only]
#
# --scale F      corpus size factor (default 1: 300 MB "big", 20000 "many");
#                also BENCH_SCALE. 0.1 gives a quick run of a minute or two.
# --rounds N     timed rounds per tool and corpus (default 7; BENCH_ROUNDS)
# --no-stub      leave out the stub under Wine (and NSIS, qxpack.exe)
# --pumps "N..." pump intervals (ms) of the stub variants timed for the
#                dialog's responsiveness besides the stub as built (default "0 50")
# --profile      also profile qxpack extract with callgrind (scale 0.02 corpora)
# --report-only  rewrite docs/performance.md from the last results
# BENCH_STUB and BENCH_FAKE_TOOL name a stub and fake tool built elsewhere;
# otherwise build/win32-bench is configured and built for them, or
# build/win64-bench where this machine runs no 32-bit programs (or
# QX_NO_32BIT=1): then the 64-bit stub is timed under 64-bit Wine, and NSIS,
# whose installers are 32-bit only, is left out with a line saying why.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)

scale=${BENCH_SCALE:-1}
rounds=${BENCH_ROUNDS:-7}
stub=1 profile=0 report_only=0 pumps="0 50"
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --no-stub) stub=0; shift ;;
    --pumps) pumps=$2; shift 2 ;;
    --profile) profile=1; shift ;;
    --report-only) report_only=1; shift ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done

# Everything the build and the tests need, and the plot and profile tools.
"$repo/scripts/install-deps" gnuplot-nox valgrind strace hyperfine nsis

source "$repo/scripts/machine-kinds"
native=${BENCH_BUILD:-$repo/build/native-bench}
# The Windows programs timed: the kind this machine runs, with its compilers.
if qx_runs_32bit; then
  kind=win32 toolchain=mingw-i686 cross=i686-w64-mingw32 no32=()
else
  kind=win64 toolchain=mingw-x86_64 cross=x86_64-w64-mingw32 no32=(--no-32bit)
fi
win32=$repo/build/$kind-bench
bench=$repo/build/bench
results=$bench/results.json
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
ninja -C "$native" qx_corpus qx_floor >/dev/null
ninja -C "$native" qxpack >/dev/null 2>&1 || echo "qxpack does not build; measuring without it"

# Corpora: made once per scale and seed, and again when the generator changes.
make_corpora() {  # DATA-FOLDER SCALE
  local data=$1 s=$2
  local stamp="scale=$s generator=$(sha1sum "$here/corpus.cpp" | cut -c1-12)"
  if [ "$(cat "$data/.stamp" 2>/dev/null)" = "$stamp" ]; then return; fi
  echo "making corpora at scale $s in $data"
  rm -rf "$data" && mkdir -p "$data"
  "$native/bench/qx_corpus" big "$data/big" --scale "$s"
  "$native/bench/qx_corpus" many "$data/many" --scale "$s"
  "$native/bench/qx_corpus" mixed "$data/mixed" --scale "$s"
  "$native/bench/qx_corpus" one "$data/one"
  # Fixed times, so the archives too are the same from run to run.
  find "$data/big" "$data/many" "$data/mixed" "$data/one" -exec touch -h -d '2026-06-01 12:00:00' {} +
  (cd "$data" && zip -q -r -6 big.zip big && zip -q -r -6 many.zip many &&
    zip -q -r -0 stored.zip big && zip -q -r -6 -P bench-secret-7 crypt.zip big &&
    zip -q -r -6 mixed.zip mixed && zip -q -r -6 one.zip one &&
    # The same trees under AES-256 (AE-2), by 7z, for every AES reader alike.
    7z a -tzip -mem=AES256 -mx5 -pbench-secret-7 crypt-aes.zip big >/dev/null &&
    7z a -tzip -mem=AES256 -mx5 -pbench-secret-7 many-aes.zip many >/dev/null &&
    7z a -tzip -mem=ZipCrypto -mx5 -pbench-secret-7 crypt-7z.zip big >/dev/null)
  echo "$stamp" >"$data/.stamp"
}
data=$bench/data-$scale
make_corpora "$data" "$scale"

echo "timing at scale $scale, $rounds rounds"
"${compare[@]}" measure --data "$data" --qxpack "$native/qxpack" --floor "$native/bench/qx_floor" \
  --rounds "$rounds" --scale "$scale" --results "$results"

if [ "$stub" = 1 ]; then
  stub_exe=${BENCH_STUB:-} fake=${BENCH_FAKE_TOOL:-}
  if [ -z "$stub_exe" ]; then
    if [ ! -f "$win32/CMakeCache.txt" ]; then
      cmake -S "$repo" -B "$win32" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain.cmake" \
        >/dev/null 2>&1 || true
    fi
    ninja -C "$win32" QXSetup fake_tool_7_0 >/dev/null 2>&1 || echo "stub or fake tool does not build"
    ninja -C "$win32" qxpack >/dev/null 2>&1 || true
    stub_exe=$win32/QXSetup.exe fake=$win32/tests/e2e/tool-7.0/Quillex.exe
  fi
  qxpack_exe=${BENCH_QXPACK_EXE:-$win32/qxpack.exe}
  probe=$bench/wine_probe-$kind.exe
  if [ "$here/wine_probe.cpp" -nt "$probe" ] || [ "$here/probe_timing.h" -nt "$probe" ]; then
    mkdir -p "$bench"
    $cross-g++-posix -O2 -static -mwindows "$here/wine_probe.cpp" -o "$probe" -lcomctl32 ||
      rm -f "$probe"
  fi
  # The dialog's responsiveness probe, an empty program (the least any run
  # under Wine costs) and the stub built with other pump intervals.
  responsiveness=$bench/responsiveness-$kind.exe empty=$bench/empty-$kind.exe
  if [ "$here/responsiveness.cpp" -nt "$responsiveness" ]; then
    $cross-g++-posix -O2 -static "$here/responsiveness.cpp" -o "$responsiveness" ||
      rm -f "$responsiveness"
  fi
  [ -f "$empty" ] || printf 'int main(void) { return 0; }\n' |
    $cross-gcc -O2 -x c - -o "$empty" || rm -f "$empty"
  variants=()
  for ms in $pumps; do
    vdir=$repo/build/$kind-bench-pump$ms
    if [ ! -f "$vdir/CMakeCache.txt" ]; then
      cmake -S "$repo" -B "$vdir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$toolchain.cmake" \
        -DCMAKE_CXX_FLAGS="-DQX_PUMP_INTERVAL_MS=$ms" >/dev/null 2>&1 || true
    fi
    ninja -C "$vdir" QXSetup >/dev/null 2>&1 && variants+=(--variant "pump every $ms ms=$vdir/QXSetup.exe")
  done
  export DISPLAY=${DISPLAY:-:99}
  "$repo/tests/harness/xvfb-ensure"
  # A set-up prefix of the benchmark's own, copied afresh for the stub runs.
  # The tree's own Wine (its loader, server and prefix architecture), named.
  set -a
  source "$win32/wine-tree.env"
  set +a
  base_prefix=$repo/build/wine/bench-base-$kind
  WINEPREFIX=$base_prefix "$repo/tests/harness/setup-prefix"
  "${compare[@]}" stub --base-prefix "$base_prefix" --prefix "$repo/build/wine/bench-$kind" \
    --wine-loader "$QX_WINE_LOADER" --wineserver "$QX_WINESERVER" --wine-arch "$QX_WINEARCH" "${no32[@]}" \
    --data "$data" --qxpack "$native/qxpack" --stub "$stub_exe" \
    --fake-tool "$fake" --qxpack-exe "$qxpack_exe" --probe "$probe" \
    --empty "$empty" --responsiveness "$responsiveness" "${variants[@]}" \
    --rounds "$(( rounds < 5 ? rounds : 5 ))" --results "$results"
fi

if [ "$profile" = 1 ]; then
  pdata=$bench/data-0.02
  make_corpora "$pdata" 0.02
  "${compare[@]}" profile --data "$pdata" --qxpack "$native/qxpack" \
    --floor "$native/bench/qx_floor" --scale 0.02 --results "$results"
fi

report
