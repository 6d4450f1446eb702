#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds from its seeds, with the dictionary
# of its input kind. Fails when a target finds a crash, a leak, undefined behaviour, a
# timeout or an input that needs more memory than the limit; the input is kept in the
# artifacts folder.
#   fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?build dir}
seconds=${2:?seconds per target}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work="$build/fuzz-work"
mkdir -p "$work/seeds" "$work/artifacts"

# The seed writer exits without freeing the font set-up, which is no leak worth a failure.
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz-seeds" "$work/seeds" "$root"/examples/*.tolvaml \
  "$here"/seeds/*.tolvaml
mkdir -p "$work/seeds/tolvaml" "$work/seeds/inspect_pptx" "$work/seeds/inspect_vsdx" "$work/seeds/replace"
if [ -d "$root/tests/fixtures" ]; then
  find "$root/tests/fixtures" -name '*.tolvaml' -exec cp {} "$work/seeds/tolvaml/" \;
  find "$root/tests/fixtures" -name '*.pptx' -exec cp {} "$work/seeds/inspect_pptx/" \;
  find "$root/tests/fixtures" -name '*.vsdx' -exec cp {} "$work/seeds/inspect_vsdx/" \;
fi

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in tolvaml inspect_pptx inspect_vsdx replace; do
  dict="$here/ooxml.dict"
  [ "$target" = tolvaml ] && dict="$here/tolvaml.dict"
  corpus="$work/corpus/$target"
  mkdir -p "$corpus"
  echo "fuzz $target: ${seconds}s"
  if ! "$build/fuzz_$target" "$corpus" "$work/seeds/$target" -dict="$dict" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1200 \
      -max_len=1048576 -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
      > "$work/$target.log" 2>&1; then
    echo "fuzz $target FAILED; see $work/$target.log"
    tail -60 "$work/$target.log"
    status=1
  else
    grep -E 'stat::number_of_executed_runs|cov: ' "$work/$target.log" | tail -2 || true
  fi
done
exit $status
