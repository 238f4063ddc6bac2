#!/usr/bin/env bash
# Builds the network log-on parsing fuzzer (ssh:// and rlogin:// targets, rlogin's server
# answer and control bytes, known_hosts) with clang's libFuzzer under the address and
# undefined-behaviour sanitizers and runs it for SECONDS (default 30). Exits 77 when clang++
# is missing, so that the suite reports a skip.
#
#   bash tests/modem/fuzz/run_logon_fuzzer.sh [SECONDS] [WORK_DIR]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
SECONDS_TO_RUN=${1:-30}
WORK=${2:-$(mktemp -d /tmp/zarn-logon-fuzz-XXXXXX)}
mkdir -p "$WORK/corpus"
command -v clang++ >/dev/null || { echo "SKIPPED: clang++ is not installed"; exit 77; }

files=("$HERE/network_logon_fuzzer.cpp")
for s in modem_target rlogin_protocol known_hosts; do files+=("$ROOT/platform/desktop/$s.cpp"); done
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$ROOT" "${files[@]}" -o "$WORK/network_logon_fuzzer"

# A few seeds: targets, a refusal and an acceptance, a known_hosts file.
printf '\x00ssh://guest@[::1]:2222' >"$WORK/corpus/target"
printf '\x00rlogin://sysop@bbs.example.org' >"$WORK/corpus/rlogin-target"
printf '\x01\x05\x01Permission denied.\n' >"$WORK/corpus/refusal"
printf '\x01\x02\x00Welcome\x80' >"$WORK/corpus/accept"
printf '\x02[h]:2222\n# c\n@revoked [h]:2222 ssh-ed25519 AAAA\n[h]:2222,h ssh-rsa BBBB x\n|1|ab= ssh-ed25519 C\n' \
    >"$WORK/corpus/known"
"$WORK/network_logon_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 \
    -artifact_prefix="$WORK/" "$WORK/corpus"
