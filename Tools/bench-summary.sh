#!/usr/bin/env bash
# Sums up a full benchmark run of a build tree (Tools/run-programs.sh --benchmarks) in one table a
# person can open, build-dir/benchmark-summary.md: for each program the figures that
# Bench/Support/headline-figures.tsv names, what each measures, its goal or the reference it is
# set against, whether the goal is met, and the machine's load around each program. It reads
# what the run left in build-dir/program-logs/ (each program's NAME.json and runs.tsv).
# Usage: Tools/bench-summary.sh build-dir
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 build-dir" >&2; exit 2; }
build=$1
here=$(dirname "$0")
logs="$build/program-logs"
figures="$here/../Bench/Support/headline-figures.tsv"
out="$build/benchmark-summary.md"
[ -f "$logs/runs.tsv" ] || { echo "$logs/runs.tsv is missing: run Tools/run-programs.sh --benchmarks $build first" >&2; exit 2; }

model=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1)
online=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "?")
# As many as the run had (written by Tools/run-programs.sh), else as many as this one has.
processors=$(cat "$logs/processors" 2>/dev/null || nproc)

shopt -s nullglob
jsons=("$logs"/*.json)
{
  echo "# Benchmarks of $build"
  echo
  echo "Run of $(date -r "$logs/runs.tsv" '+%Y-%m-%d %H:%M %Z'), ${model:-an unknown processor}: $processors of the machine's $online processors for the run (nproc)."
  awk -F'\t' -v online="$online" '
    { split($4, b, " "); split($5, a, " "); if (NR == 1) first = b[1]; last = a[1]
      if (b[1] + 0 > most) most = b[1] + 0; if (a[1] + 0 > most) most = a[1] + 0; secs += $3 }
    END {
      printf "The machine'\''s load average (1 min) was %s before the first program and %s after the last, %s at most between programs; the programs took %d min %d s.", first, last, most, secs / 60, secs % 60
      if (online + 0 > 0 && most >= online / 2)
        printf " **The machine was busy** (a load of half its processors or more): figures read slower than on a quiet one, a goal missed here may be met there, and only figures taken pinned to a quiet core (taskset) judge a goal."
      print ""
    }' "$logs/runs.tsv"
  echo
  echo "Each figure is per iteration as the program reports it. **CPU** is the CPU time of the benchmark's thread, what the code itself costs, which other work on the machine moves little: read it for work on one thread. **Wall** is the time that passed, read where the work runs on several threads, waits for the X server or is timed by the program; under load it grows with the load. The counters are the program's own figures (times real time: seconds of audio per second of one core). A goal with a range (the side-by-side figures: the middle half of the passes) is met or missed only when the whole range lies on one side of it; otherwise the spread is too wide to conclude. Every program's whole output is in \`$logs/NAME.log\`."
  echo
  echo "| program | figure | what it measures | reads | goal or reference | verdict | load before, after |"
  echo "|---|---|---|---|---|---|---|"
  awk -F'\t' '
    function fmt(v,   a) {
      a = v < 0 ? -v : v
      if (a >= 100) return sprintf("%.0f", v)
      if (a >= 10) return sprintf("%.1f", v)
      if (a >= 1) return sprintf("%.2f", v)
      return sprintf("%.3g", v)
    }
    function seconds(unit) {
      return unit == "ns" ? 1e-9 : unit == "us" ? 1e-6 : unit == "ms" ? 1e-3 : unit == "s" ? 1 : 0
    }
    # The value of run `name` of `prog` read as `reading` ("cpu:ms", "x_realtime:x real time",
    # "per_node*1e9:ns", suffix "_lo"/"_hi" for a counter range); "" when the run lacks it.
    function value(prog, name, reading, suffix,   src, unit, factor, k, v, star) {
      k = index(reading, ":"); src = substr(reading, 1, k - 1); unit = substr(reading, k + 1)
      factor = 1
      star = index(src, "*")
      if (star) { factor = substr(src, star + 1) + 0; src = substr(src, 1, star - 1) }
      k = prog SUBSEP name
      if (!(k in has)) return ""
      if (src == "cpu" || src == "wall") {
        if (suffix != "") return ""
        v = field[k, src == "cpu" ? "cpu_time" : "real_time"]
        if (v == "" || seconds(unit) == 0 || seconds(field[k, "time_unit"]) == 0) return ""
        return v * seconds(field[k, "time_unit"]) / seconds(unit)
      }
      v = field[k, src suffix]
      return v == "" ? "" : v * factor
    }
    function unitOf(reading) { return substr(reading, index(reading, ":") + 1) }
    function columnOf(reading) {
      if (reading ~ /^cpu:/) return " (CPU)"
      if (reading ~ /^wall:/) return " (wall)"
      return ""
    }
    function row(prog, what, figure, reads, goal, verdict) {
      printf "| %s | %s | %s | %s | %s | %s | %s |\n", shown[prog] ? "" : prog, figure, what, reads, goal, verdict, shown[prog] ? "" : load[prog]
      shown[prog] = 1
    }

    FILENAME ~ /runs\.tsv$/ {
      order[++programs] = $1; status[$1] = $2
      split($4, b, " "); split($5, a, " "); load[$1] = b[1] ", " a[1]
      next
    }
    FILENAME ~ /\.json$/ {
      if (FNR == 1) { prog = FILENAME; sub(/.*\//, "", prog); sub(/\.json$/, "", prog); inside = 0; n = 0; jsonOf[prog] = 1 }
      if ($0 ~ /"benchmarks": \[/) { inside = 1; next }
      if (!inside) next
      if ($0 ~ /^[ \t]*\{[ \t]*$/) { n = 0; next }
      if ($0 ~ /^[ \t]*\},?[ \t]*$/) {
        # An aggregate other than the median (repeated runs) is left out; the median, where
        # there is one, stands for the runs.
        name = cur["run_name"] != "" ? cur["run_name"] : cur["name"]
        if (cur["run_type"] == "aggregate" && cur["aggregate_name"] != "median") { split("", cur); next }
        k = prog SUBSEP name
        if (!(k in median) || cur["run_type"] == "aggregate") {
          has[k] = 1
          if (cur["run_type"] == "aggregate") median[k] = 1
          for (f = 1; f <= n; ++f) field[k, keys[f]] = cur[keys[f]]
        }
        split("", cur); n = 0
        next
      }
      if (match($0, /^[ \t]*"[^"]*": /)) {
        key = substr($0, RSTART, RLENGTH); sub(/^[ \t]*"/, "", key); sub(/": $/, "", key)
        v = substr($0, RSTART + RLENGTH); sub(/,[ \t]*$/, "", v); gsub(/^"|"$/, "", v); gsub(/\\"/, "\"", v)
        cur[key] = v; keys[++n] = key
      }
      next
    }
    # The figures named for each program, in the order the programs ran.
    /^#/ || NF < 6 { next }
    { named[$1] = named[$1] + 1; line[$1, named[$1]] = $0 }

    END {
      for (p = 1; p <= programs; ++p) {
        prog = order[p]
        if (status[prog] != 0) {
          why = status[prog] !~ /^[0-9]+$/ ? status[prog] : status[prog] == 124 || status[prog] == 137 ? "no end within its time (stopped)" : "exit status " status[prog]
          row(prog, "", "", "**FAILED** (" why ")", "", "")
        }
        if (!(prog in jsonOf)) { if (status[prog] == 0) row(prog, "", "", "no figures written", "", ""); continue }
        if (!named[prog]) { row(prog, "", "", "no headline figure named in Bench/Support/headline-figures.tsv: see its log", "", ""); continue }
        for (i = 1; i <= named[prog]; ++i) {
          split(line[prog, i], c, "\t")
          # The first of the alternatives the run has.
          m = split(c[2], alt, "|"); name = ""
          for (j = 1; j <= m; ++j) if ((prog SUBSEP alt[j]) in has) { name = alt[j]; break }
          if (name == "") { row(prog, c[6], c[2], "not in the output", c[4] == "-" ? "" : c[4], ""); continue }
          if (field[prog, name, "error_occurred"] == "true") {
            row(prog, c[6], name, "**error**: " field[prog, name, "error_message"], "", ""); continue
          }
          reading = c[3]; unit = unitOf(reading)
          v = value(prog, name, reading, "")
          if (v == "") { row(prog, c[6], name, "no " reading " in its figures", "", ""); continue }
          lo = value(prog, name, reading, "_lo"); hi = value(prog, name, reading, "_hi")
          reads = fmt(v) " " unit columnOf(reading)
          if (lo != "" && hi != "") reads = reads ", range " fmt(lo) "-" fmt(hi)
          goal = ""; verdict = ""; ratio = ""
          if (c[5] != "-") {
            r = value(prog, c[5], reading, "")
            if (r != "" && r > 0) {
              ratio = v / r
              goal = "against " c[5] ": " fmt(r) " " unit ", ratio " fmt(ratio)
            } else {
              goal = "against " c[5] ": not in the output"
            }
          }
          g = c[4]
          if (g != "-") {
            onRatio = g ~ /^ratio/; sub(/^ratio/, "", g)
            op = substr(g, 1, 2); limit = substr(g, 3) + 0
            goal = (goal == "" ? "" : goal "; ") "goal " (onRatio ? "ratio " : "") (op == ">=" ? "at least " : "at most ") substr(g, 3) (onRatio ? "" : " " unit)
            x = onRatio ? ratio : v
            if (x == "") verdict = "no figure to judge"
            else {
              low = onRatio || lo == "" ? x : lo; high = onRatio || hi == "" ? x : hi
              if (op == ">=") verdict = low >= limit ? "met" : high < limit ? "**missed**" : "spread too wide to conclude"
              else verdict = high <= limit ? "met" : low > limit ? "**missed**" : "spread too wide to conclude"
            }
          }
          if (goal == "") goal = "none set: the figure is reported"
          row(prog, c[6], name, reads, goal, verdict)
        }
      }
    }' "$logs/runs.tsv" ${jsons[@]+"${jsons[@]}"} "$figures"
} >"$out.part"
mv "$out.part" "$out"
