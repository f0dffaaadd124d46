#!/usr/bin/env bash
# Type-checks, builds and unit-tests the page once with the Node.js that Debian 12 ships (18.x),
# unpacked into a temporary root so that the machine's own Node.js stays as it is. Debian 12 and
# Ubuntu 24.04 ship Node.js 18, the oldest the page's tools have to run on, and a newer Node.js
# would hide what 18 lacks.
#
# Run as root on Debian 12, after `npm ci` in web/. npm itself is not used: npm 11 wants Node.js 20.
set -euo pipefail

web="$(cd "$(dirname "${BASH_SOURCE[0]}")/../web" && pwd)"
if [[ ! -f "$web/node_modules/.package-lock.json" ]]; then
  echo "web/node_modules is missing; run npm ci in web/ first." >&2
  exit 1
fi

tmp="$(mktemp -d)"
short=""
cleanup() {
  rm -rf "$tmp"
  if [[ -n $short ]]; then rm -rf "$short"; fi
}
trap cleanup EXIT
debs="$tmp/debs"
root="$tmp/root"
mkdir -p "$debs" "$root"

# Another source on the machine (NodeSource, say) may offer newer builds under the same name;
# Debian's own carry its "+dfsg" repack suffix.
debian_node_version() {
  apt-cache madison nodejs | awk -F' *[|] *' '$2 ~ /^18\.[0-9.]+\+dfsg/ { print $2; exit }'
}

declare -A installed=()
while read -r name status; do
  if [[ $status == ii* ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n')

lists_fresh=""
refresh_lists() {
  apt-get update -qq
  lists_fresh=1
}

# Sets version and wanted, the packages to fetch.
resolve() {
  version="$(debian_node_version)"
  if [[ -z $version && -z $lists_fresh ]]; then
    refresh_lists
    version="$(debian_node_version)"
  fi
  if [[ -z $version ]]; then
    echo "No Debian nodejs 18 package is known to apt; is a Debian 12 archive in its sources?" >&2
    exit 1
  fi

  # apt-cache is slow to start, so it is asked once for the whole closure of nodejs, as lines of
  # "package<TAB>alternatives", one line per Depends or Pre-Depends.
  local closure package group
  closure="$(apt-cache depends --recurse --important "nodejs=$version" | awk '
    /^[^ ]/ { package = $0; sub(/:.*/, "", package); next }
    /^  \|?(Pre)?Depends: / {
      alt = $0
      sub(/^  /, "", alt)
      more = alt ~ /^\|/
      sub(/^\|?(Pre)?Depends: /, "", alt)
      group = group == "" ? alt : group " " alt
      if (!more) { print package "\t" group; group = "" }
    }')"
  local -A depends=()
  while IFS=$'\t' read -r package group; do
    if [[ -z $package ]]; then continue; fi
    depends[$package]+="$group"$'\n'
  done <<<"$closure"

  # Only what the machine lacks is fetched, except libnode: it has to be the very build nodejs was
  # made with, whatever the machine has.
  wanted=("nodejs=$version")
  local queue=(nodejs) i alternatives alt name choice
  local -A seen=([nodejs]=1)
  for ((i = 0; i < ${#queue[@]}; i++)); do
    while read -r -a alternatives; do
      choice=""
      for alt in "${alternatives[@]}"; do
        name="${alt%%:*}"
        [[ $name == \<* ]] && continue
        if [[ -n ${seen[$name]:-} ]] || { [[ $name != libnode* ]] && [[ -n ${installed[$name]:-} ]]; }; then
          choice=""
          break
        fi
        : "${choice:=$name}"
      done
      if [[ -n $choice ]]; then
        seen[$choice]=1
        queue+=("$choice")
        if [[ $choice == libnode* ]]; then choice+="=$version"; fi
        wanted+=("$choice")
      fi
    done <<<"${depends[${queue[i]}]:-}"
  done
}

download() {
  echo "Fetching from Debian: ${wanted[*]}"
  # apt's unprivileged download user cannot enter the private temporary folder.
  (cd "$debs" && apt-get download -qq -o APT::Sandbox::User=root "${wanted[@]}")
}

resolve
# Lists older than the mirror name files it has already replaced, security updates above all.
if ! download; then
  if [[ -n $lists_fresh ]]; then exit 1; fi
  echo "Refreshing apt's package lists and trying again." >&2
  refresh_lists
  rm -f "$debs"/*.deb
  resolve
  download
fi
for deb in "$debs"/*.deb; do
  dpkg -x "$deb" "$root"
done
libs="$(find "$root" -name '*.so*' -type f -printf '%h\n' | sort -u | paste -sd:)"

run_checks() {
  # Tools that start `node` by name, not by their own path, get the same one.
  export PATH="$root/usr/bin:$PATH"
  export LD_LIBRARY_PATH="$libs${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  local node_version
  node_version="$(node --version)"
  echo "Debian's Node.js: $node_version (nodejs $version)"
  if [[ $node_version != v18.* ]]; then
    echo "Expected Node.js 18 from Debian 12, got $node_version." >&2
    exit 1
  fi
  cd "$web"
  echo "Type check"
  node node_modules/typescript/bin/tsc -p .
  echo "Build"
  LEAFDOCK_PAGE_OUT="$tmp/page" node scripts/build.mjs
  if [[ ! -f "$tmp/page/index.html" ]] || grep -q '<!--leafdock-static-->' "$tmp/page/index.html"; then
    echo "The build left no prerendered index.html." >&2
    exit 1
  fi
  echo "Build ok: $(find "$tmp/page" -type f | wc -l) files"
  echo "Unit tests"
  node node_modules/vitest/vitest.mjs run
  echo "Engines"
  node scripts/check-engines.mjs
}
export root libs web tmp version

# Debian's libnode loads acorn, cjs-module-lexer and undici from /usr/share/nodejs while it runs.
# A private mount namespace shows the unpacked ones there to this run alone.
overlay_share="mount -t overlay overlay -o $(printf %q "lowerdir=$root/usr/share:/usr/share") /usr/share"
if unshare --mount --propagation private -- bash -c "$overlay_share" 2>/dev/null; then
  unshare --mount --propagation private -- \
    bash -euo pipefail -c "$overlay_share; $(declare -f run_checks); run_checks"
else
  # Without the right to mount, a copy of libnode is pointed at a folder whose path has the same
  # length, so that the library's layout stays unchanged.
  short="$(mktemp -d /tmp/ldn.XXXXXXXX)"
  share=/usr/share/nodejs
  if [[ ${#short} -ne ${#share} ]]; then
    echo "Unexpected temporary path $short." >&2
    exit 1
  fi
  echo "No private mount namespace here; using a copy of libnode that looks for its modules in $short."
  if [[ -d /usr/share/nodejs ]]; then cp -a /usr/share/nodejs/. "$short/"; fi
  cp -a "$root/usr/share/nodejs/." "$short/"
  find "$root" -name 'libnode.so.*' -type f -exec perl -pi -e "s{/usr/share/nodejs/}{$short/}g" {} +
  run_checks
fi
echo "The page builds and passes its tests with Debian 12's Node.js."
