#!/usr/bin/env bash
# Test fixture of the drive-root tests: maps a drive letter of the Wine prefix
# to a folder that holds the probe module at its root and one folder below.
# Usage: wine_drive.sh setup <wine prefix> <letter> <folder> <probe module file>
#        wine_drive.sh cleanup <wine prefix> <letter> <folder>
set -euo pipefail
action=$1 prefix=$2 letter=$3 folder=$4
link="$prefix/dosdevices/$letter:"
case "$action" in
  setup)
    probe=$5
    [ -d "$prefix/dosdevices" ] || { echo "no Wine prefix at $prefix: start Wine first (scripts/windows-test.sh)"; exit 1; }
    if [ -e "$link" ] && [ "$(readlink "$link")" != "$folder" ]; then
      echo "drive $letter: is already mapped to $(readlink "$link")"
      exit 1
    fi
    rm -rf "$folder"
    mkdir -p "$folder/d"
    cp "$probe" "$folder/vdchorus.vst3"
    cp "$probe" "$folder/d/vdchorus.vst3"
    ln -sfn "$folder" "$link"
    ;;
  cleanup)
    [ "$(readlink "$link" 2>/dev/null)" = "$folder" ] && rm -f "$link"
    rm -rf "$folder"
    ;;
  *) echo "unknown action $action"; exit 2 ;;
esac
