# Rscript tests/docs/check.R [ROOT]: checks the documentation of the tree at
# ROOT (by default the working directory), whose Morlaven.so must be built:
#   links    every relative link in README.md, NEWS.md and docs/*.md leads
#            to a file, and to a heading of it where it names one
#   minimal  the README's minimal call, run against ROOT/Morlaven.so,
#            prints what the README shows
#   version  NEWS.md's first release, the README's, DESCRIPTION's and
#            samplers/DESCRIPTION's are the one sampling.h names, and its
#            number is that release's
#   licence  LICENSE.md names the holder, and each file of src/, examples/,
#            inst/include/ and the samplers' package's R/ and src/ carries
#            the licence line once
#   generated  docs/performance.md, docs/costs.md and docs/step.md are what
#            `make bench-report` makes of the saved results and templates
#   constants a header constant's value where a page states it beside its
#            name is the header's, and stands nowhere else
#   commands every `make TARGET` and `tests/run SUITE` the pages show in
#            code is a target of the Makefile and a suite of tests/suites
#   snippets code a page marks as a fixture's ("<!-- from PATH -->") is
#            that file's, line by line
# Each part is a check of the suite's report (tests/check.R), "docs, PART";
# the exit status is 1 if any failed.
source("tests/check.R")
args <- commandArgs(trailingOnly = TRUE)
root <- normalizePath(if (length(args)) args[1] else ".")
failed <- 0L
report <- function(part, problems) {
  for (p in problems) cat("  ", p, "\n", sep = "")
  ok <- length(problems) == 0
  if (!check(paste0("docs, ", part), ok)) failed <<- failed + 1L
}
read <- function(path) readLines(file.path(root, path), warn = FALSE, encoding = "UTF-8")

# Markdown outside fenced code blocks, and that with inline code spans
# taken out
unfenced <- function(lines) {
  fence <- cumsum(grepl("^\\s*```", lines)) %% 2 == 1 | grepl("^\\s*```", lines)
  lines[!fence]
}
prose <- function(lines) gsub("`[^`]*`", "", unfenced(lines))
# a heading's anchor as GitHub makes it, code spans' text included
slug <- function(heading) {
  h <- tolower(gsub("`", "", sub("^#+\\s*", "", heading)))
  gsub(" ", "-", gsub("[^[:alnum:]_ -]", "", h, perl = TRUE))
}
anchors <- function(path) slug(grep("^#+\\s", unfenced(read(path)), value = TRUE))

pages <- c("README.md", "NEWS.md", file.path("docs", list.files(file.path(root, "docs"), "\\.md$")))
broken <- character()
checked <- 0L
for (page in pages) {
  text <- paste(prose(read(page)), collapse = "\n")
  targets <- regmatches(text, gregexpr("\\]\\(([^)[:space:]]+)", text))[[1]]
  for (target in sub("^\\]\\(", "", targets)) {
    if (grepl("^[A-Za-z][A-Za-z0-9+.-]*:", target)) next  # http:, mailto: ...
    checked <- checked + 1L
    file <- sub("#.*", "", target)
    anchor <- if (grepl("#", target)) sub("^[^#]*#", "", target) else ""
    path <- if (nzchar(file)) file.path(dirname(page), file) else page
    if (!file.exists(file.path(root, path)))
      broken <- c(broken, sprintf("%s: %s leads to no file", page, target))
    else if (nzchar(anchor) && !(anchor %in% anchors(path)))
      broken <- c(broken, sprintf("%s: %s names no heading of %s", page, target, path))
  }
}
cat(sprintf("  %d relative links in %d pages\n", checked, length(pages)))
report("links", if (checked == 0) "no relative link found" else broken)

readme <- read("README.md")
start <- grep("^## A minimal call", readme)
block <- character()
if (length(start) == 1) {
  rest <- readme[-seq_len(start)]
  open <- which(rest == "```r")[1]
  close <- open + which(rest[-seq_len(open)] == "```")[1]
  block <- rest[(open + 1):(close - 1)]
}
shown <- sub("^# ?", "", grep("^#", block, value = TRUE))
code <- grep("^#", block, value = TRUE, invert = TRUE)
owd <- setwd(root)
printed <- tryCatch(capture.output(source(exprs = parse(text = code), local = new.env(),
                                          print.eval = TRUE, echo = FALSE)),
                    error = function(e) paste("error:", conditionMessage(e)))
setwd(owd)
report("minimal", if (!length(block)) "README.md has no minimal call" else
  if (!identical(printed, shown))
    c("the README shows:", paste0("  ", shown), "the call printed:", paste0("  ", printed)))

