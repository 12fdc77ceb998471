#!/bin/bash
# Printing a report against the PDF writer on the same text, in one run.
#
#   bench/print-bench.sh [BUILD_DIR [ROUNDS [MB...]]]   (build, 1, 10 100)
#
# For each size a report text of that many megabytes (pdf-bench --report:
# 66 lines x 132 columns a page) is printed with textview-bench --print (a
# PDF printer: the file is written by the viewer), printed again through
# the printer's own engine (--print-engine, as a printer that is not a PDF
# file is printed) and written by pdf-bench, ROUNDS times, one after the
# other. Prints one "name value" line per figure, the peak memory of each
# process (/usr/bin/time) and the load before and after:
#   print_<MB>mb_ms, engine_<MB>mb_ms, writer_<MB>mb_ms   time
#   print_<MB>mb_ratio                  print_ms / writer_ms
#   print_<MB>mb_pages                  pages printed
#   *_<MB>mb_bytes, *_<MB>mb_peak_kb    output size, peak memory
set -euo pipefail

build=${1:-build}
rounds=${2:-1}
sizes=("${@:3}")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100)

bench=$(cd "$build/bench" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# run NAME OUT.txt COMMAND...: the command's figures, its peak memory in
# NAME.peak
run() {
  local name=$1 out=$2
  shift 2
  /usr/bin/time -f "%M" -o "$work/$name.peak" "$@" >"$out" 2>"$work/$name.err" || {
    cat "$work/$name.err" >&2
    return 1
  }
}

# value FILE NAME: the figure NAME of a "name value" listing
value() { awk -v n="$2" '$1 == n { print $2 }' "$1"; }

echo "uptime_start $(uptime)"
for mb in "${sizes[@]}"; do
  text="$work/r$mb.txt"
  "$bench/pdf-bench" --report $((mb * 1000000)) "$text"
  for round in $(seq 1 "$rounds"); do
    run print "$work/print.out" "$bench/textview-bench" --print "$work/print.pdf" "$text"
    run engine "$work/engine.out" "$bench/textview-bench" --print-engine "$work/engine.pdf" "$text"
    run writer "$work/writer.out" "$bench/pdf-bench" "$text" "$work/writer.pdf"
    print=$(value "$work/print.out" print_ms)
    writer=$(awk '$1 == "seconds" { print $2 * 1000 }' "$work/writer.out")
    echo "print_${mb}mb_ms $print"
    echo "engine_${mb}mb_ms $(value "$work/engine.out" print_ms)"
    echo "writer_${mb}mb_ms $writer"
    echo "print_${mb}mb_ratio $(awk -v p="$print" -v w="$writer" 'BEGIN { printf "%.2f", (w > 0 ? p / w : 0) }')"
    echo "print_${mb}mb_pages $(value "$work/print.out" pages)"
    echo "print_${mb}mb_bytes $(value "$work/print.out" output_bytes)"
    echo "engine_${mb}mb_bytes $(value "$work/engine.out" output_bytes)"
    echo "writer_${mb}mb_bytes $(value "$work/writer.out" output_bytes)"
    for name in print engine writer; do echo "${name}_${mb}mb_peak_kb $(cat "$work/$name.peak")"; done
  done
  rm -f "$text" "$work"/*.pdf
done
echo "uptime_end $(uptime)"
