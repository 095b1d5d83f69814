#!/bin/bash
# Uploads to one local vsftpd with quelmark-put and with curl (active mode, classic PORT),
# alternately, and prints the throughput ratio, CPU seconds per MiB of each, and the peak
# resident memory of quelmark-put for a 64 MiB and a 512 MiB file.
#
# Usage: bench/ftp_put.sh [BUILD_DIR] [ROUNDS]     (as root: vsftpd logs in a local user)
set -euo pipefail

BUILD=$(realpath "${1:-build}")
ROUNDS=${2:-5}
PUT="$BUILD/quelmark-put"
FTPUSER=quelmarkftp
FTPPASS=Qm-test-pw-7
[ -x "$PUT" ] || { echo "build quelmark-put first: $PUT" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "needs root (local FTP user, vsftpd)" >&2; exit 2; }
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 2; }

work=$(mktemp -d)
vsftpd_pid=
cleanup() {
    [ -n "$vsftpd_pid" ] && kill "$vsftpd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

id "$FTPUSER" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$FTPUSER"
echo "$FTPUSER:$FTPPASS" | chpasswd
chmod 755 "$work"
mkdir "$work/root" "$work/empty"
chown "$FTPUSER" "$work/root"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_root=$work/root
port_enable=YES
connect_from_port_20=NO
pasv_enable=YES
pasv_address=127.0.0.1
seccomp_sandbox=NO
pam_service_name=vsftpd
secure_chroot_dir=$work/empty
xferlog_enable=YES
vsftpd_log_file=$work/vsftpd.log
CONF
/usr/sbin/vsftpd "$work/vsftpd.conf" &
vsftpd_pid=$!
for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && break
    kill -0 "$vsftpd_pid" 2>/dev/null || { echo "vsftpd did not start" >&2; exit 1; }
    sleep 0.05
done

export QT_QPA_PLATFORM=offscreen
# Runs one upload under /usr/bin/time; appends "elapsed user system maxrss_kib" to $1.
timed() {
    local out=$1
    shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
    cat "$work/time.txt" >> "$out"
}
ours() {
    timed "$1" "$PUT" --host 127.0.0.1 --port "$port" --user "$FTPUSER" --password "$FTPPASS" \
        --remote "ours.bin" --local "$2"
}
theirs() {
    timed "$1" curl -sS -T "$2" --ftp-port 127.0.0.1 --disable-eprt \
        "ftp://$FTPUSER:$FTPPASS@127.0.0.1:$port/curl.bin"
}

head -c $((64 << 20)) /dev/urandom > "$work/f64"
for _ in $(seq "$ROUNDS"); do
    ours "$work/ours.txt" "$work/f64"
    theirs "$work/curl.txt" "$work/f64"
done
cmp -s "$work/f64" "$work/root/ours.bin" || { echo "stored copy differs" >&2; exit 1; }

head -c $((512 << 20)) /dev/urandom > "$work/f512"
ours "$work/rss512.txt" "$work/f512"
rm -f "$work/f512" "$work/root/ours.bin"

summary() { awk -v mib=64 '{e+=$1; c+=$2+$3; n++; if ($4>m) m=$4} END {printf "%.3f %.5f %d %d\n", e/n, c/(n*mib), m, n}' "$1"; }
read -r our_s our_cpu our_rss _ < <(summary "$work/ours.txt")
read -r curl_s curl_cpu _ _ < <(summary "$work/curl.txt")
read -r _ _ _ rss512 < "$work/rss512.txt"
awk -v os="$our_s" -v cs="$curl_s" -v oc="$our_cpu" -v cc="$curl_cpu" -v r64="$our_rss" -v r512="$rss512" -v n="$ROUNDS" 'BEGIN {
    printf "64 MiB upload to local vsftpd, %d rounds each, alternating\n", n
    printf "  quelmark-put: %.3f s mean, %.1f MiB/s, %.5f CPU s/MiB\n", os, 64 / os, oc
    printf "  curl:         %.3f s mean, %.1f MiB/s, %.5f CPU s/MiB\n", cs, 64 / cs, cc
    printf "  throughput ratio quelmark-put / curl: %.2f\n", cs / os
    printf "  CPU per MiB ratio quelmark-put / curl: %.2f\n", (cc > 0 ? oc / cc : 0)
    printf "  quelmark-put peak RSS: %d KiB (64 MiB file), %d KiB (512 MiB file)\n", r64, r512
}'
