#!/usr/bin/env bash
# check_man_page.sh PROGRAM PAGE: the manual page PAGE of PROGRAM renders
# without a warning, has a section for every command and subcommand the
# --help texts list, and names in each section exactly the options of that
# command's --help text (the page's OPTIONS section: the program's own), so
# neither can change without the other.
set -uo pipefail
program=$1
page=$2
name=$(basename "$program")
status=0
complain() {
  echo "$page: $*" >&2
  status=1
}

if ! command -v groff >/dev/null; then
  echo "groff is not installed (.ci/deps test installs it)" >&2
  exit 77
fi
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || complain "groff warns: $warnings"

# The options a text names (-x or --word), one a line.
options() {
  grep -oE "(^|[][ (|,'\`])--?[A-Za-z][A-Za-z0-9-]*" | sed -E "s/^[][ (|,'\`]//" | sort -u | sed '/^$/d'
}
# A list of words, one a line, without empty lines.
lines() { printf '%s\n' "$1" | sed '/^$/d'; }
# The commands a help text lists: the lines under "Commands:" or
# "Subcommands:" and, in the program's own help (top=1), usage lines of the
# form "  PROGRAM COMMAND ...".
commands() {
  awk -v name="$name" -v top="${1:-0}" '
    /(Commands|Subcommands):$/ { listing = 1; next }
    /^$/ { listing = 0 }
    listing && /^  [a-z]/ { print $1 }
    top && $1 == name && $2 ~ /^[a-z]/ && /^  / { print $2 }' | sort -u
}
help_of() {
  # shellcheck disable=SC2086
  "$program" $1 --help 2>&1 || complain "'$name $1 --help' failed"
}
# The page as text: escapes and fonts removed, comments left out.
text=$(grep -v '^\.\\"' "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\&//g')
# One section of the page: from its .SH/.SS heading to the next heading.
section() {
  awk -v want="$1" '
    /^\.S[HS] / { h = $0; sub(/^\.S[HS] +/, "", h); gsub(/"/, "", h); inside = (h == want); found = found || inside; next }
    inside { print }
    END { exit found ? 0 : 1 }' <<<"$text"
}

top_help=$(help_of "")
paths=("")
while read -r c; do
  [ -n "$c" ] || continue
  paths+=("$c")
  while read -r s; do
    [ -n "$s" ] && paths+=("$c $s")
  done < <(help_of "$c" | commands)
done < <(commands 1 <<<"$top_help")

for path in "${paths[@]}"; do
  heading=${path:-OPTIONS}
  if ! body=$(section "$heading"); then
    complain "no section for '$name${path:+ $path}' (.SS \"$heading\")"
    continue
  fi
  wanted=$(help_of "$path" | options)
  parent=""
  [[ "$path" == *" "* ]] && parent=${path%% *}
  known=$( { help_of "$path"; help_of "$parent"; printf '%s\n' "$top_help"; } | options)
  named=$(options <<<"$body")
  # The program's own help also shows its commands' usage: those options
  # belong to the commands' sections, anywhere on the page will do.
  [ -n "$path" ] || wanted=$(comm -23 <(lines "$wanted") <(options <<<"$text"))
  missing=$(comm -23 <(lines "$wanted") <(lines "$named") | tr '\n' ' ')
  extra=$(comm -23 <(lines "$named") <(lines "$known") | tr '\n' ' ')
  [ -z "$missing" ] || complain "section \"$heading\" lacks $missing(from '$name${path:+ $path} --help')"
  [ -z "$extra" ] || complain "section \"$heading\" names $extra(not in '$name${path:+ $path} --help')"
done
[ "$status" -eq 0 ] && echo "$page: ${#paths[@]} sections match the --help texts"
exit "$status"
