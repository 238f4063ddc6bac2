#!/bin/sh
# MOVEFILE.BAT PROGRAM-DIRECTORY
# Run by ZarnCOMM (with /bin/sh) after every download the user starts, whatever its outcome,
# with the program directory as its argument. Downloads arrive in the current directory.
# This sample only shows the newest files there; change it to move them where they belong,
# for example:  mv -n -- ./*.ZIP "$HOME/Downloads/"

echo "Program directory: $1"
echo "Downloads are in:  $(pwd)"
ls -lt | head -n 6
