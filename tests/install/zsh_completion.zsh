# Completes command lines in a real interactive zsh (on a pseudo-terminal) with
# the installed completions. Usage: zsh -f zsh_completion.zsh FOLDER 'LINE|WORD WORD' ...
# Prints one line per case that does not offer every WORD; exits 1 if any.
zmodload zsh/zpty || exit 2
folder=$1
shift
zpty z 'zsh -f -i' || exit 2
zpty -w z "fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D; PS1='> '; zstyle ':completion:*' list-prompt ''; print ready"
# Reads what the shell writes until every one of the words has come, or 15 seconds pass.
read_until() {
  local seen='' chunk word missing deadline=$((SECONDS + 15))
  while ((SECONDS < deadline)); do
    zpty -r -t z chunk 2>/dev/null && seen+=$chunk || sleep 0.05
    missing=0
    for word in "$@"; do [[ $seen == *$word* ]] || missing=1; done
    ((missing)) || return 0
  done
  print -r -- "${seen//$'\e'\[[0-9;?]#[a-zA-Z]/}" | tr -d '\r' | tail -3 >&2
  return 1
}
read_until ready || { print "zsh did not start"; exit 1; }
failed=0
for case in "$@"; do
  line=${case%%|*}
  words=(${=case#*|})
  zpty -w -n z "$line"$'\t'
  if ! read_until $words; then
    print -r -- "completing '$line' does not offer: $words"
    failed=1
  fi
  # Clear the line and start afresh.
  zpty -w -n z $'\C-c'
  read_until '> ' >/dev/null 2>&1
done
zpty -d z
exit $failed
