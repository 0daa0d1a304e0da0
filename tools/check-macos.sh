#!/usr/bin/env bash
# Type-checks the macOS backend on Linux: every Objective-C++ file of
# src/platform/macos, every *_macos.cpp and *_macos.mm of the core and every
# *_macos_test.cpp of the unit tests (and checks that the rest of the core
# calls nothing Linux-only), with clang -fsyntax-only and ARC, against
# GNUstep's AppKit/Foundation headers plus the declaration headers of
# tools/macos-check/include for what GNUstep lacks
# (WebKit, Security, ServiceManagement, dispatch, copyfile, clonefile, ...),
# each written from
# Apple's documentation.
#
# Nothing is linked, signed or run: a Mac build is still the real test.
# Usage: tools/check-macos.sh [file...]   (default: all of them)
# Packages: clang libc++-dev libc++abi-dev libgnustep-gui-dev libblocksruntime-dev nlohmann-json3-dev
set -euo pipefail
cd "$(dirname "$0")/.."

# What every check needs, each named when it is missing (a missing header
# would otherwise read as a fault of the file being checked).
missing=()
command -v clang++ >/dev/null || missing+=("clang++ (package clang)")
gcc_include=$(gcc -print-file-name=include 2>/dev/null || true)
# Debian 12 keeps GNUstep's headers in /usr/include/GNUstep, Debian 13 in the
# architecture's folder.
gnustep=""
for folder in /usr/include/GNUstep "/usr/include/$(gcc -print-multiarch 2>/dev/null)/GNUstep"; do
  if [ -f "$folder/AppKit/AppKit.h" ]; then gnustep=$folder; break; fi
done
if [ -z "$gnustep" ] || [ ! -f "$gcc_include/objc/runtime.h" ]; then
  missing+=("the GNUstep headers (package libgnustep-gui-dev)")
fi
[ -f /usr/include/nlohmann/json.hpp ] || missing+=("nlohmann/json.hpp (package nlohmann-json3-dev)")
if command -v clang++ >/dev/null && ! echo '#include <vector>' | clang++ -std=c++20 -stdlib=libc++ -fsyntax-only -x c++ - 2>/dev/null; then
  missing+=("libc++ (packages libc++-dev libc++abi-dev)")
