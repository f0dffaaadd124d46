# Sourced by the scripts that fetch Debian's source packages: makes sure apt knows the sources of
# the suites the machine already uses, from the mirror its own configuration names (the security
# suite's sources are left out: they are not always reachable, and one failing suite fails a fetch).

sudo_if_needed() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

ensure_deb_src() {
  if apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx 'Sources'; then
    return 0
  fi
  local uri
  uri=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  if [ -z "$uri" ]; then
    uri=$(awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {print $i; exit}}' /etc/apt/sources.list 2>/dev/null || true)
  fi
  if [ -z "$uri" ]; then
    echo "No Debian mirror found in /etc/apt to take source packages from." >&2
    return 1
  fi
  echo "adding deb-src entries for $uri" >&2
  printf 'Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$uri" | sudo_if_needed tee /etc/apt/sources.list.d/leafdock-deb-src.sources >/dev/null
  sudo_if_needed apt-get update -q >&2
}
