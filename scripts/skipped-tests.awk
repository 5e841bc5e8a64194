# The tests that skipped themselves in a CTest log (Testing/Temporary/LastTest.log) and the
# reason each gave, one "   skipped NAME: REASON" line each (scripts/test prints them).
#
# GoogleTest: a case's own "[  SKIPPED ] Suite.Case (N ms)" line closes the reason that
# followed its "Skipped" mark. The run's summary repeats "[  SKIPPED ]" for the count and for
# every skipped case, and those lines name no case that is running: they are not skips.
/^\[ RUN      \] / { name = $4; reason = ""; inskip = 0; next }
/^\[       OK \] / || /^\[  FAILED  \] / { name = ""; inskip = 0; next }
/: Skipped$/ { if (name != "") inskip = 1; next }
/^\[  SKIPPED \] / {
  if (name != "" && $4 == name) printf "   skipped %s: %s\n", name, reason
  inskip = 0; name = ""; next
}
inskip && NF { reason = reason (reason == "" ? "" : " ") $0 }
# unittest (the Python module's tests): "name (module.Class.name) ... skipped 'reason'"
/ \.\.\. skipped / {
  split($0, p, / \.\.\. skipped /); n = p[1]; sub(/^[^(]*\(/, "", n); sub(/\).*$/, "", n)
  printf "   skipped %s: %s\n", n, p[2]
}
