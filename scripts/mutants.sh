#!/usr/bin/env bash
# The standing list of mutants (tests/mutants/*.mutant): each entry is one
# small edit that breaks a behaviour, and the tests that must then fail.
# For each entry, in a scratch worktree of HEAD (build-mutants/src, built in
# its build/ folder, reused from run to run), the edit is made, the named
# tests are built and run, and one line says how it went:
#   caught    a named test failed
#   broken    the edit does not compile (counts as caught)
#   survived  every named test passed: the tests miss the behaviour
#   stale     the find text is not in the sources exactly once, or the names
#             match no test: re-derive the entry for the code as it is now
#   invalid   the entry cannot be read (tests/mutants/README.md: the format)
# Exits non-zero if any entry survived, is stale or invalid.
#
# Usage: scripts/mutants.sh [NAME...]   run these entries (default: all)
#        scripts/mutants.sh --check [NAME...]
#                                       only check that each entry's find text
#                                       is in the checkout's sources exactly
#                                       once (no build)
#        scripts/mutants.sh --list      the entries and what each breaks
# The edit is made to HEAD: commit first. A run builds only the test programs
# it needs; their output is kept in build-mutants/logs/NAME.log.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
list_dir=tests/mutants

mode=run
case ${1:-} in
--list) mode=list && shift ;;
--check) mode=check && shift ;;
-h | --help)
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
  ;;
-*)
  echo "mutants.sh: unknown option $1 (--list, --check, --help)" >&2
  exit 2
  ;;
esac

# The entry format (tests/mutants/README.md) is read, and the edit made, by
# this Perl (perl-base is part of every Debian system).
read -r -d '' tool <<'PERL' || true
use strict;
use warnings;