header <- read("src/sampling.h")
version <- sub('.*"(.*)".*', "\\1", grep("^#define MORLAVEN_VERSION ", header, value = TRUE))
first <- sub("^## Morlaven ", "", grep("^## Morlaven ", read("NEWS.md"), value = TRUE)[1])
number <- sub(".*NUMBER\\s+", "", grep("^#define MORLAVEN_VERSION_NUMBER ", header, value = TRUE))
parts <- suppressWarnings(as.integer(strsplit(version, ".", fixed = TRUE)[[1]]))
readme_text <- paste(read("README.md"), collapse = " ")
readme <- regmatches(readme_text, regexpr("(Release|Version) [0-9]+\\.[0-9]+\\.[0-9]+(\\.9000)?", readme_text))
readme <- sub("^(Release|Version) ", "", readme)
described <- unname(read.dcf(file.path(root, "DESCRIPTION"), fields = "Version")[1, 1])
samplers <- unname(read.dcf(file.path(root, "samplers", "DESCRIPTION"), fields = "Version")[1, 1])
# between releases, X.Y.Z.9000, with X.Y.Z's number
if (length(parts) == 4 && identical(parts[4], 9000L)) parts <- parts[1:3]
report("version", c(
  if (!identical(readme, version))
    sprintf("sampling.h names %s, the README's version is %s",
            paste(version, collapse = " "), if (length(readme)) readme else "missing"),
  if (length(version) != 1 || !identical(first, version))
    sprintf("sampling.h names %s, NEWS.md's first release is %s",
            paste(version, collapse = " "), first),
  if (!identical(described, version))
    sprintf("sampling.h names %s, DESCRIPTION's Version is %s", paste(version, collapse = " "), described),
  if (!identical(samplers, version))
    sprintf("sampling.h names %s, samplers/DESCRIPTION's Version is %s", paste(version, collapse = " "), samplers),
  if (length(parts) != 3 || !identical(number, as.character(sum(parts * c(10000, 100, 1)))))
    sprintf("MORLAVEN_VERSION_NUMBER %s is not the number of \"%s\"",
            paste(number, collapse = " "), paste(version, collapse = " "))))

unlicensed <- character()
if (!any(grepl("Copyright (c) 2026 the Morlaven authors", read("LICENSE.md"), fixed = TRUE)))
  unlicensed <- "LICENSE.md does not name the Morlaven authors"
for (f in c(file.path("src", list.files(file.path(root, "src"), "\\.(cpp|h)$")),
            file.path("examples", list.files(file.path(root, "examples"), "\\.(c|R)$")),
            file.path("samplers", "R", list.files(file.path(root, "samplers", "R"), "\\.R$")),
            file.path("samplers", "src", list.files(file.path(root, "samplers", "src"), "\\.c$")),
            file.path("inst", "include", list.files(file.path(root, "inst", "include"), "\\.h$")))) {
  n <- sum(grepl("SPDX-License-Identifier: MIT", read(f), fixed = TRUE))
  if (n != 1) unlicensed <- c(unlicensed, sprintf("%s has %d licence lines", f, n))
}
report("licence", unlicensed)

fresh <- tempfile("report")
# the report reads bench/ from the directory it runs in
owd <- setwd(root)
made <- suppressWarnings(system2("Rscript", c("bench/report.R", fresh), stdout = TRUE, stderr = TRUE))
setwd(owd)
stale <- if (!is.null(attr(made, "status"))) c("bench/report.R failed:", made) else
  unlist(lapply(c("performance.md", "costs.md", "step.md"), function(page) {
    was <- read(file.path("docs", page)); now <- readLines(file.path(fresh, page), encoding = "UTF-8")
    if (!identical(was, now)) {
      at <- which(was[seq_len(min(length(was), length(now)))] != now[seq_len(min(length(was), length(now)))])[1]
      if (is.na(at)) at <- min(length(was), length(now)) + 1
      sprintf("docs/%s differs from what make bench-report makes of bench/results, from line %d: %s",
              page, at, if (at <= length(was)) was[at] else "(end of page)")
    }
  }))
unlink(fresh, recursive = TRUE)
report("generated", stale)

# A header constant's value where a page states it, "`NAME` (VALUE" or
# "`NAME`, VALUE" (a count, 2^N, or N MiB), must be the header's, and a
# value so stated must stand nowhere else in the pages but beside its name.
# NEWS.md keeps each release's own figures.
headers <- unlist(lapply(list.files(file.path(root, "src"), "[.]h$", full.names = TRUE), readLines))
defined <- regmatches(headers, regexec("^#define (MORLAVEN_[A-Z0-9_]+) \\(?([0-9]+[.]?[0-9]*|1 << [0-9]+)\\)?$", headers))
defined <- defined[lengths(defined) == 3]
constants <- setNames(vapply(defined, function(d) if (grepl("<<", d[3])) 2^as.numeric(sub("1 << ", "", d[3])) else
  as.numeric(d[3]), 0), vapply(defined, `[`, "", 2))
