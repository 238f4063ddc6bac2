#!/bin/sh
# UNZIP.BAT N DIRECTORY
# Run by ZarnCOMM (with /bin/sh) after the automatic download of picture N: takes the picture
# N.BMP (in any case) out of the archive that arrived in the current directory (N.ZIP, in any
# case) into the board's cache DIRECTORY, so that DIRECTORY/N.BMP exists, and then removes the
# archive, whether the picture was in it or not. Nothing else in the archive is unpacked: no
# other file, no folder, no link (a link member is refused), and a picture larger than 16 MB is
# refused. Needs unzip.

item=$1
directory=$2
limit=16777216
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
    if [ "$name" = "$item.zip" ] && [ -f "$file" ] && [ ! -L "$file" ]; then
        archive=$file
        break
    fi
done
if [ -z "$archive" ]; then
    echo "UNZIP.BAT: no archive $item.ZIP in $(pwd)"
    exit 1
fi

unpack() {
    # The member named N.BMP at the archive's top, in any case (its name holds digits and
    # ".bmp" only, so unzip takes it literally, never as a pattern).
    member=$(unzip -Z1 "$archive" 2>/dev/null | while IFS= read -r entry; do
        lower=$(printf '%s' "$entry" | tr '[:upper:]' '[:lower:]')
        if [ "$lower" = "$item.bmp" ]; then printf '%s\n' "$entry"; break; fi
    done)
    if [ -z "$member" ]; then
        echo "UNZIP.BAT: $archive holds no $item.BMP"
        return 1
    fi
    # zipinfo's line for the member starts with its mode: "l" for a link.
    case $(unzip -Z "$archive" "$member" 2>/dev/null | head -n 1) in
        l*) echo "UNZIP.BAT: $member in $archive is a link: refused"; return 1 ;;
    esac
    mkdir -p -- "$directory" || return 1
    # Unpacked to the side and moved into place: the picture's name is replaced, never
    # written through, and a picture cut at the limit is no picture.
    partial=$(mktemp -- "$directory/.unzip.XXXXXX") || return 1
    unzip -p "$archive" "$member" | head -c $((limit + 1)) >"$partial"
    size=$(wc -c <"$partial")
    if [ "$size" -eq 0 ] || [ "$size" -gt "$limit" ]; then
        echo "UNZIP.BAT: $member in $archive is empty or larger than $limit bytes: refused"
        rm -f -- "$partial"
        return 1
    fi
    chmod -- "$(umask -S | tr -d x)" "$partial"
    mv -f -- "$partial" "$directory/$item.BMP" || { rm -f -- "$partial"; return 1; }
}

unpack
status=$?
rm -f -- "$archive"
exit $status
