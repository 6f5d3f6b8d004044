#!/usr/bin/env bash
# Measures qrv and the window against reference programs run on the same files in the
# same run, and prints a table. Everything runs warm: each input has just been written
# and synced, so ours and the references alike read from the page cache.
#
#   bash bench/run.sh                  the full cases (about 9 GiB of temporary files)
#   bash bench/run.sh --smoke          tiny sizes, one run each: checks that every case runs
#   bash bench/run.sh --build-dir DIR  use (and build) DIR instead of build/bench
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
# The tools of the exFAT drive live in sbin, which a root shell that is not a login
# shell may leave out.
export PATH=$PATH:/usr/sbin:/sbin

smoke=false
build=build/bench
while [ $# -gt 0 ]; do
    case $1 in
        --smoke) smoke=true ;;
        --build-dir) build=$2; shift ;;
        *) echo "usage: bash bench/run.sh [--smoke] [--build-dir DIR]" >&2; exit 2 ;;
    esac
    shift
done
case $build in
    /*) ;;
    *) build=$PWD/$build ;;
esac

if $smoke; then
    listCount=2000 listSize=1000          # the listing cases
    bigCount=20 bigSize=100000            # the large archive
    smallCount=300 smallSize=4096         # many small files
    midSize=16773                         # bigCount entries of this size: the append reference
    runs=1 bigRuns=1 needKiB=$((200 * 1024))
    driveMiB=32                           # the exFAT drive
    soundSeconds=5                        # the MP3 whose waveform is drawn
    largeSeconds=1                        # the WAV selected in the panel
else
    listCount=1000000 listSize=1000
    bigCount=1000 bigSize=1073741         # 1 GiB
    smallCount=100000 smallSize=4096
    midSize=16773                         # 1000 entries: 16 MiB
    runs=5 bigRuns=3 needKiB=$((9 * 1024 * 1024))
    driveMiB=3072                         # the archive, its rewrite and a rollback record
    soundSeconds=300
    largeSeconds=56                       # 9.9 MB at 44.1 kHz, 16 bits, stereo
fi

# --- Tools and build ---------------------------------------------------------------------

bash scripts/install-deps.sh
# GNU time reports the peak memory of a command; ffmpeg makes the long MP3 (with its
# MP3 encoder) and is the waveform's reference. exfatprogs and exfat-fuse make and mount
# the exFAT drive, whose rows are left out when they cannot be had.
tools=() driveTools=()
[ -x /usr/bin/time ] || tools+=(time)
command -v ffmpeg >/dev/null || tools+=(ffmpeg)
command -v mkfs.exfat >/dev/null || driveTools+=(exfatprogs)
command -v mount.exfat-fuse >/dev/null || driveTools+=(exfat-fuse)
missing=("${tools[@]}" "${driveTools[@]}")
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }; then
        [ ${#tools[@]} -eq 0 ] || exit 1
        echo "bench: cannot install ${driveTools[*]}; the exFAT rows are left out" >&2
    fi
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRV_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" \
    --target qrv make_archive min_list analyse_bench gui_bench panel_bench skewed_copy \
    waveform_bench \
    >/dev/null
qrv=$build/cli/qrv
benchBin=$build/bench

work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-bench.XXXXXX")
# The exFAT drive, once mounted, is unmounted and its loop device detached before the
# folder is removed.
drive= loopDevice=
Cleanup() {
    if [ -n "$drive" ]; then
        umount "$drive" 2>/dev/null || umount -l "$drive" || true
    fi
    if [ -n "$loopDevice" ]; then
        losetup --detach "$loopDevice" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap Cleanup EXIT
freeKiB=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$freeKiB" -lt "$needKiB" ]; then
    echo "bench: $((needKiB / 1024)) MiB free needed in $work, $((freeKiB / 1024)) MiB there" >&2
    exit 1
fi
cd "$work"

# --- Measuring ---------------------------------------------------------------------------

Note() { echo "bench: $*" >&2; }

# Sets `elapsed` to the seconds one run of a shell command takes, its output discarded.
Elapsed() {
    local start=$EPOCHREALTIME
    eval "$1" >/dev/null
    elapsed=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }')
}

Median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Flushes what earlier steps wrote and, for the large cases, lets the disk settle.
pause=0
Settle() {
    sync
    sleep "$pause"
}

# Compare RUNS PREPARE_BASE BASE PREPARE_OURS OURS: runs the reference and ours in turn,
# each after its untimed preparation; sets `result` to the medians "OURS BASE" in seconds.
Compare() {
    local i ours=() base=()
    for ((i = 0; i < $1; i++)); do
        eval "$2"
        Settle
        Elapsed "$3"
        base+=("$elapsed")
        eval "$4"
        Settle
        Elapsed "$5"
        ours+=("$elapsed")
    done
    result="$(printf '%s\n' "${ours[@]}" | Median) $(printf '%s\n' "${base[@]}" | Median)"
}

# Sets `peak` to the peak resident memory of one run of a command, in KiB.
Peak() {
    if ! /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>"$work/peak.err"; then
        cat "$work/peak.err" >&2
        exit 1
    fi
    peak=$(tail -n 1 "$work/peak")
}

# 1234567 -> 1,234,567
Thousands() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
# Seconds to three significant digits.
Seconds() { awk -v s="$1" 'BEGIN { printf (s < 0.001 ? "%.6f s\n" : "%.3g s\n"), s }'; }

rows=()
# Row CASE OURS BASE RATIO GOAL MET; with smoke sizes the verdicts mean nothing.
Row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $($smoke && echo — || echo "$6") |"); }

# TimeRow CASE LIMIT: a row for the `result` of Compare, met when OURS/BASE <= LIMIT.
TimeRow() {
    local ours=${result% *} base=${result#* } ratio met
    read -r ratio met < <(awk -v o="$ours" -v b="$base" -v l="$2" \
        'BEGIN { r = b > 0 ? o / b : 0; printf "%.2f %s\n", r, r <= l ? "yes" : "no" }')
    Row "$1" "$(Seconds "$ours")" "$(Seconds "$base")" "${ratio}×" "≤ $2×" "$met"
}

# MemoryRow CASE ENTRIES COMMAND...: met when the peak memory of the command stays
# within 32 MiB + 16 B per entry.
MemoryRow() {
    local name=$1 entries=$2 used limit met
    shift 2
    Peak "$@"
    read -r used limit met < <(awk -v p="$peak" -v n="$entries" 'BEGIN {
        l = 32 + 16 * n / 1048576; printf "%.1f %.1f %s\n", p / 1024, l, p / 1024 <= l ? "yes" : "no" }')
    Row "$name" "${used} MiB" "—" "—" "≤ ${limit} MiB" "$met"
}

# AtMostRow CASE VALUE UNIT LIMIT: a row without a reference, met when VALUE <= LIMIT.
AtMostRow() {
    local value
    value=$(awk -v v="$2" 'BEGIN { printf "%.3g\n", v }')
    Row "$1" "$value $3" "—" "—" "≤ $4 $3" \
        "$(awk -v v="$2" -v l="$4" 'BEGIN { print v <= l ? "yes" : "no" }')"
}

# --- Inputs ------------------------------------------------------------------------------

Note "writing the inputs in $work"
"$benchBin/make_archive" list.qrv "$listCount" "$listSize"
"$benchBin/make_archive" big.qrv "$bigCount" "$bigSize"
cp big.qrv pristine.qrv
"$benchBin/make_archive" mid.qrv "$bigCount" "$midSize"
"$benchBin/make_archive" files.qrv "$smallCount" "$smallSize"
"$qrv" extract files.qrv files >/dev/null
(cd files && tar -cf ../files.tar .)
rm -rf files
head -c 1048576 /dev/urandom >add.bin
sync
# The output of `qrv list --json` and of its reference must agree.
cmp -s <("$qrv" list --json list.qrv) <("$benchBin/min_list" list.qrv) ||
    { echo "bench: qrv list --json and min_list disagree" >&2; exit 1; }

MiB() { awk -v b="$1" 'BEGIN { m = b / 1048576; printf (m < 10 ? "%.1f MiB\n" : "%.0f MiB\n"), m }'; }
listed="$(Thousands "$listCount")"
big="$(MiB $((bigCount * (bigSize + 4))))"
mid="$(MiB $((bigCount * (midSize + 4))))"
small="$(Thousands "$smallCount")"

# --- Listing -----------------------------------------------------------------------------

Note "listing $listed entries"
Compare $runs : "$benchBin/min_list list.qrv" : "$qrv list --json list.qrv"
TimeRow "\`qrv list --json\`, $listed entries, types" 1.5
result=$("$benchBin/analyse_bench" list.qrv $runs)
TimeRow "\`core::AnalyseArchive\` (the window's), $listed entries, types" 1.5
Compare $runs : "$benchBin/min_list list.qrv --no-types" : "$qrv list --json --no-types list.qrv"
TimeRow "\`qrv list --json --no-types\`, $listed entries" 1.2
result=$("$benchBin/analyse_bench" list.qrv $runs --no-types)
TimeRow "\`core::AnalyseArchive\`, $listed entries, no types" 1.2

Note "the window with $listed entries"
shown=() scrolled=() perEntry=()
for ((i = 0; i < runs; i++)); do
    out=$(QT_QPA_PLATFORM=offscreen "$benchBin/gui_bench" list.qrv "$work/QRV_Editor.ini" \
        2>"$work/gui.err") || { cat "$work/gui.err" >&2; exit 1; }
    read -r _ show scroll bytes <<<"$out"
    shown+=("$show") scrolled+=("$scroll") perEntry+=("$bytes")
done
show=$(printf '%s\n' "${shown[@]}" | Median)
scroll=$(printf '%s\n' "${scrolled[@]}" | Median)
AtMostRow "window: analyse, list, paint and scroll to the end, $listed entries" \
    "$(awk -v a="$show" -v b="$scroll" 'BEGIN { print a + b }')" s 0.5
AtMostRow "window: of which the scroll to the end, painted" "$scroll" s 0.05
AtMostRow "window: listing memory per entry" "$(printf '%s\n' "${perEntry[@]}" | Median)" B 64

# --- Extraction --------------------------------------------------------------------------

Note "extracting"
$smoke || pause=1
Compare $bigRuns "rm -f copy" "cp big.qrv copy" "rm -rf out" "$qrv extract big.qrv out"
TimeRow "extract all, $big archive of $bigCount entries (reference: \`cp\`)" 1.2
# Entries lie at any offset, so every page of their copies is built from two pages of
# the archive; the same copy of the whole archive, from byte 2431 on.
Compare $bigRuns "rm -f copy" "$benchBin/skewed_copy big.qrv copy 2431" "rm -rf out" \
    "$qrv extract big.qrv out"
TimeRow "extract all, $big archive of $bigCount entries (reference: the archive copied from byte 2431)" 1.2
Compare $runs "rm -rf out tarred; mkdir tarred" "tar -xf files.tar -C tarred" \
    "rm -rf out tarred" "$qrv extract files.qrv out"
TimeRow "extract all, $small entries of $smallSize B (reference: \`tar -xf\`)" 1.0
rm -rf out tarred copy

# --- Changes -----------------------------------------------------------------------------

Note "changing the $big archive"
restore="cp pristine.qrv big.qrv && sync big.qrv; rm -f copy"
copyAndSync="cp big.qrv copy && sync copy"
Compare $bigRuns "$restore" "$copyAndSync" "rm -f copy" "$qrv delete big.qrv 1 10"
TimeRow "delete entries 1-10, $big archive (reference: \`cp\`, fsync)" 1.2
# The same against a copy that also takes the archive's place, as a rewrite does: the
# old archive's blocks are freed in both.
Compare $bigRuns "$restore" "$copyAndSync && mv copy big.qrv" "$restore" \
    "$qrv delete big.qrv 1 10"
TimeRow "delete entries 1-10, $big archive (reference: \`cp\`, fsync, rename over)" 1.2
Compare $bigRuns "$restore" "$copyAndSync" "rm -f copy" "$qrv replace big.qrv 0 add.bin"
TimeRow "replace entry 0 by 1 MiB, $big archive (reference: \`cp\`, fsync)" 1.2
Compare $bigRuns : "$qrv append mid.qrv add.bin" : "$qrv append big.qrv add.bin"
TimeRow "append 1 MiB, $big archive (reference: the same, $mid archive)" 1.2
# Importing a folder that replaces 100 entries spread over the archive, each by a file of
# 1 MiB (not the entry's size, so that entries move), is one rewrite: it costs about what
# a delete costs.
imported=$((bigCount < 100 ? bigCount : 100))
rm -rf imp && mkdir imp
for ((i = 0; i < imported; i++)); do
    head -c 1048576 /dev/urandom >"imp/$((i * bigCount / imported)).NA"
done
Compare $bigRuns "$restore" "$qrv delete big.qrv 1 10" "$restore" "$qrv import big.qrv imp"
TimeRow "import $imported files of 1 MiB (another size) replacing entries spread over the $big archive (reference: delete entries 1-10)" 1.2
rm -rf copy imp

# --- Changes in place --------------------------------------------------------------------

# Changes that leave every entry where it is are made in the archive itself: an entry
# replaced by a file of its own size, entries so replaced across the archive by an
# import, the last entry deleted. Each is measured against the same change made as a
# whole new copy (`--rewrite`), the archive restored before every run of either. The
# entries' sizes are those of the untouched archive (the import above changed some).
mapfile -t sizes < <("$qrv" list --json --no-types pristine.qrv | grep -o '"size": [0-9]*' | cut -d ' ' -f 2)
[ ${#sizes[@]} -eq "$bigCount" ] ||
    { echo "bench: qrv list --json gave ${#sizes[@]} sizes for $bigCount entries" >&2; exit 1; }
middle=$((bigCount / 2)) lastEntry=$((bigCount - 1))
head -c "${sizes[$middle]}" /dev/urandom >same.bin
rm -rf same && mkdir same
for ((i = 0; i < imported; i++)); do
    number=$((i * bigCount / imported))
    head -c "${sizes[$number]}" /dev/urandom >"same/$number.NA"
done
sync

# InPlace FOLDER WHERE: the three changes to FOLDER/big.qrv, each against `--rewrite`;
# WHERE ends the rows' names. A change that was not made in place (the archive is
# another file afterwards) stops the script: its row would measure a rewrite.
InPlace() {
    local archive="$1/big.qrv" back ours
    back="cp pristine.qrv '$archive' && sync '$archive'"
    ours="$back && inode=\$(stat -c %i '$archive')"
    InPlaceChecked() {
        [ "$(stat -c %i "$archive")" = "$inode" ] ||
            { echo "bench: $1 rewrote the archive instead of changing it in place" >&2; exit 1; }
    }
    Compare $bigRuns "$back" "$qrv replace '$archive' $middle same.bin --rewrite" \
        "$ours" "$qrv replace '$archive' $middle same.bin"
    InPlaceChecked replace
    TimeRow "replace entry $middle by a file of its size ($(Thousands "${sizes[$middle]}") B), in place, $big archive$2 (reference: the same with \`--rewrite\`)" 0.05
    Compare $bigRuns "$back" "$qrv import '$archive' same --rewrite" \
        "$ours" "$qrv import '$archive' same"
    InPlaceChecked import
    TimeRow "import $imported files of their entries' sizes spread over the $big archive, in place$2 (reference: the same with \`--rewrite\`)" 0.1
    Compare $bigRuns "$back" "$qrv delete '$archive' $lastEntry --rewrite" \
        "$ours" "$qrv delete '$archive' $lastEntry"
    InPlaceChecked delete
    TimeRow "delete the last entry, in place, $big archive$2 (reference: the same with \`--rewrite\`)" 0.05
    eval "$back"
}
Note "changing the $big archive in place"
InPlace "$work" ""

# The same on an exFAT drive through FUSE, as a USB stick is used: an image of its own on
# a loop device, mounted with exfat-fuse, the archive copied there; the input files stay
# beside it. Without FUSE (no /dev/fuse, not root, no tools) the rows are left out.
MountDrive() {
    local i
    if [ "$(id -u)" != 0 ]; then
        Note "mounting the exFAT drive needs root: its rows are left out"
        return 1
    fi
    if [ ! -c /dev/fuse ] || ! command -v mount.exfat-fuse >/dev/null ||
        ! command -v mkfs.exfat >/dev/null; then
        Note "no FUSE or no exFAT tools here: the exFAT rows are left out"
        return 1
    fi
    truncate -s "${driveMiB}M" drive.img && mkfs.exfat drive.img >/dev/null ||
        { Note "cannot make the exFAT image: its rows are left out"; return 1; }
    # Another program may take the free loop device between finding and attaching it.
    for ((i = 0; i < 5; i++)); do
        loopDevice=$(losetup --find --show drive.img 2>/dev/null) && break
        loopDevice=
        sleep 0.1
    done
    [ -n "$loopDevice" ] || { Note "no loop device: the exFAT rows are left out"; return 1; }
    mkdir -p mnt
    if ! mount.exfat-fuse "$loopDevice" mnt >/dev/null 2>"$work/mount.err" ||
        [ "$(stat -c %d mnt)" = "$(stat -c %d .)" ]; then
        Note "cannot mount the exFAT drive ($(tr '\n' ' ' <"$work/mount.err")): its rows are left out"
        umount mnt 2>/dev/null || true
        return 1
    fi
    drive=$work/mnt
}
if MountDrive; then
    Note "changing the $big archive in place on the exFAT drive"
    InPlace "$drive" " on exFAT through FUSE"
    umount "$drive" || umount -l "$drive"
    drive=
    losetup --detach "$loopDevice" || true
    loopDevice=
fi
rm -rf same same.bin drive.img mnt

# --- Waveform ----------------------------------------------------------------------------

Note "the waveform of a ${soundSeconds} s MP3 entry"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:duration=$soundSeconds" -ac 2 \
    -b:a 128k long.mp3
"$qrv" create sound.qrv long.mp3 -q
Compare $runs : "ffmpeg -v error -nostdin -i long.mp3 -f null -" : \
    "$benchBin/waveform_bench sound.qrv 0"
TimeRow "waveform of a $((soundSeconds / 60)):$(printf %02d $((soundSeconds % 60))) MP3 entry, 1000 columns (reference: \`ffmpeg -f null\` decoding it)" 1.2
# The panel in the window: the MP3 previewed, then a 10 MB WAV selected.
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=440:duration=$largeSeconds" \
    -ar 44100 -ac 2 -c:a pcm_s16le large.wav
"$qrv" append sound.qrv large.wav -q
starts=() stalls=() paints=()
for ((i = 0; i < runs; i++)); do
    out=$("$benchBin/panel_bench" sound.qrv "$work/QRV_Editor.ini" 0 1 2>"$work/panel.err") ||
        { cat "$work/panel.err" >&2; exit 1; }
    read -r start stall paint <<<"$out"
    starts+=("$start") stalls+=("$stall") paints+=("$paint")
done
MedianMs() { printf '%s\n' "$@" | Median | awk '{ print $1 * 1000 }'; }
AtMostRow "window: the preview of the MP3 started (entry read, player opened, panel shown)" \
    "$(MedianMs "${starts[@]}")" ms 100
AtMostRow "window: then the longest stall of its thread while the waveform is computed" \
    "$(MedianMs "${stalls[@]}")" ms 50
AtMostRow "window: the panel painted after selecting a $(MiB "$(stat -c %s large.wav)") WAV entry" \
    "$(MedianMs "${paints[@]}")" ms 100
rm -f long.mp3 large.wav sound.qrv

# --- Peak memory -------------------------------------------------------------------------

Note "peak memory"
eval "$restore"
MemoryRow "memory: list, $listed entries" "$listCount" "$qrv" list --json list.qrv
MemoryRow "memory: verify, $listed entries" "$listCount" "$qrv" verify list.qrv
MemoryRow "memory: extract all, $small entries" "$smallCount" \
    "$qrv" extract files.qrv out
MemoryRow "memory: extract all, $big archive" "$bigCount" "$qrv" extract big.qrv out2
rm -rf out out2
for archive in mid big; do
    name=$([ $archive = mid ] && echo "$mid" || echo "$big")
    MemoryRow "memory: delete with backup, $name archive" "$bigCount" \
        "$qrv" delete $archive.qrv 1 10 --backup
    MemoryRow "memory: restore, $name archive" "$bigCount" "$qrv" restore $archive.qrv
    MemoryRow "memory: replace, $name archive" "$bigCount" "$qrv" replace $archive.qrv 0 add.bin
    MemoryRow "memory: append, $name archive" "$bigCount" "$qrv" append $archive.qrv add.bin
done
MemoryRow "memory: delete, $listed entries" "$listCount" "$qrv" delete list.qrv 1 10
MemoryRow "memory: append, $listed entries" "$listCount" "$qrv" append list.qrv add.bin

# --- Table -------------------------------------------------------------------------------

echo
echo "$(date -u '+%Y-%m-%d') · $(nproc) cores · Linux $(uname -r) · warm page cache$($smoke && echo ' · SMOKE SIZES')"
echo
echo "| case | ours | baseline | ratio | goal | met |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
