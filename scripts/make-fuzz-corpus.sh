#!/usr/bin/env bash
# Rebuilds the fuzz corpus, fuzz/corpus/<target>/, from
# - the byte fixtures the tests write and the ffmpeg files they make (the
#   tests run once with KV_FIXTURE_CAPTURE, see tests/support/testutil.cpp),
# - small files of each container made here with ffmpeg,
# - the shipped data files (data/lang/*.txt, data/codecs.xml, data/kelvidor.ini),
# - a few hive files written here, and the fixtures in tests/fixtures/.
# Every input is cut to its first 64 KiB (16 KiB for the pipeline); libFuzzer's merge then keeps, per
# target, only the inputs that reach code the others do not (the smaller
# first), so the corpus stays small.
# Usage: scripts/make-fuzz-corpus.sh   (needs ffmpeg and clang-14)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
fuzzbuild=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${BUILD_JOBS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw=$work/raw
mkdir -p "$raw"

echo "== fixtures of the tests"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
# Through ctest, so that every test gets its own folders of the build tree as
# usual. A failing test does not matter here: only the files it wrote are wanted.
KV_FIXTURE_CAPTURE=$raw ctest --test-dir "$build" -j "$jobs" >/dev/null 2>&1 || true

echo "== small files made with ffmpeg"
video="-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.5"
audio="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.5"
media() {  # media NAME ARGS...
  local out=$raw/ffmpeg-$1
  shift
  ffmpeg -y -nostdin -loglevel error "$@" "$out" </dev/null || echo "ffmpeg could not make $(basename "$out")" >&2
}
# shellcheck disable=SC2086
{
  media mpeg4-mp3.avi $video $audio -c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 32k
  media mjpeg-pcm.avi $video $audio -c:v mjpeg -c:a pcm_s16le
  media msmpeg4-ac3.avi $video $audio -c:v msmpeg4v3 -c:a ac3 -b:a 64k
  media mpeg1-mp2.mpg $video $audio -c:v mpeg1video -c:a mp2 -b:a 64k -f mpeg
  media mpeg2-ac3.vob $video $audio -c:v mpeg2video -c:a ac3 -b:a 64k -f vob
  media mpeg2-pcm.mpg $video $audio -c:v mpeg2video -c:a pcm_dvd -f vob
  media mpeg1.m1v $video -c:v mpeg1video -f mpeg1video
  media mpeg2.m2v $video -c:v mpeg2video -f mpeg2video
  media vorbis.ogg $audio -c:a libvorbis
  media theora-vorbis.ogv $video $audio -c:v libtheora -c:a libvorbis
  media theora.ogv $video -c:v libtheora
  media opus.ogg $audio -c:a libopus
  media flac.ogg $audio -c:a flac
  media speex.ogg $audio -c:a libspeex
  media rv10-ac3.rm $video $audio -c:v rv10 -c:a ac3 -b:a 64k -f rm
  media rv20.rm $video -c:v rv20 -f rm
  media ac3.ra $audio -c:a ac3 -b:a 64k -f rm
  media wmv2-wmav2.wmv $video $audio -c:v wmv2 -c:a wmav2 -b:a 32k -f asf
  media wmv1-wmav1.asf $video $audio -c:v wmv1 -c:a wmav1 -b:a 32k -f asf
  media msmpeg4-mp3.asf $video $audio -c:v msmpeg4v3 -c:a libmp3lame -b:a 32k -f asf
  media wmav2.wma $audio -c:a wmav2 -b:a 32k -f asf
  media h264-aac.mkv $video $audio -c:v libx264 -c:a aac -b:a 32k
  media vp8-opus.webm $video $audio -c:v libvpx -c:a libopus -b:a 32k
  media flac.mka $audio -c:a flac
  media vfw-acm.mkv $video $audio -c:v msmpeg4v2 -c:a adpcm_ms
  media mp3.mp3 $audio -c:a libmp3lame -b:a 32k
  media h264-aac.mp4 $video $audio -c:v libx264 -c:a aac -b:a 32k
  media mpeg4-mp3.mov $video $audio -c:v mpeg4 -c:a libmp3lame -b:a 32k
  media mjpeg-pcm.mov $video $audio -c:v mjpeg -c:a pcm_s16le
  media aac.m4a $audio -c:a aac -b:a 32k
  media alac.m4a $audio -c:a alac
  media h263-aac.3gp $video $audio -s 176x144 -c:v h263 -c:a aac -b:a 32k
  media fragmented.mp4 $video $audio -c:v libx264 -c:a aac -b:a 32k -movflags frag_keyframe+empty_moov
  media fragmented-index.mp4 $video $audio -c:v libx264 -c:a aac -b:a 32k -movflags frag_keyframe+dash+global_sidx
  media mp3-vbr.mp3 $audio -c:a libmp3lame -q:a 6
  media mp3-plain.mp3 $audio -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 -write_id3v1 1
  media mp2.mpga $audio -c:a mp2 -b:a 64k -f mp2
  media pcm.wav $audio -ac 2 -c:a pcm_s16le
  media adpcm.wav $audio -c:a adpcm_ms
  media mp3.wav $audio -c:a libmp3lame -b:a 32k
  media extensible.wav $audio -ac 6 -c:a pcm_s24le
  media rf64.wav $audio -c:a pcm_s16le -rf64 always
  media pcm.w64 $audio -c:a pcm_s16le
  media pcm.aiff $audio -c:a pcm_s16be
  media sowt.aifc $audio -c:a pcm_s16le -f aiff
  media float.aifc $audio -c:a pcm_f32be -f aiff
  media pcm.au $audio -c:a pcm_s16be
  media mulaw.au $audio -c:a pcm_mulaw
  media pcm.caf $audio -c:a pcm_s16le
  media alac.caf $audio -c:a alac
  media flac.flac $audio -c:a flac
  media aac-lc.aac $audio -c:a aac -b:a 32k
  media ac3.ac3 $audio -c:a ac3 -b:a 64k
  media eac3.eac3 $audio -ac 2 -c:a eac3 -b:a 64k
  media dts.dts $audio -ar 44100 -c:a dca -strict -2 -f dts
  media h264-aac.ts $video $audio -c:v libx264 -c:a aac -b:a 32k
  media mpeg2-mp2.ts $video $audio -c:v mpeg2video -c:a mp2 -b:a 64k
  media h264-ac3.m2ts $video $audio -c:v libx264 -c:a ac3 -b:a 64k -mpegts_m2ts_mode 1
  media hevc-eac3.ts $video $audio -c:v libx265 -x265-params log-level=error -c:a eac3 -b:a 64k
  media h264-aac.flv $video $audio -c:v libx264 -c:a aac -b:a 32k
  media flv1-mp3.flv $video $audio -c:v flv1 -c:a libmp3lame -ar 22050 -b:a 32k
  media flv1-pcm.flv $video $audio -c:v flv1 -c:a pcm_s16le
  media wavpack.wv $audio -ac 2 -c:a wavpack
  media ntsc.dv -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=0.04 $audio -ar 48000 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest -f dv
}
# AMR files (ffmpeg has no AMR encoder here): the magic, then a frame of each
# type (the table-of-contents byte and its bytes) and a NO_DATA frame.
nb=(12 13 15 17 19 20 26 31 5)
printf '#!AMR\n' >"$raw/made-nb.amr"
for t in "${!nb[@]}"; do
  printf "\\$(printf '%03o' $((t * 8 + 4)))" >>"$raw/made-nb.amr"
  head -c "${nb[t]}" /dev/zero | tr '\0' 'U' >>"$raw/made-nb.amr"
done
printf '\174' >>"$raw/made-nb.amr"
printf '#!AMR-WB\n' >"$raw/made-wb.amr"
for _ in 1 2 3; do
  printf '\024' >>"$raw/made-wb.amr"
  head -c 32 /dev/zero >>"$raw/made-wb.amr"
done
# Written to a pipe, a WebM file has a Segment and Clusters of unknown size.
# shellcheck disable=SC2086
ffmpeg -y -nostdin -loglevel error $video $audio -c:v libvpx -c:a libopus -b:a 32k -f webm pipe:1 \
  >"$raw/ffmpeg-live.webm" </dev/null || echo "ffmpeg could not make ffmpeg-live.webm" >&2
# mkvmerge adds statistics tags after the Clusters.
if command -v mkvmerge >/dev/null; then
  for f in h264-aac.mkv flac.mka; do
    mkvmerge -q -o "$raw/mkvmerge-$f" "$raw/ffmpeg-$f" || echo "mkvmerge could not remux $f" >&2
  done
fi

echo "== data files and hive files"
cp data/lang/*.txt "$raw/"
cp data/codecs.xml data/kelvidor.ini "$raw/"
hive() { printf '%b' "$2" >"$raw/$1.reg"; }
hive v5 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\n@="/opt/kelvidor"\n"szFilter"="*.avi;*.mpg;*.ogm"\n"szLang"="Deutsch"\n"ChFastScan"=dword:00000001\n"colId1"=dword:00000002\n"colWidth1"=dword:00000064\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor\\Empty]\n\n'
hive v5-crlf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.avi]\r\n@="Kelvidor.avi"\r\n"Bin"=hex:01,02,03,ff\r\n"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"Expand"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"Q"=hex(b):01,02,03,04,05,06,07,08\r\n"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n  17,18,19,1a\r\n'
hive regedit4 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Old]\n"Text"="quote \\" and backslash \\\\"\n"Ansi"=hex(2):25,54,45,4d,50,25,00\n; a comment\n[-HKEY_LOCAL_MACHINE\\Software\\Gone]\n[HKEY_LOCAL_MACHINE\\Software\\Old]\n"Text"=-\n'
printf '\xff\xfe' >"$raw/utf16.reg"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Ünïcode]\r\n"Näme"="Wert €"\r\n' |
  iconv -f UTF-8 -t UTF-16LE >>"$raw/utf16.reg"
hive damaged 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\n"szLang"=hex:0g\n'
cp tests/fixtures/* "$raw/" 2>/dev/null || true

echo "== sorting by target"
targets=(avi mpeg ogg realmedia asf matroska isobmff mpegaudio wave aiff au caf flac parsed aac ac3 dts amr mpegts flv wavpack dv pipeline language codecs ini registry)
for t in "${targets[@]}"; do mkdir -p "$work/in/$t"; done
# The pipeline target gets the first 16 KiB only: the readers' own targets
# cover what lies deeper. A DV frame is 120,000 bytes (525 lines): the DV
# target gets one whole (run it with FUZZ_FLAGS=-max_len=131072).
put() {
  local n=65536
  [ "$2" = pipeline ] && n=16384
  [ "$2" = dv ] && n=131072
  head -c "$n" "$1" >"$work/in/$2/$(basename "$1")"
}
for f in "$raw"/*; do
  name=$(basename "$f")
  lower=${name,,}
  start=$(head -c 40 "$f" | tr -d '\000' | sed 's/^\xef\xbb\xbf//; s/^\xff\xfe//' | head -n 1)
  case "$lower" in
    *codecs*.xml) put "$f" codecs; continue ;;
    *.ini) put "$f" ini; continue ;;
    *.reg | *.reg.new) put "$f" registry; continue ;;
    *.txt) put "$f" language; continue ;;
  esac
  case "$start" in
    "Windows Registry Editor"* | REGEDIT4*) put "$f" registry; continue ;;
  esac
  case "$lower" in
    *.avi) put "$f" avi ;;
    *.mpg | *.mpeg | *.m1v | *.m2v | *.vob | *.mp2 | *.m2p) put "$f" mpeg ;;
    *.ogg | *.ogm | *.ogv | *.oga | *.opus) put "$f" ogg ;;
    *.rm | *.rmvb | *.ra) put "$f" realmedia ;;
    *.asf | *.wmv | *.wma) put "$f" asf ;;
    *.mkv | *.mka | *.webm) put "$f" matroska ;;
    *.mp4 | *.mov | *.m4a | *.m4v | *.m4b | *.3gp | *.3g2 | *.f4v) put "$f" isobmff; put "$f" parsed ;;
    *.mp3 | *.mp1 | *.mpga) put "$f" mpegaudio; put "$f" parsed ;;
    *.wav | *.w64 | *.rf64 | *.bwf) put "$f" wave; put "$f" parsed ;;
    *.aif | *.aiff | *.aifc) put "$f" aiff; put "$f" parsed ;;
    *.au | *.snd) put "$f" au; put "$f" parsed ;;
    *.caf) put "$f" caf; put "$f" parsed ;;
    *.flac) put "$f" flac; put "$f" parsed ;;
    *.aac | *.adts) put "$f" aac; put "$f" parsed ;;
    *.ac3 | *.eac3) put "$f" ac3; put "$f" parsed ;;
    *.dts) put "$f" dts; put "$f" parsed ;;
    *.amr) put "$f" amr; put "$f" parsed ;;
    *.ts | *.m2ts | *.mts) put "$f" mpegts; put "$f" parsed ;;
    *.flv) put "$f" flv; put "$f" parsed ;;
    *.wv) put "$f" wavpack; put "$f" parsed ;;
    *.dv | *.dif) put "$f" dv; put "$f" parsed ;;
  esac
  put "$f" pipeline
done

echo "== merging (keeps the inputs that add coverage)"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzzbuild" -G Ninja -DKV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$fuzzbuild" -j "$jobs" >/dev/null
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1
for t in "${targets[@]}"; do
  out=$work/out/$t
  mkdir -p "$out" "$work/tmp-$t"
  (cd "$work" && TMPDIR="$work/tmp-$t" "$root/$fuzzbuild/bin/fuzz_$t" -merge=1 -use_counters=0 -max_len="$([ "$t" = dv ] && echo 131072 || echo 65536)" \
      "$out" "$work/in/$t") >"$work/merge-$t.log" 2>&1 || {
    echo "merge of $t failed:" >&2
    tail -n 20 "$work/merge-$t.log" >&2
    exit 1
  }
  rm -rf "fuzz/corpus/$t"
  mkdir -p "fuzz/corpus/$t"
  cp "$out"/* "fuzz/corpus/$t/" 2>/dev/null || true
  printf '%-10s %3d of %3d inputs, %s\n' "$t" "$(ls "fuzz/corpus/$t" | wc -l)" "$(ls "$work/in/$t" | wc -l)" \
    "$(du -sh "fuzz/corpus/$t" | cut -f1)"
done
du -sh fuzz/corpus
