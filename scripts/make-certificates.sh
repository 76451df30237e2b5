#!/usr/bin/env bash
# Makes a deployment's certificate authority and one certificate per platform.
#
#   scripts/make-certificates.sh [--password-file FILE] [--days N] DIR PLATFORM_NAME...
#
# In DIR (made when missing):
#   authority.pem       the authority's certificate: every platform's TLS_CA_FILE
#   authority-key.pem   the authority's private key: keep it off the platforms'
#                       machines; it is needed only to make more certificates
#   NAME.pem            for each PLATFORM_NAME, the platform's certificate
#                       (common name NAME, signed by the authority) followed
#                       by its private key: that platform's TLS_KEY_FILE
# An authority already in DIR is kept, so more platforms can be added later.
# With --password-file the platforms' keys are encrypted with the password in
# FILE (its first line), which is then each platform's TLS_KEY_PASSWORD_FILE.
set -euo pipefail

usage() {
  echo "usage: $0 [--password-file FILE] [--days N] DIR PLATFORM_NAME..." >&2
  exit 2
}

password_file=""
days=825
while [ $# -gt 0 ]; do
  case "$1" in
    --password-file) [ $# -ge 2 ] || usage; password_file="$2"; shift 2 ;;
    --days) [ $# -ge 2 ] || usage; days="$2"; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 2 ] || usage
dir="$1"
shift

command -v openssl >/dev/null || { echo "openssl is not installed (scripts/install-deps.sh)" >&2; exit 1; }
if [ -n "$password_file" ] && [ ! -r "$password_file" ]; then
  echo "$password_file cannot be read" >&2
  exit 1
fi

mkdir -p "$dir"
umask 077
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if [ ! -f "$dir/authority.pem" ] || [ ! -f "$dir/authority-key.pem" ]; then
  # A name of its own, so that no other deployment's authority is taken for it.
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" \
    -subj "/CN=tavrin deployment authority $(openssl rand -hex 8)" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$dir/authority-key.pem" -out "$dir/authority.pem" 2>/dev/null
  chmod 644 "$dir/authority.pem"
  echo "made the authority $dir/authority.pem"
fi

cat >"$work/platform.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth,clientAuth
EXT

for name in "$@"; do
  case "$name" in
    ""|*/*) echo "not a platform name: '$name'" >&2; exit 1 ;;
  esac
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=$name" \
    -keyout "$work/key.pem" -out "$work/request.pem" 2>/dev/null
  openssl x509 -req -in "$work/request.pem" -CA "$dir/authority.pem" -CAkey "$dir/authority-key.pem" \
    -CAcreateserial -CAserial "$work/serial" -days "$days" -sha256 -extfile "$work/platform.ext" \
    -out "$work/certificate.pem" 2>/dev/null
  if [ -n "$password_file" ]; then
    openssl pkey -in "$work/key.pem" -aes256 -passout "file:$password_file" -out "$work/encrypted.pem"
    mv "$work/encrypted.pem" "$work/key.pem"
  fi
  cat "$work/certificate.pem" "$work/key.pem" >"$dir/$name.pem"
  echo "made $dir/$name.pem for the platform $name"
done
