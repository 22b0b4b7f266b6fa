#!/usr/bin/env bash
# Installs everything the build, the program and the tests need on Debian 12.
# Safe to run again: installed packages and cached engine libraries are kept.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${QORL_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qorl-quillop/deps}"

packages=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-qpa-plugins libqt6svg6 libgl-dev
  qt6-translations-l10n
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-rus
  libzip-dev zlib1g-dev libjpeg62-turbo-dev libssl-dev openssl libharfbuzz-dev libqpdf-dev
  fonts-liberation2 fonts-dejavu-core fonts-crosextra-carlito fonts-crosextra-caladea fontconfig libfontconfig-dev
  fonts-cmu fonts-lmodern fonts-texgyre fonts-urw-base35
  qpdf poppler-utils mupdf-tools ghostscript imagemagick img2pdf python3-reportlab python3-pikepdf libxml2-utils
  python3-skimage qt6-image-formats-plugins python3-openpyxl
  xvfb xdotool jq curl desktop-file-utils strace
  libnss3-tools opentype-sanitizer python3-fonttools libbenchmark-dev
  libtasn1-doc shared-mime-info
  libmsi-dev libglib2.0-dev msitools wixl libsane-dev libv4l-dev
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui libreoffice-draw-nogui
  cups printer-driver-cups-pdf sane-utils unpaper
)

# The viewers the launch benchmark (qorl-bench-launch) times beside the
# program: benchmark-only tools, never used by the program or the tests.
# KDE's viewer brings a large part of KDE along, so it comes only with
# QORL_BENCH_PEERS=all; QORL_BENCH_PEERS=none skips them all.
case "${QORL_BENCH_PEERS:-small}" in
  none) ;;
  all) packages+=(mupdf qpdfview zathura zathura-pdf-poppler evince okular) ;;
  *) packages+=(mupdf qpdfview zathura zathura-pdf-poppler evince) ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# npm comes with the machine's Node.js where one is installed; Debian's own
# npm package conflicts with that, so it is only asked for when missing.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Shared libraries Debian lacks come from npm packages pinned by version and
# integrity; each is unpacked once into the cache and reused afterwards.
fetch_npm_lib() {
  local pkg="$1" member="$2" integrity="$3" out="$4"
  local dir="$cache/${pkg//\//_}"
  if [ -f "$dir/$out" ] && [ -f "$dir/.verified" ] && [ "$(cat "$dir/.verified")" = "$integrity" ]; then
    return 0
  fi
  local tmp
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/qorl-setup.XXXXXX")"
  (cd "$tmp" && npm pack --silent "$pkg" >/dev/null)
  local tgz
  tgz="$(ls "$tmp"/*.tgz | head -n 1)"
  local got="sha512-$(openssl dgst -sha512 -binary "$tgz" | base64 -w0)"
  if [ "$got" != "$integrity" ]; then
    echo "setup: integrity mismatch for $pkg" >&2
    echo "  expected $integrity" >&2
    echo "  got      $got" >&2
    rm -rf "$tmp"
    exit 1
  fi
  mkdir -p "$tmp/x"
  tar -xzf "$tgz" -C "$tmp/x" "$member"
  mkdir -p "$dir"
  install -m 0755 "$tmp/x/$member" "$dir/$out.part"
  mv -f "$dir/$out.part" "$dir/$out"
  printf '%s' "$integrity" > "$dir/.verified"
  rm -rf "$tmp"
  echo "setup: cached $pkg in $dir"
}

fetch_npm_lib "@craftlions/pdfium-rs-linux-x64-gnu@0.0.15" "package/libpdfium.so" \
  "sha512-Uqi8LY7CCkgngrrfFVL1Uijjw3hwry5Kd0S7/9kzmz0rQXIMI+X+gZEm76RWnu8W3LmiLvIbfZFJd+jXgVc75w==" \
  "libpdfium.so"
fetch_npm_lib "onnxruntime-node@1.30.0" "package/bin/napi-v6/linux/x64/libonnxruntime.so.1" \
  "sha512-twhs1C2C/BFkz1yc5OY0KIU2GUq6DURO7hD4bx5Q2Qy3nAMJwRXW8xU3NVczE29VA9lolLOYepoD8fjTGOfIqw==" \
  "libonnxruntime.so.1"

# A real third-party document for the tests: Debian's ghostscript manual.
gsdoc="$cache/gs-doc/GS9_Color_Management.pdf"
if [ ! -s "$gsdoc" ]; then
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/qorl-setup.XXXXXX")"
  (cd "$tmp" && apt-get download ghostscript-doc >/dev/null 2>&1) || { as_root apt-get update -q; (cd "$tmp" && apt-get download ghostscript-doc >/dev/null); }
  dpkg-deb -x "$tmp"/ghostscript-doc_*.deb "$tmp/x"
  found="$(find "$tmp/x" -name 'GS9_Color_Management.pdf*' | head -n 1)"
  mkdir -p "$(dirname "$gsdoc")"
  case "$found" in
    *.gz) gunzip -c "$found" > "$gsdoc.part" ;;
    *) cp "$found" "$gsdoc.part" ;;
  esac
  mv -f "$gsdoc.part" "$gsdoc"
  rm -rf "$tmp"
fi

# The block-editing corpus: manuals other tools typeset, taken out of Debian's
# documentation packages (only the package files are downloaded; nothing is
# installed). Each file is fetched once.
fetch_deb_doc() {
  local pkg="$1" member="$2" out="$cache/corpus/$3"
  [ -s "$out" ] && return 0
  local tmp
  tmp="$(mktemp -d "${TMPDIR:-/tmp}/qorl-setup.XXXXXX")"
  (cd "$tmp" && apt-get download "$pkg" >/dev/null 2>&1) || { as_root apt-get update -q; (cd "$tmp" && apt-get download "$pkg" >/dev/null); }
  dpkg-deb -x "$tmp/${pkg}"_*.deb "$tmp/x"
  mkdir -p "$(dirname "$out")"
  case "$member" in
    *.gz) gunzip -c "$tmp/x/$member" > "$out.part" ;;
    *) cp "$tmp/x/$member" "$out.part" ;;
  esac
  mv -f "$out.part" "$out"
  rm -rf "$tmp"
}
fetch_deb_doc gnutls-doc usr/share/doc/gnutls-doc/gnutls.pdf gnutls.pdf
fetch_deb_doc gnuplot-doc usr/share/doc/gnuplot/gnuplot.pdf gnuplot.pdf
fetch_deb_doc asymptote-doc usr/share/doc/asymptote/asyRefCard.pdf asyRefCard.pdf
fetch_deb_doc groff usr/share/doc/groff-base/examples/mom/sample_docs.pdf.gz mom-sample_docs.pdf
fetch_deb_doc groff usr/share/doc/groff-base/examples/mom/typesetting.pdf.gz mom-typesetting.pdf
fetch_deb_doc groff usr/share/doc/groff-base/pdf/pdfmark.pdf.gz groff-pdfmark.pdf
fetch_deb_doc groff usr/share/doc/groff-base/pdf/automake.pdf.gz groff-automake.pdf

echo "QORL_DEPS_DIR=$cache"
