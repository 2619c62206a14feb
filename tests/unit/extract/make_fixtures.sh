#!/bin/sh
# Makes the archives of the progress dialog tests with Info-ZIP zip in $1:
# plain.zip (two entries, one in a folder), secret.zip (encrypted with the
# password "right-one") and notzip.zip (text, no ZIP records at all).
set -eu
out=$1
work=$out/src
rm -rf "$work" && mkdir -p "$work/sub"
printf 'total = price * 2\n' > "$work/first.qxf"
printf 'rate = 0.5\n' > "$work/sub/second.qxf"
rm -f "$out/plain.zip" "$out/secret.zip"
(cd "$work" && zip -q -X -r "$out/plain.zip" first.qxf sub/second.qxf)
(cd "$work" && zip -q -X -P right-one "$out/secret.zip" first.qxf sub/second.qxf)
printf 'This is no archive.\n' > "$out/notzip.zip"
