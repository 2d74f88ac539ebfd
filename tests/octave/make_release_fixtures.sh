#!/usr/bin/env bash
# Saved filters of the earlier releases, made by each release's own code:
# for every commit of main at which the filter's struct changed (the
# ready-made filters; their kernel settings and target scale; the state
# kinds and quantize), check the commit out in a scratch worktree, build
# its Octave toolbox, and run make_release_fixture.m with that toolbox on
# the path. Writes tests/octave/fixtures/release_<commit>.{v7,binary}.mat.
#   bash tests/octave/make_release_fixtures.sh [commit ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(git -C "$here" rev-parse --show-toplevel)"
releases=("$@")
if [ ${#releases[@]} -eq 0 ]; then
  releases=(e3d892f cd3bbc3 366cef7)
fi
jobs="${KAFMEX_JOBS:-6}"
for release in "${releases[@]}"; do
  tree="/tmp/rel-$release"
  if [ ! -d "$tree" ]; then
    git -C "$repo" worktree add --detach "$tree" "$release"
  fi
  (cd "$tree" && cmake --preset octave -DKAFMEX_BUILD_TESTS=OFF >/dev/null &&
     cmake --build build/octave -j"$jobs" >/dev/null)
  octave-cli --norc --no-history --no-window-system \
    --path "$tree/build/octave/kafmex" --path "$here" \
    --eval "make_release_fixture('$here/fixtures', '$release')" 2>&1 |
    grep -v 'ignoring const execution_exception'
  # The scratch worktree and its build go; KAFMEX_KEEP_RELEASES=1 keeps them.
  if [ -z "${KAFMEX_KEEP_RELEASES:-}" ]; then
    git -C "$repo" worktree remove --force "$tree"
  fi
done
