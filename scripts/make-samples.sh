#!/usr/bin/env bash
# Makes the small sample files of samples/ with ffmpeg (one second each).
set -euo pipefail
cd "$(dirname "$0")/.."
out=samples
mkdir -p "$out"
v="-f lavfi -i testsrc2=size=160x120:rate=25:duration=1"
a="-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1"
ff() { ffmpeg -y -nostdin -loglevel error "$@"; }
ff $v $a -shortest -c:v mpeg4 -vtag XVID -b:v 200k -c:a libmp3lame -b:a 64k "$out/xvid-mp3.avi"
ff $v $a -shortest -c:v mjpeg -c:a pcm_s16le "$out/mjpeg-pcm.avi"
ff $v $a -shortest -c:v mpeg1video -b:v 300k -c:a mp2 -b:a 64k -f mpeg "$out/mpeg1-mp2.mpg"
ff $v $a -shortest -c:v mpeg2video -b:v 300k -c:a ac3 -b:a 64k -f vob "$out/mpeg2-ac3.vob"
ff $a -c:a libvorbis -q:a 1 "$out/vorbis.ogg"
ff $v $a -shortest -c:v libtheora -c:a libvorbis "$out/theora-vorbis.ogv"
ff -f lavfi -i testsrc2=size=160x128:rate=25:duration=1 $a -shortest -c:v rv10 -c:a ac3 -b:a 64k "$out/rv10-ac3.rm"
ff $v $a -shortest -c:v wmv2 -c:a wmav2 -b:a 64k "$out/wmv2-wma2.wmv"
ff $a -c:a wmav2 -b:a 64k "$out/wma2.wma"
ff $a -c:a libmp3lame -b:a 64k "$out/sine.mp3"
ff $a -c:a pcm_s16le "$out/sine.wav"
ff $v $a -shortest -c:v libx264 -c:a aac "$out/h264-aac.mp4"
ff $v $a -shortest -c:v libx264 -c:a libvorbis "$out/h264-vorbis.mkv"
ls -l "$out"
