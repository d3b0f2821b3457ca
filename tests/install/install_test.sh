#!/bin/sh
# What an install of this build gives a user, in a temporary directory removed afterwards.
#   install: `cmake --install` into a fresh prefix puts the program, its manual page, the
#            bash completion and the licence in place; groff reads the installed page
#            without a single warning; the completion offers the options and files.
#   package: `cpack -G DEB` builds a Debian package holding the same files.
# Usage: install_test.sh install|package BUILD_DIR SOURCE_DIR. Exit 77: a tool is missing.
set -eu

part=$1
build=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

skip() {
    echo "SKIP: $*"
    exit 77
}

expect_file() {
    [ -f "$1" ] || fail "not installed: $1"
}

check_man_page() {
    page=$1
    command -v groff >/dev/null 2>&1 || skip "groff is not installed (apt-get install groff)"
    warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed on $page: $warnings"
    [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
    if command -v man >/dev/null 2>&1; then
        warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed on $page: $warnings"
        [ -z "$warnings" ] || fail "man warns about $page: $warnings"
    fi
    # The sections a reader looks for.
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "KEY SCRIPTS" "EXIT STATUS" FILES ENVIRONMENT EXAMPLES; do
        grep -q "^\.SH \"*$section\"*\$" "$page" || fail "the manual page has no $section section"
    done
}

# Completion replies for the words given (the last is the one being completed), one a line.
complete_words() {
    (cd "$work/files" && bash -c '
        source "$0"
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _korvald
        ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"' "$prefix/share/bash-completion/completions/korvald" "$@")
}

expect_completion() {
    expected=$1
    shift
    got=$(complete_words "$@" | sort | tr '\n' ' ')
    [ "$got" = "$expected" ] || fail "completing '$*': got '$got', expected '$expected'"
}

case $part in
install)
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install: $(cat "$work/install.log")"
    expect_file "$prefix/bin/korvald"
    [ -x "$prefix/bin/korvald" ] || fail "the installed program is not executable"
    expect_file "$prefix/share/man/man1/korvald.1"
    expect_file "$prefix/share/bash-completion/completions/korvald"
    expect_file "$prefix/share/doc/korvald/LICENSE"
    expect_file "$prefix/share/doc/korvald/README.md"
    version=$("$prefix/bin/korvald" --version) || fail "the installed program does not run"
    case $version in "korvald "*) ;; *) fail "--version says '$version'" ;; esac

    if command -v bash >/dev/null 2>&1; then
        mkdir "$work/files"
        touch "$work/files/disk.img" "$work/files/tour.keys"
        expect_completion "--read-only " korvald --re
        expect_completion "--make-demo --map --mono " korvald --m
        expect_completion "tour.keys " korvald --map t
        expect_completion "tour.keys " korvald --keys t
        expect_completion "disk.img tour.keys " korvald -m ""
        expect_completion "tour.keys " korvald --keys = t     # --keys=t
        expect_completion "" korvald -- --m                    # after -- only files
        expect_completion "recover-deleted report " korvald re          # the subcommands, first
        expect_completion "--json " korvald ls --j
        expect_completion "--guess " korvald recover-deleted --g
        expect_completion "disk.img " korvald report d
    fi
    check_man_page "$prefix/share/man/man1/korvald.1"
    ;;
package)
    command -v cpack >/dev/null 2>&1 || skip "cpack is not installed (apt-get install cmake)"
    command -v dpkg-deb >/dev/null 2>&1 || skip "dpkg-deb is not installed (apt-get install dpkg)"
    (cd "$build" && cpack -G DEB -B "$work/package") >"$work/cpack.log" 2>&1 || fail "cpack -G DEB: $(cat "$work/cpack.log")"
    deb=$(ls "$work"/package/korvald_*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || fail "no korvald_*.deb made: $(cat "$work/cpack.log")"
    [ "$(dpkg-deb -f "$deb" Package)" = korvald ] || fail "the package is not named korvald"
    dpkg-deb -c "$deb" >"$work/contents"
    for f in ./usr/bin/korvald ./usr/share/man/man1/korvald.1 ./usr/share/bash-completion/completions/korvald \
             ./usr/share/doc/korvald/LICENSE; do
        grep -q " $f\$" "$work/contents" || fail "the package lacks $f: $(cat "$work/contents")"
    done
    ;;
*)
    fail "unknown part: $part"
    ;;
esac
echo "ok: $part"
