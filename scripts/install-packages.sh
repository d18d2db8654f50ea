#!/usr/bin/env bash
# Installs the Debian 12 packages that the build and the tests need.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
# shellcheck disable=SC2046
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends $(grep -v '^#' "$here/packages.txt")
