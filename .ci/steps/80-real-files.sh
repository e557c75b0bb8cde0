#!/usr/bin/env bash
# matvisu on real STEP files: a fixed sample of the electronic parts of
# Debian's kicad-packages3d (every 20th .step file of the sorted list, and
# the 10 largest), read by every verb that reads a file and held against
# Open CASCADE's own account of their colours. With fewer than 15 cores the
# run takes part of the sample, in proportion, never fewer than 60 files:
# the 3 largest and others evenly spread over the sorted list. The IGES
# files of Debian's freecad-common (4, 2 of them coloured) are read too,
# all of them; 6 files of the list are also exported to 3MF and read back
# (tests/realfiles/check_real_files.py says what passes). The packages are
# fetched once into a cache outside the repository and kept there; none of
# their files goes into the repository.
set -euo pipefail
source_dir="$PWD"
cache="${ZORMATVISUALGO_REAL_FILES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zormatvisualgo}"
mkdir -p "$cache"

# The newest .deb of package $1 in the cache, downloaded when there is none.
cached_deb() {
  local deb
  deb=$(find "$cache" -maxdepth 1 -name "$1_*_all.deb" | sort | tail -n 1)
  if [ -z "$deb" ]; then
    # A machine whose package lists were never read knows no package yet.
    (cd "$cache" && { apt-get download "$1" ||
      { apt-get update -qq && apt-get download "$1"; }; }) >&2
    deb=$(find "$cache" -maxdepth 1 -name "$1_*_all.deb" | sort | tail -n 1)
  fi
  echo "$deb"
}

# The files of .deb $1 whose names match the awk pattern $2, and that the
# command $4 picks from their "SIZE PATH" lines (the paths it prints),
# unpacked into directory $3 once per package version; their paths in
# $3/files.txt.
unpack_files() {
  [ -f "$3/files.txt" ] && return
  rm -rf "$3"
  mkdir -p "$3/tree"
  dpkg-deb --fsys-tarfile "$1" | tar -tv | awk -v pattern="$2" '$NF ~ pattern {print $3, $NF}' |
    "$4" | sort -u >"$3/members.txt"
  dpkg-deb --fsys-tarfile "$1" | tar -x -C "$3/tree" -T "$3/members.txt"
  sed "s|^\./|$3/tree/|" "$3/members.txt" >"$3/files.txt"
}

# Every 20th file of the sorted list, and the 10 largest.
sample_of() {
  local listing
  listing=$(cat)
  sort -k2 <<<"$listing" | awk 'NR % 20 == 1 {print $2}'
  sort -k1,1nr <<<"$listing" | awk 'NR <= 10 {print $2}'
}

all_of() { awk '{print $2}'; }

deb=$(cached_deb kicad-packages3d)
echo "package: $deb"
sample="$cache/sample-$(basename "$deb" .deb)"
unpack_files "$deb" '\\.step$' "$sample" sample_of
iges_deb=$(cached_deb freecad-common)
echo "package: $iges_deb"
iges="$cache/iges-$(basename "$iges_deb" .deb)"
unpack_files "$iges_deb" '\\.(igs|iges)$' "$iges" all_of

cmake --preset default >/dev/null
cmake --build --preset default --target matvisu xcafcolours threemfcolours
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
step_files=${#files[@]}
mapfile -t -O "$step_files" files <"$iges/files.txt"
echo "files: $step_files of the sample's ${#all[@]} STEP files, for $ZOR_CI_CORES cores," \
  "and $((${#files[@]} - step_files)) IGES files"
xvfb-run -a python3 "$source_dir/tests/realfiles/check_real_files.py" --bin "$bin" \
  --jobs "$ZOR_CI_CORES" "${files[@]}"
