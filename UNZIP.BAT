#!/bin/sh
# UNZIP.BAT N DIRECTORY
# Run by ZarnCOMM (with /bin/sh) after the automatic download of picture N: unpacks the
# archive that arrived in the current directory (N.ZIP, in any case) into the board's cache
# DIRECTORY, so that DIRECTORY/N.BMP exists, and then removes the archive. Needs unzip.

item=$1
directory=$2
case $item in
    '' | *[!0-9]*) echo "UNZIP.BAT: expected a picture number, got '$item'"; exit 2 ;;
esac
if [ -z "$directory" ]; then
    echo "UNZIP.BAT: no board directory given"
    exit 2
fi

archive=
for file in ./*; do
    name=$(basename -- "$file" | tr '[:upper:]' '[:lower:]')
    if [ "$name" = "$item.zip" ] && [ -f "$file" ]; then
        archive=$file
        break
    fi
done
if [ -z "$archive" ]; then
    echo "UNZIP.BAT: no archive $item.ZIP in $(pwd)"
    exit 1
fi

mkdir -p -- "$directory" || exit 1
# -j keeps only the names of the archived files: nothing lands outside the board directory.
unzip -o -j "$archive" -d "$directory" || exit 1
rm -f -- "$archive"
