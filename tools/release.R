# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
#
# What tools/release does, as functions a test can call:
#
#   release_make(repo, version, say)
#     makes release VERSION ("X.Y.Z") of the checkout at repo: one commit
#     that sets the version in sampling.h, each package's DESCRIPTION and the README,
#     closes NEWS.md's development heading and records the release's
#     checksums in tools/vendor.md5 and its interface in
#     tools/interfaces/VERSION, tagged vVERSION, refusing a patch or minor
#     release whose interface the version's part does not allow; then a second commit
#     that opens VERSION.9000's development.  Returns the two commits.
#
# A refusal is an error of class "release_refused", made before anything
# is written; a failure part-way one of class "release_failed": the files
# of the commit it was making are put back as they were, and it says what
# was committed before.  It uses tools/vendor.R's and tools/sums.R's
# functions, which the command and the tests source first.

release_condition <- function(class, text)
  structure(class = c(class, "error", "condition"), list(message = text, call = NULL))
release_refuse <- function(...) stop(release_condition("release_refused", sprintf(...)))

# git in repo: its output, or an R error that says what it said
release_git <- function(repo, ...) {
  out <- suppressWarnings(system2("git", c("-C", shQuote(repo), ...), stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0)
    stop(sprintf("git %s: %s", paste(c(...), collapse = " "), paste(out, collapse = "\n")))
  out
}

release_read <- function(path) readLines(path, warn = FALSE, encoding = "UTF-8")

# lines with the first that matches pattern replaced by replacement
# (sub's), or an error naming what is missing
release_edit <- function(lines, pattern, replacement, what) {
  at <- grep(pattern, lines)[1]
  if (is.na(at)) stop(sprintf("%s not found", what))
  lines[at] <- sub(pattern, replacement, lines[at])
  lines
}

# Writes the file whole beside itself and renames it over the old one
release_write <- function(path, lines) {
  tmp <- tempfile(".#tools-release-", tmpdir = dirname(path))
  on.exit(unlink(tmp))
  writeLines(lines, tmp, useBytes = TRUE)
  if (!identical(release_read(tmp), lines)) stop(sprintf("could not write %s whole", path))
  Sys.chmod(tmp, file.info(path)$mode)
  if (!file.rename(tmp, path)) stop(sprintf("could not rename a new copy over %s", path))
}

# Sets the version everywhere it is written: VERSION is "X.Y.Z" or
# "X.Y.Z.9000"; number is X.Y.Z's
release_set_version <- function(repo, version) {
  base <- as.integer(strsplit(version, ".", fixed = TRUE)[[1]][1:3])
  at <- function(f) file.path(repo, f)
  header <- release_edit(release_read(at("src/sampling.h")), '^#define MORLAVEN_VERSION ".*"',
                         sprintf('#define MORLAVEN_VERSION "%s"', version), "MORLAVEN_VERSION")
  header <- release_edit(header, "^#define MORLAVEN_VERSION_NUMBER .*",
                         sprintf("#define MORLAVEN_VERSION_NUMBER %d", sum(base * c(10000L, 100L, 1L))),
                         "MORLAVEN_VERSION_NUMBER")
  descriptions <- lapply(release_descriptions(repo), function(f)
    release_edit(release_read(at(f)), "^Version: .*", paste("Version:", version),
                 paste0(f, "'s Version")))
  readme <- release_read(at("README.md"))
  released <- !endsWith(version, ".9000")
  phrase <- if (released) sprintf("Release %s", version) else
    sprintf("Version %s, in development since release %s", version, sub("\\.9000$", "", version))
  readme <- release_edit(readme, "(Release|Version) [0-9]+\\.[0-9]+\\.[0-9]+(\\.9000)?(, in development since release [0-9]+\\.[0-9]+\\.[0-9]+)?",
                         phrase, "the README's version")
  release_write(at("src/sampling.h"), header)
  for (i in seq_along(descriptions)) release_write(at(release_descriptions(repo)[i]), descriptions[[i]])
  release_write(at("README.md"), readme)
}

# each package's DESCRIPTION, which names the version too, as the files
# of a release's commit
release_descriptions <- function(repo)
  c("DESCRIPTION", file.path(basename(release_packages(repo)[-1]), "DESCRIPTION"))
release_files <- function(repo)
  c("src/sampling.h", release_descriptions(repo), "README.md", "NEWS.md", "tools/vendor.md5")

## The public interface ------------------------------------------------------------

# A declaration's parameters without their names: "const double *step,
# int64_t length" is "const double *, int64_t"
release_parameters <- function(text) {
  each <- trimws(strsplit(gsub("^\\(|\\)$", "", text), ",", fixed = TRUE)[[1]])
  each <- ifelse(each == "void", each, trimws(sub("[A-Za-z_][A-Za-z_0-9]*$", "", each)))
  paste0("(", paste(gsub(" +\\*", " *", each), collapse = ", "), ")")
}

# What a host compiles or calls against, as lines "function TYPE NAME(TYPES)"
# for sampleC, PSI_FUN and each name of the header's public-name list, and
# "routine NAME ARITY" for each routine a package of this repository
# registers (its src/ and the header's entry for PSI_FUN): from the text of
# header and of those sources, so that a release's commit gives its own.
release_interface <- function(header, sources) {
  # a macro's or a declaration's lines joined into one
  joined <- gsub("(\\\\|,)[ \t]*\n", "\\1 ", paste(header, collapse = "\n"))
  joined <- gsub("\\\\ ", " ", joined)
  lines <- strsplit(gsub("[ \t]+", " ", joined), "\n", fixed = TRUE)[[1]]
  api <- regmatches(lines, regexpr("^(int|void) (sampleC|PSI_FUN) ?\\([^)]*\\);", lines))
  api <- sub("^(int|void) (sampleC|PSI_FUN) ?(\\([^)]*\\));$", "\\1 \\2\\3", api)
  listed <- unlist(regmatches(lines, gregexpr("F\\([^,()]+, [A-Za-z_0-9]+, \\([^()]*\\)\\)", lines)))
  listed <- sub("^F\\(([^,()]+), ([A-Za-z_0-9]+), (\\([^()]*\\))\\)$", "\\1 \\2\\3", listed)
  functions <- vapply(c(api, listed), function(d) {
    at <- regexpr("\\(", d)
    paste0("function ", sub("\\* ", "*", trimws(substr(d, 1, at - 1))),
           release_parameters(substring(d, at)))
  }, "", USE.NAMES = FALSE)
  code <- paste(c(header, sources), collapse = "\n")
  entries <- regmatches(code, gregexpr('\\{"[A-Za-z_][A-Za-z_0-9.]*", \\(DL_FUNC\\)[^,]*, [0-9]+', code))[[1]]
  routines <- sub('^\\{"([^"]+)".*, ([0-9]+)$', "routine \\1 \\2", entries)
  sort(unique(c(functions, routines)), method = "radix")
}

# The packages of this repository: the checkout, and each folder beside
# its src/ with a DESCRIPTION of its own
release_packages <- function(repo)
  c(repo, Filter(function(d) file.exists(file.path(d, "DESCRIPTION")), list.dirs(repo, recursive = FALSE)))

release_interface_of <- function(repo) {
  sources <- unlist(lapply(release_packages(repo), function(p)
    list.files(file.path(p, "src"), "[.](c|cpp)$", full.names = TRUE)))
  release_interface(release_read(file.path(repo, "src", "sampling.h")),
                    unlist(lapply(sources, release_read)))
}

# tools/interfaces/X.Y.Z: each release's interface, as release_interface gives it
release_interface_path <- function(repo, version) file.path(repo, "tools", "interfaces", version)
release_record_interface <- function(repo, version) {
  dir.create(dirname(release_interface_path(repo, version)), showWarnings = FALSE)
  release_write(release_interface_path(repo, version), release_interface_of(repo))
}
release_recorded_interfaces <- function(repo) {
  found <- list.files(file.path(repo, "tools", "interfaces"), "^[0-9]+[.][0-9]+[.][0-9]+$")
  found[order(numeric_version(found))]
}

# NULL if release version may carry the checkout's interface, or else why
# not: against the last release recorded before it, a patch adds nothing,
# and a minor release removes and changes nothing
release_interface_problem <- function(repo, version) {
  before <- Filter(function(v) numeric_version(v) < numeric_version(version),
                   release_recorded_interfaces(repo))
  if (!length(before)) return(NULL)
  last <- tail(before, 1)
  old <- release_read(release_interface_path(repo, last))
  now <- release_interface_of(repo)
  parts <- function(v) as.integer(strsplit(v, ".", fixed = TRUE)[[1]])
  step <- if (parts(version)[1] != parts(last)[1]) "major" else
    if (parts(version)[2] != parts(last)[2]) "minor" else "patch"
  gone <- setdiff(old, now)
  if (length(gone) && step != "major")
    return(sprintf("%s is a %s release, but since %s the interface has lost or changed %s: that needs a major release (%d.0.0)",
                   version, step, last, paste(gone, collapse = "; "), parts(last)[1] + 1L))
  added <- setdiff(now, old)
  if (length(added) && step == "patch")
    return(sprintf("%s is a patch release, but since %s the interface has gained %s: that needs a minor release (%d.%d.0)",
                   version, last, paste(added, collapse = "; "), parts(last)[1], parts(last)[2] + 1L))
  NULL
}

# One commit: make() writes its files and the new ones, which are
# committed, or put back as they were (the new ones removed) if anything
# fails
release_commit <- function(repo, message, make, new = character()) {
  files <- release_files(repo)
  paths <- file.path(repo, files)
  before <- lapply(paths, release_read)
  ok <- FALSE
  on.exit(if (!ok) {
    for (i in seq_along(paths)) release_write(paths[i], before[[i]])
    unlink(file.path(repo, new))
    try(release_git(repo, "reset", "--quiet", "--", c(files, new)), silent = TRUE)
  })
  make()
  release_git(repo, "add", "--", c(files, new))
  release_git(repo, "commit", "--quiet", "-m", shQuote(message))
  ok <- TRUE
  release_git(repo, "rev-parse", "HEAD")
}

release_make <- function(repo, version, say = function(text) cat(text, "\n", sep = "")) {
  if (!grepl("^[0-9]+\\.[0-9]+\\.[0-9]+$", version))
    release_refuse("the release must be MAJOR.MINOR.PATCH, not '%s'", version)
  if (length(release_git(repo, "status", "--porcelain", "--untracked-files=no")))
    release_refuse("the checkout has changes not committed: commit them first")
  current <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  if (!grepl("^[0-9]+\\.[0-9]+\\.[0-9]+\\.9000$", current))
    release_refuse("sampling.h's version is %s, not a development version X.Y.Z.9000", current)
  if (numeric_version(version) <= numeric_version(sub("\\.9000$", "", current)))
    release_refuse("%s does not come after release %s", version, sub("\\.9000$", "", current))
  if (length(release_git(repo, "tag", "--list", paste0("v", version))))
    release_refuse("the tag v%s exists already", version)
  news_path <- file.path(repo, "NEWS.md")
  news <- release_read(news_path)
  heading <- grep("^## Morlaven ", news)[1]
  if (is.na(heading) || news[heading] != paste("## Morlaven", current))
    release_refuse("NEWS.md's first heading is not \"## Morlaven %s\"", current)
  problem <- release_interface_problem(repo, version)
  if (!is.null(problem))
    release_refuse("%s", problem)

  failed <- function(e, done)
    stop(release_condition("release_failed", sprintf("%s; %s", conditionMessage(e), done)))
  release <- tryCatch(release_commit(repo, sprintf("Release %s", version), function() {
    release_set_version(repo, version)
    news[heading] <- paste("## Morlaven", version)
    release_write(news_path, news)
    vendor_record_sums(repo, version)
    release_record_interface(repo, version)
  }, file.path("tools", "interfaces", version)), error = function(e) failed(e, "nothing was committed, and the files are as they were"))
  tryCatch(release_git(repo, "tag", "-a", paste0("v", version), "-m", shQuote(paste("Morlaven", version))),
           error = function(e) failed(e, sprintf("release %s is committed (%s) but not tagged", version,
                                            substr(release, 1, 7))))
  say(sprintf("release %s committed (%s) and tagged v%s", version, substr(release, 1, 7), version))

  development <- paste0(version, ".9000")
  opened <- tryCatch(release_commit(repo, sprintf("Version %s, in development after release %s",
                                                  development, version), function() {
    release_set_version(repo, development)
    news <- release_read(news_path)
    release_write(news_path, append(news, c(paste("## Morlaven", development), "",
                                            sprintf("In development since %s.", version), ""),
                                    heading - 1))
    vendor_record_sums(repo, "development")
  }), error = function(e) failed(e, sprintf("release %s is made; version %s was not committed, and the files are as the release left them",
                                            version, development)))
  say(sprintf("version %s committed (%s)", development, substr(opened, 1, 7)))
  invisible(c(release = release, development = opened))
}

# What is wrong with the checkout's version, as text (NULL where nothing
# is): a release's version on files that are not that release's bytes, or
# a development version whose release is not recorded
release_problems <- function(repo) {
  version <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  base <- sub("\\.9000$", "", version)
  sums <- vendor_sums_table(repo)
  recorded <- unique(unlist(strsplit(sums$releases, " ", fixed = TRUE)))
  if (endsWith(version, ".9000"))
    return(if (!base %in% recorded)
      sprintf("sampling.h names %s, but tools/vendor.md5 records no release %s", version, base))
  paths <- vendor_sum_paths(repo)
  unlist(lapply(names(paths), function(f) {
    md5 <- unname(tools::md5sum(file.path(repo, paths[[f]])))
    if (!version %in% vendor_releases_of(repo, f, md5))
      sprintf("%s differs from release %s's, the version it names", paths[[f]], version)
  }))
}
