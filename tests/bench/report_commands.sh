#!/bin/sh
# Times the three report commands' heavy work against the bare tools:
# print_html_to_pdf vs chromium --print-to-pdf, optimize_image_for_pdf vs
# vipsthumbnail, and 50 shrinks at once vs one after another.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
[ -d dist ] || npx vite build
cmake -S . -B build -G "Unix Makefiles" >/dev/null
cmake --build build -j8 --target corvalinde_tests
build/corvalinde_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Bench*' \
  2>/dev/null | grep -E '^(print|shrink)|FAILED'
