#!/usr/bin/env bash
# Installs the Debian 12 packages the station, its tools and its tests need.
# Skips apt entirely when everything is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-tools-dev qt6-l10n-tools
  zlib1g-dev libfontconfig-dev
  portaudio19-dev libasound2-dev libasound2-plugins libpulse-dev
  libvorbis-dev vorbis-tools libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core
  fonts-urw-base35 fonts-crosextra-carlito fonts-crosextra-caladea
  pulseaudio pulseaudio-utils sox alsa-utils util-linux
  pipewire pipewire-bin wireplumber dbus
  espeak-ng
  xvfb xauth xdotool libxcb1-dev libxcb-damage0-dev
  cage xwayland qt6-wayland grim
)

# The PipeWire rig's ALSA plugin. Its package, pipewire-alsa, conflicts with
# pulseaudio (apt would remove the other rig's server), and so does
# pipewire-pulse: only its two libraries are unpacked, where
# scripts/audio-rig/alsa-conf.sh looks for them.
PW_ALSA_DIR=/usr/local/lib/zult/pipewire-alsa
PW_ALSA_LIBS=(libasound_module_pcm_pipewire.so libasound_module_ctl_pipewire.so)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${PACKAGES[@]}"; do
  installed "$p" || missing+=("$p")
done
need_plugin=0
if ! installed pipewire-alsa && [ ! -f "$PW_ALSA_DIR/${PW_ALSA_LIBS[0]}" ]; then
  need_plugin=1
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_plugin -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=900 update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  "${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $need_plugin -eq 1 ]; then
  echo "Unpacking the PipeWire ALSA plugin into $PW_ALSA_DIR" >&2
  tmp=$(mktemp -d)
  chmod 755 "$tmp" # apt fetches as its own user
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download -q pipewire-alsa >/dev/null)
  dpkg-deb -x "$tmp"/pipewire-alsa_*.deb "$tmp/x"
  "${SUDO[@]}" mkdir -p "$PW_ALSA_DIR"
  for lib in "${PW_ALSA_LIBS[@]}"; do
    "${SUDO[@]}" install -m 644 "$(find "$tmp/x" -name "$lib" | head -n 1)" "$PW_ALSA_DIR/$lib"
  done
fi
