#!/bin/sh
# Builds the sound text reader's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a while (seconds, default 30).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-"$root/build-fuzz"}
seconds=${1:-30}
command -v clang++ >/dev/null || { echo "clang++ not found: skipping the fuzz run"; exit 0; }
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -ffp-contract=off -I"$root" \
  "$root/fuzz/preset_text_fuzz.cpp" \
  "$root/quillkit/src/presets/preset_text.cpp" \
  "$root/quillkit/src/presets/unicode_text.cpp" \
  "$root/quillkit/src/presets/effect_keys.cpp" \
  "$root/framework/params.cpp" \
  -o "$out/preset_text_fuzz"
# Seeds: a written sound and a short hand-made text.
cp "$root/fuzz/seeds/"* "$out/corpus/"
printf 'orvel-preset v1\nmodel = Vosim\nrise = 1e3 # c\r\n' > "$out/corpus/seed_small"
exec "$out/preset_text_fuzz" -max_total_time="$seconds" -max_len=8192 -dict="$root/fuzz/preset_text.dict" "$out/corpus"