stated_as <- function(text) if (grepl(" MiB$", text)) as.numeric(sub(" MiB$", "", text)) * 2^20 else
  if (startsWith(text, "2^")) 2^as.numeric(substring(text, 3)) else as.numeric(gsub(",", "", text))
beside <- "`(MORLAVEN_[A-Z0-9_]+)`(?: \\(|, )(2\\^[0-9]+|[0-9][0-9,]*(?: MiB)?)"
wrong <- character()
stated <- character()
constant_pages <- setdiff(pages, "NEWS.md")
for (page in constant_pages) {
  lines <- unfenced(read(page))
  for (hit in unlist(regmatches(lines, gregexpr(beside, lines, perl = TRUE)))) {
    parts <- regmatches(hit, regexec(beside, hit, perl = TRUE))[[1]]
    if (!parts[2] %in% names(constants))
      wrong <- c(wrong, sprintf("%s: %s is no constant of the headers", page, parts[2]))
    else if (stated_as(parts[3]) != constants[[parts[2]]])
      wrong <- c(wrong, sprintf("%s: %s is %s, not %s", page, parts[2], format(constants[[parts[2]]]), parts[3]))
    stated <- union(stated, parts[3])
  }
}
for (page in constant_pages) {
  lines <- gsub(beside, "", unfenced(read(page)), perl = TRUE)
  for (value in stated)
    if (any(grepl(sprintf("(^|[^0-9,.^])%s($|[^0-9,])", gsub("^", "\\^", value, fixed = TRUE)), lines)))
      wrong <- c(wrong, sprintf("%s: %s stands without the name of its constant", page, value))
}
report("constants", wrong)

# code spans and fenced lines, where the pages give commands
code_of <- function(lines) {
  fence <- cumsum(grepl("^\\s*```", lines)) %% 2 == 1 & !grepl("^\\s*```", lines)
  spans <- unlist(regmatches(unfenced(lines), gregexpr("`[^`]+`", unfenced(lines))))
  c(lines[fence], gsub("`", "", spans))
}
makefile <- read("Makefile")
targets <- unlist(strsplit(sub(":.*", "", grep("^[A-Za-z0-9_./ -]+:([^=]|$)", makefile, value = TRUE)), " +"))
suites <- list.files(file.path(root, "tests", "suites"))
missing <- character()
for (page in pages) {
  code <- code_of(read(page))
  made <- unlist(regmatches(code, gregexpr("(^|[;&|(] *)make( -[a-zA-Z]+)* [A-Za-z][A-Za-z0-9_-]*", code)))
  # a name in capitals (make check-NAME) stands for one
  for (target in grep("[A-Z]", unique(sub(".* ", "", made)), value = TRUE, invert = TRUE))
    if (!target %in% targets) missing <- c(missing, sprintf("%s: make %s is no target of the Makefile", page, target))
  run <- unlist(regmatches(code, gregexpr("tests/run( -j [0-9N]+)?( [a-z][a-z0-9-]*)+", code)))
  for (suite in unique(unlist(lapply(strsplit(sub("^tests/run( -j [0-9N]+)?", "", run), " "), function(x) x[nzchar(x)]))))
    if (!suite %in% suites) missing <- c(missing, sprintf("%s: tests/run %s names no suite of tests/suites", page, suite))
}
report("commands", missing)


# Code a page shows from a fixture of the package suite, marked
# "<!-- from PATH -->" on the line before its block: each line of the
# block, blank lines and comments that say "..." aside, is a line of PATH,
# in order, as the words and marks stand (a fragment of a function's body
# stands at the page's margin), so that what a host copies from the page is what the suite
# compiles and runs
snippet_problems <- function(page) {
  lines <- read(page)
  marks <- grep("^<!-- from [^ ]+ -->$", lines)
  unlist(lapply(marks, function(at) {
    path <- sub("^<!-- from ([^ ]+) -->$", "\\1", lines[at])
    ends <- which(grepl("^```\\s*$", lines) & seq_along(lines) > at + 1)
    if (!grepl("^```", lines[at + 1]) || !length(ends))
      return(sprintf("%s:%d: the mark stands before no code block", page, at))
    if (!file.exists(file.path(root, path)))
      return(sprintf("%s:%d: %s is not there", page, at, path))
    shown <- trimws(lines[(at + 2):(ends[1] - 1)])
    shown <- shown[nzchar(shown) & !grepl("^(//|/\\*|#) \\.\\.\\.", shown)]
    held <- trimws(read(path))
    from <- 0L
    for (line in shown) {
      hit <- which(held == line & seq_along(held) > from)[1]
      if (is.na(hit))
        return(sprintf("%s:%d: %s holds no line \"%s\" after the lines shown before it", page, at, path,
                       line))
      from <- hit
    }
    NULL
  }))
}
report("snippets", unlist(lapply(pages, snippet_problems)))

quit(status = failed > 0)
