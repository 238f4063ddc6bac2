#!/usr/bin/env bash
# Builds the modem's input fuzzer with clang's libFuzzer under the address and undefined-
# behaviour sanitizers and runs it for SECONDS (default 30). Exits 77 when clang++ or
# libtelnet is missing, so that the suite reports a skip.
#
#   bash tests/modem/fuzz/run_fuzzer.sh [SECONDS] [WORK_DIR]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
SECONDS_TO_RUN=${1:-30}
WORK=${2:-$(mktemp -d /tmp/zarn-modem-fuzz-XXXXXX)}
mkdir -p "$WORK/corpus"
command -v clang++ >/dev/null || { echo "SKIPPED: clang++ is not installed"; exit 77; }
[ -f /usr/include/libtelnet.h ] || { echo "SKIPPED: libtelnet-dev is not installed"; exit 77; }

sources=(modem_target hayes_commands hayes_modem telnet_codec machine_file atomic_save)
files=("$HERE/modem_input_fuzzer.cpp")
for s in "${sources[@]}"; do files+=("$ROOT/platform/desktop/$s.cpp"); done
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$ROOT" "${files[@]}" -ltelnet -o "$WORK/modem_input_fuzzer"

# A few seeds: a telnet negotiation, a command session with a call, a machine file.
printf '\x00\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0\xff\xfb\x01\r\x00A\xff\xff' >"$WORK/corpus/telnet"
printf '\x01\xf0ATE0DT1\r\x04\x0b\x03\x05hello\x02\x02\x00+++\x0b\x02' >"$WORK/corpus/modem"
printf '\x02[ports]\nCOM1=modem\n[numbers]\n555-1234=telnet://h:23\n' >"$WORK/corpus/texts"
"$WORK/modem_input_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 \
    -artifact_prefix="$WORK/" "$WORK/corpus"