# An entry: "key: value" lines, or "key: <<WORD" and the lines up to WORD;
# lines starting with # are comments.
sub parse {
  my ($file) = @_;
  open my $fh, '<:raw', $file or die "$file: $!\n";
  my (%e, $n);
  while (my $line = <$fh>) {
    $n++;
    $line =~ s/\r?\n\z//;
    next if $line =~ /^\s*(#|$)/;
    $line =~ /^(\w+):\s*(.*?)\s*$/ or die "line $n: not 'key: value'\n";
    my ($key, $value) = ($1, $2);
    $key =~ /^(behaviour|tests|find|replace)$/ or die "line $n: unknown key '$key'\n";
    die "line $n: '$key' a second time\n" if exists $e{$key};
    if ($value =~ /^<<(\w+)$/) {
      my ($end, @lines, $closed) = ($1);
      while (my $l = <$fh>) {
        $n++;
        $l =~ s/\r?\n\z//;
        if ($l eq $end) { $closed = 1; last }
        push @lines, $l;
      }
      die "'$key': no line '$end' ends it\n" unless $closed;
      $value = join "\n", @lines;
    } elsif ($key eq 'tests') {
      $value =~ s/\s*#.*//;
    }
    $e{$key} = $value;
  }
  for my $key (qw(behaviour tests find replace)) {
    die "no '$key'\n" unless defined $e{$key};
  }
  die "the find text is empty\n" if $e{find} eq '';
  die "no test named\n" if $e{tests} !~ /\S/;
  die "the replacement is the find text itself\n" if $e{find} eq $e{replace};
  return \%e;
}

sub slurp {
  my ($path) = @_;
  open my $fh, '<:raw', $path or die "$path: $!\n";
  local $/;
  return scalar <$fh>;
}

sub count {
  my ($text, $find) = @_;
  my ($n, $at) = (0, 0);
  while (($at = index($text, $find, $at)) >= 0) {
    $n++;
    $at += length $find;
  }
  return $n;
}

my ($command, $entry, $root, $path) = @ARGV;
my $e = eval { parse($entry) };
if (!$e) {
  print "invalid\t$@";
  exit 0;
}
if ($command eq 'field') {
  print $e->{$root};
} elsif ($command eq 'locate') {
  # The tracked sources on standard input, a path a line: prints the number
  # of places, then each file with its count.
  my (@hits, $total);
  while (my $file = <STDIN>) {
    chomp $file;
    my $n = count(slurp("$root/$file"), $e->{find});
    next unless $n;
    push @hits, "$file ($n)";
    $total += $n;
  }
  splice @hits, 5, @hits - 5, "and " . (@hits - 5) . " more files" if @hits > 6;
  print join("\t", $total // 0, @hits), "\n";
} elsif ($command eq 'apply') {
  my $text = slurp("$root/$path");
  my $at = index($text, $e->{find});
  die "$path: the find text is gone\n" if $at < 0;
  substr($text, $at, length $e->{find}) = $e->{replace};
  open my $fh, '>:raw', "$root/$path" or die "$root/$path: $!\n";
  print $fh $text;
  close $fh or die "$root/$path: $!\n";
}
PERL
mutant() { perl -e "$tool" -- "$@"; }

entries=()
if [ $# -eq 0 ]; then
  for f in "$list_dir"/*.mutant; do
    [ -e "$f" ] && entries+=("$f")
  done
else
  for name in "$@"; do
    name=$(basename "$name" .mutant)
    [ -f "$list_dir/$name.mutant" ] || { echo "mutants.sh: no entry $list_dir/$name.mutant" >&2; exit 2; }
    entries+=("$list_dir/$name.mutant")
  done
fi
[ ${#entries[@]} -gt 0 ] || { echo "mutants.sh: no entries in $list_dir" >&2; exit 2; }

status=0
report() { # VERDICT NAME DETAIL
  printf '%-9s %-34s %s\n' "$1" "$2" "$3"
  case $1 in caught | broken | applies) ;; *) status=1 ;; esac
}

# locate ENTRY ROOT: sets `places` (how often the find text is in ROOT's
# tracked *.cpp and *.h) and `hits` (the files, with counts).
locate() {
  local out
  out=$(git -C "$2" ls-files -- '*.cpp' '*.h' | mutant locate "$1" "$2")
  places=${out%%$'\t'*}
  hits=${out#*$'\t'}
  [ "$hits" != "$out" ] || hits=
}

if [ $mode = list ]; then
  for f in "${entries[@]}"; do
    name=$(basename "$f" .mutant)
    echo "$name: $(mutant field "$f" behaviour)"
    echo "    tests: $(mutant field "$f" tests)"
  done
  exit 0
fi

if [ $mode = check ]; then
  for f in "${entries[@]}"; do
    name=$(basename "$f" .mutant)
    locate "$f" "$top"
    if [ "$places" = invalid ]; then
      report invalid "$name" "$hits"
    elif [ "$places" = 1 ]; then
      report applies "$name" "${hits% (1)}"
    else
      report stale "$name" "find text found $places times${hits:+: ${hits//$'\t'/, }}"
    fi
  done
  exit $status
fi

# The scratch worktree, made once and then reset to HEAD for each entry; its
# build tree sits where the checkout's own does (build/), so ccache's
# relative paths find the objects the checkout's builds left.
scratch=$top/build-mutants/src
logs=$top/build-mutants/logs
head=$(git rev-parse HEAD)
mkdir -p "$logs"
if [ "$(git -C "$scratch" rev-parse --show-toplevel 2>/dev/null)" != "$scratch" ]; then
  # -f: a scratch folder deleted by hand is still registered.
  git worktree add -f -q --detach "$scratch" "$head"
fi
reset_scratch() {
  git -C "$scratch" reset -q --hard "$head"
  git -C "$scratch" clean -q -fd
}
reset_scratch
(cd "$scratch" && source scripts/trees.sh && configure_tree build)
# What the build tree can build by name.
known_targets=$(cd "$scratch" && cmake --build build --target help | sed -n 's/^\([^ :]*\): .*/\1/p')

# The tests: field, a name or regex per word, as one ctest regex. A plain
# name is that test exactly, or every part of a program run in parts
# (tst_publish_ha is tst_publish_ha/0 ... and tst_publish_ha/parts).
tests_regex() {
  local word regex=
  for word in $1; do
    if [[ $word =~ ^[A-Za-z0-9_/.-]+$ ]]; then
      word="^${word//./\\.}(/.*)?\$"
    fi
    regex+="${regex:+|}($word)"
  done
  echo "$regex"
}

for f in "${entries[@]}"; do
  name=$(basename "$f" .mutant)
  log=$logs/$name.log
  reset_scratch
  locate "$f" "$scratch"
  if [ "$places" = invalid ]; then
    report invalid "$name" "$hits"
    continue
  elif [ "$places" != 1 ]; then
    report stale "$name" "find text found $places times${hits:+: ${hits//$'\t'/, }}"
    continue
  fi
  file=${hits% (1)}
  regex=$(tests_regex "$(mutant field "$f" tests)")
  mapfile -t tests < <(cd "$scratch/build" && ctest -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')
  if [ ${#tests[@]} -eq 0 ]; then
    report stale "$name" "the tests named match no ctest entry"
    continue
  fi
  # A test's program is the target of its name (less any /N part); a test
  # that is no program of its own (a script) gets everything built.
  targets=()
  for t in "${tests[@]}"; do
    t=${t%%/*}
    if grep -qxF "$t" <<<"$known_targets"; then
      [[ " ${targets[*]} " == *" $t "* ]] || targets+=("$t")
    else
      targets=(all)
      break
    fi
  done
  mutant apply "$f" "$scratch" "$file"
  {
    echo "== $name: $(mutant field "$f" behaviour)"
    echo "== edit in $file"
    git -C "$scratch" diff
    echo "== building ${targets[*]}"
  } >"$log"
  if ! (cd "$scratch" && source scripts/trees.sh && build_tree build "${targets[@]}") >>"$log" 2>&1; then
    report broken "$name" "does not compile ($file); see $log"
    continue
  fi
  echo "== ctest -R '$regex'" >>"$log"
  # A mutant that crashes a test needs no stack dump: Qt Test's (gdb on a
  # deep recursion) can take longer than the tests.
  if (cd "$scratch" && source scripts/trees.sh &&
    QTEST_DISABLE_STACK_DUMP=1 test_tree build -R "$regex") >>"$log" 2>&1; then
    report survived "$name" "${tests[*]} passed with the edit in $file; see $log"
  else
    failed=$(sed -n '/tests FAILED:/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$log" | paste -sd ' ')
    report caught "$name" "${failed:-a test} failed ($file)"
  fi
done
reset_scratch
exit $status
