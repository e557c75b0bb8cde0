#!/usr/bin/env bash
# matvisu on real STEP files: a fixed sample of the electronic parts of
# Debian's kicad-packages3d (every 20th .step file of the sorted list, and
# the 10 largest), read by every verb that reads a file and held against
# Open CASCADE's own account of their colours
# (tests/realfiles/check_real_files.py says what passes). The package is
# fetched once into a cache outside the repository and kept there; none of
# its files goes into the repository.
set -euo pipefail
source_dir="$PWD"
cache="${ZORMATVISUALGO_REAL_FILES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zormatvisualgo}"
mkdir -p "$cache"

deb=$(find "$cache" -maxdepth 1 -name 'kicad-packages3d_*_all.deb' | sort | tail -n 1)
if [ -z "$deb" ]; then
  # A machine whose package lists were never read knows no package yet.
  (cd "$cache" && { apt-get download kicad-packages3d ||
    { apt-get update -qq && apt-get download kicad-packages3d; }; })
  deb=$(find "$cache" -maxdepth 1 -name 'kicad-packages3d_*_all.deb' | sort | tail -n 1)
fi
echo "package: $deb"

# The sample, unpacked once per package version.
sample="$cache/sample-$(basename "$deb" .deb)"
if [ ! -f "$sample/files.txt" ]; then
  rm -rf "$sample"
  mkdir -p "$sample/tree"
  listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$NF ~ /\.step$/ {print $3, $NF}')
  {
    sort -k2 <<<"$listing" | awk 'NR % 20 == 1 {print $2}'
    sort -k1,1nr <<<"$listing" | awk 'NR <= 10 {print $2}'
  } | sort -u >"$sample/members.txt"
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$sample/tree" -T "$sample/members.txt"
  sed "s|^\./|$sample/tree/|" "$sample/members.txt" >"$sample/files.txt"
fi

cmake --preset default >/dev/null
cmake --build --preset default --target matvisu xcafcolours
bin="$source_dir/build/default/tools/matvisu"
mapfile -t files <"$sample/files.txt"
xvfb-run -a python3 "$source_dir/tests/realfiles/check_real_files.py" --bin "$bin" \
  --jobs "$(nproc)" "${files[@]}"
