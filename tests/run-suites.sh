#!/usr/bin/env bash
# Runs every suite and sums them up; called by scripts/test inside a virtual
# display and a private D-Bus session with a throw-away Secret Service.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-results
passed=0
failed=0

add() { passed=$((passed + $1)); failed=$((failed + $2)); }

echo "== C++ unit tests (AddressSanitizer)"
export ASAN_OPTIONS=detect_leaks=0
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 300) | tee test-results/ctest.log
line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' test-results/ctest.log | tail -1)
if [ -n "$line" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  add $((total - bad)) "$bad"
else
  add 0 1
fi

echo "== Vitest"
npx vitest run --reporter=default --reporter=json --outputFile.json=test-results/vitest.json
if [ -f test-results/vitest.json ]; then
  add "$(node -p 'require("./test-results/vitest.json").numPassedTests')" \
      "$(node -p 'const r=require("./test-results/vitest.json"); r.numFailedTests + (r.numRuntimeErrorTestSuites||0) + (r.success===false && r.numFailedTests===0 ? 1 : 0)')"
else
  add 0 1
fi

node_suite() {
  local name=$1 dir=$2
  echo "== $name"
  node --test --test-concurrency=1 "$dir" | tee "test-results/$name.tap"
  local p f
  p=$(grep -E '^# pass [0-9]+' "test-results/$name.tap" | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "test-results/$name.tap" | awk '{print $3}')
  if [ -z "$p" ]; then add 0 1; else add "$p" "${f:-0}"; fi
}
node_suite scripts tests/scripts/
node_suite e2e tests/e2e/
node_suite smoke tests/smoke/

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
