#!/usr/bin/env bash
# matvisu on real STEP files: a fixed sample of the electronic parts of
# Debian's kicad-packages3d (every 20th .step file of the sorted list, and
# the 10 largest), read by every verb that reads a file and held against
# Open CASCADE's own account of their colours. With fewer than 15 cores the
# run takes part of the sample, in proportion, never fewer than 60 files:
# the 3 largest and others evenly spread over the sorted list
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
source .ci/cores.sh
mapfile -t all <"$sample/files.txt"
wanted=$(((${#all[@]} * ZOR_CI_CORES + 14) / 15))
((wanted >= 60)) || wanted=60
if ((wanted >= ${#all[@]})); then
  files=("${all[@]}")
else
  mapfile -t largest < <(xargs -d '\n' stat -c '%s %n' <"$sample/files.txt" |
    sort -k1,1nr | head -n 3 | cut -d' ' -f2-)
  mapfile -t others < <(grep -vxF -f <(printf '%s\n' "${largest[@]}") "$sample/files.txt")
  files=("${largest[@]}")
  spread=$((wanted - 3))
  for ((i = 0; i < spread; i++)); do
    files+=("${others[i * ${#others[@]} / spread]}")
  done
fi
echo "files: ${#files[@]} of the sample's ${#all[@]}, for $ZOR_CI_CORES cores"
xvfb-run -a python3 "$source_dir/tests/realfiles/check_real_files.py" --bin "$bin" \
  --jobs "$ZOR_CI_CORES" "${files[@]}"