fi
if [ ${#missing[@]} -gt 0 ]; then
  for item in "${missing[@]}"; do echo "check-macos: missing $item (tools/install-deps.sh installs it)" >&2; done
  exit 2
fi

# Three fixes to gcc's Objective-C runtime headers, which are not ARC-clean
# under clang, made in a scratch folder that comes first on the include path.
fixes=$(mktemp -d)
trap 'rm -rf "$fixes"' EXIT
mkdir -p "$fixes/objc"
echo '#include <Block.h>' > "$fixes/objc/blocks_runtime.h"
sed -e 's/#include "\(objc[^"]*\|message\)\.h"/#include <objc\/\1.h>/' \
    -e 's/Protocol \*\*/Protocol * __unsafe_unretained */g' \
    -e 's/return object->class_pointer;/return ((struct objc_object *)(__bridge void *)object)->class_pointer;/' \
    "$gcc_include/objc/runtime.h" > "$fixes/objc/runtime.h"
# gcc's objc/ folder alone: the rest of gcc's include folder clashes with clang's.
mkdir -p "$fixes/gcc"
ln -s "$gcc_include/objc" "$fixes/gcc/objc"
# Apple's headers define nil as a null pointer constant of the language, so
# `nil` means the same wherever a variable is called `id`.
printf '%s\n' '#include_next <objc/objc.h>' '#undef YES' '#undef NO' '#undef nil' '#undef Nil' \
    '#define YES __objc_yes' '#define NO __objc_no' '#define nil __null' '#define Nil __null' > "$fixes/objc/objc.h"

common=(-std=c++20 -stdlib=libc++ -fsyntax-only
        -Wall -Wextra -Wpedantic -Werror -Wno-gnu-zero-variadic-macro-arguments -Wno-gnu-include-next
        -I "$fixes" -I tools/macos-check/include -I src -I tests)
objc=(-x objective-c++ -fobjc-arc -fblocks -fobjc-runtime=gnustep-2.0 -DNO_GNUSTEP=1
      -Wundeclared-selector -Wincomplete-implementation -Wstrict-selector-match
      -Wobjc-missing-super-calls -Wno-variadic-macros
      -isystem "$gnustep" -isystem "$fixes/gcc")

jobs=$(nproc 2>/dev/null || echo 2)

# Runs `CHECK FILE` for each FILE, one per processor at a time, and prints
# each one's output in the order of the files; answers 1 when any failed.
each_in_parallel() {
  local check=$1 out="$fixes/out.$1" i=0 n running=0 status=0
  shift
  mkdir -p "$out"
  for file in "$@"; do
    {
      if "$check" "$file" >"$out/$i" 2>&1; then echo 0; else echo 1; fi >"$out/$i.status"
    } &
    i=$((i + 1))
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
  done
  wait || true
  for ((n = 0; n < i; n++)); do
    cat "$out/$n"
    [ "$(cat "$out/$n.status" 2>/dev/null)" = 0 ] || status=1
  done
  return $status
}

# A file of the portable core: no Linux-only header, /proc or call.
check_core_file() {
  local file=$1
  if grep -n -e '<linux/' -e '"/proc/' "$file"; then
    echo "FAILED  $file: Linux-only header or /proc (move it to a *_linux.cpp sibling)"
    return 1
  fi
  if ! clang++ -std=c++20 -stdlib=libc++ -fsyntax-only -Wno-gnu-include-next -I src -DKESTROVE_VERSION=\"0\" \
         -include "$fixes/linux-only.h" "$file"; then
    echo "FAILED  $file: a Linux-only call (move it to a *_linux.cpp sibling)"
    return 1
  fi
}

# A file of the macOS build, against the macOS declarations.
check_mac_file() {
  local file=$1 args
  case "$file" in
    *.mm) args=("${common[@]}" "${objc[@]}") ;;
    *) args=("${common[@]}" -x c++) ;;
  esac
  if clang++ "${args[@]}" "$file"; then
    echo "ok      $file"
  else
    echo "FAILED  $file"
    return 1
  fi
}

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(ls src/platform/macos/*.mm src/*/*_macos.cpp src/*/*_macos.mm tests/unit/*_macos_test.cpp \
                         2>/dev/null)
fi

failed=0

# The portable core may use no Linux-only call outside its *_linux.cpp
# siblings: every system header it includes is read first, then those names
# are poisoned, so any later use in the core's own code is an error.
if [ $# -eq 0 ]; then
  mapfile -t core < <(ls src/base/*.cpp src/collector/*.cpp src/pairing/*.cpp src/services/*.cpp \
                         src/shell/*.cpp | grep -v -e '_linux\.cpp$' -e '_macos\.cpp$')
  {
    grep -ho '^#include <[^>]*>' "${core[@]}" src/*/*.h | sort -u |
      grep -v -e '<linux/' -e '<copyfile.h>' -e '<sys/clonefile.h>' -e '<mach-o/'
    echo '#pragma GCC poison pipe2 dup3 accept4 copy_file_range sendfile splice memfd_create'
    echo '#pragma GCC poison FICLONE prctl gettid secure_getenv statx'
    echo '#pragma GCC poison epoll_create1 eventfd signalfd inotify_init1 program_invocation_name'
  } > "$fixes/linux-only.h"
  core_failed=0
  each_in_parallel check_core_file "${core[@]}" || core_failed=1
  if [ $core_failed -eq 0 ]; then
    echo "ok      the portable core: no Linux-only call outside *_linux.cpp (${#core[@]} files)"
  fi
  # The unit tests run on a Mac too (only *_linux_test.cpp are left out there).
  mapfile -t tests < <(ls tests/unit/*.cpp tests/unit/*.h tests/support/*.cpp | grep -v -e '_linux_test\.cpp$')
  if grep -n -w -e pipe2 -e dup3 -e accept4 -e copy_file_range -e FICLONE -e prctl -e gettid -e secure_getenv \
       -e '/proc' "${tests[@]}"; then
    echo "FAILED  unit tests: a Linux-only call or /proc (move it to a *_linux_test.cpp sibling)"
    core_failed=1
  else
    echo "ok      the unit tests: no Linux-only call outside *_linux_test.cpp (${#tests[@]} files)"
  fi
  failed=$core_failed
fi

each_in_parallel check_mac_file "${files[@]}" || failed=1
exit $failed
