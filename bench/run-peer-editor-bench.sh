#!/usr/bin/env bash
# Load to first paint and width changes of a large script, with the longest event-loop stall
# after each, on Qt's offscreen platform: the SQL editor, the plain QPlainTextEdit and QScintilla
# (its SQL lexer, word wrap on and off) in the same run, alternated over rounds.
#   bench/run-peer-editor-bench.sh [rounds] [sizes in MB, e.g. 1,10]
# QScintilla is installed here only, as the peer measured against; the product does not use it.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
sizes=${2:-1,10}
scripts/setup.sh --tests
dpkg -s libqscintilla2-qt6-dev >/dev/null 2>&1 || {
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    libqscintilla2-qt6-dev >/dev/null
}
cmake -S . -B build/bench-gui -G Ninja -DCMAKE_BUILD_TYPE=Release -DKL_TESTS=OFF -DKL_BENCH=ON \
  -DKL_BENCH_COLORMEMO=ON >/dev/null
cmake --build build/bench-gui --target peer_editor_bench >/dev/null
QT_QPA_PLATFORM=offscreen build/bench-gui/bench/peer_editor_bench --rounds="$rounds" \
  --sizes="$sizes"
