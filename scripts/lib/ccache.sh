# shellcheck shell=bash
# The compiler cache's settings for every build the scripts make
# (scripts/test, scripts/run, scripts/package), so that what one of them
# compiled serves the others and every other clone. Sourced, not run, from
# the tree's top folder.
#
# ccache's own settings (its configuration files, the environment) win. What
# they leave at ccache's defaults is set here: a cache of at most 5 GB in the
# user's cache folder, paths below this clone hashed relative to it and the
# build folder left out of the hash, so that a fresh clone in another folder
# finds what an earlier build compiled.

ccache_setting_is_default() {
  ccache --show-config 2>/dev/null | grep -q "^(default) $1 = "
}

share_compiler_cache() {
  command -v ccache >/dev/null 2>&1 || return 0
  local cache_home=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
  if ccache_setting_is_default cache_dir && [ -n "$cache_home" ]; then
    export CCACHE_DIR=$cache_home/ccache
  fi
  if ccache_setting_is_default max_size; then export CCACHE_MAXSIZE=5G; fi
  if ccache_setting_is_default hash_dir; then export CCACHE_NOHASHDIR=true; fi
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
}
