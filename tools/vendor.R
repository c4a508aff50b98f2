# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
#
# What tools/vendor does, as functions a test can call:
#
#   vendor_plan(pkgdir, recipe = NULL, force = FALSE, repo)
#     the run worked out and checked, writing nothing: a "vendor_plan" list
#     of the files to write (their bytes) or remove, what to say of each,
#     and the lines the host must add itself
#   vendor_apply(plan, say)
#     writes the plan, each file beside its target, read back and renamed
#     over it, DESCRIPTION last; says each change as it is made
#   vendor_lock(pkgdir, wait), vendor_unlock(lock)
#     one run at a time on a package, the others waiting their turn
#   vendor_main(args, repo)
#     the command line; returns the exit status
#
# A refusal is an error of class "vendor_refused" (exit status 2, nothing
# written); a failure part-way one of class "vendor_failed" (status 3),
# which says how many files were written.  The recipes, the credit and the
# statuses are those of docs/embedding.md.

vendor_holder <- "the Morlaven authors"
# the library's copyright line, whatever its years
vendor_notice <- "Copyright \\(c\\) [0-9, -]+ the Morlaven authors"
vendor_marker <- "written by Morlaven's tools/vendor"
# The library's headers: sampling.h and each part it includes
vendor_headers <- function(repo) {
  umbrella <- vendor_read(file.path(repo, "src", "sampling.h"))
  c("sampling.h", sub('^#include "(.*)"$', "\\1",
                      grep('^#include "morlaven_[a-z]+[.]h"$', umbrella, value = TRUE)))
}
vendor_library_files <- function(repo)
  c("sampling.cpp", "sampling.c", vendor_headers(repo), "registration.cpp")
# what the command leaves in a package while it runs, named so that R CMD
# build leaves it out of the tarball ("^.#" names), as it does the kept
# edits ("~" at the end)
vendor_lock_name <- ".#tools-vendor.lock"
vendor_temp_prefix <- ".#tools-vendor-"

vendor_condition <- function(class, text, ...)
  structure(class = c(class, "error", "condition"), list(message = text, call = NULL, ...))
vendor_refuse <- function(...) stop(vendor_condition("vendor_refused", sprintf(...)))

vendor_read <- function(path) readLines(path, warn = FALSE, encoding = "UTF-8")
vendor_bytes_of <- function(path) readBin(path, "raw", file.size(path))

vendor_release_of <- function(header) {
  line <- grep('^#define MORLAVEN_VERSION "', vendor_read(header), value = TRUE)
  if (length(line) == 1) sub('.*"(.*)".*', "\\1", line) else "without a version"
}

# The years of the release's copyright notice, as its LICENSE.md gives them
vendor_years_of <- function(license) {
  line <- grep("^Copyright \\(c\\) [0-9]", vendor_read(license), value = TRUE)
  sub("^Copyright \\(c\\) ([0-9][0-9, -]*[0-9]).*", "\\1", line[1])
}

# The Makevars of the 'none' recipe, as every release since 1.2.0 writes it
vendor_makevars <- function(repo) file.path(repo, "tools", "Makevars.none")

# tools/vendor.md5, a line a checksum: "MD5 FILE RELEASE...", the releases
# whose tagged commit holds those bytes, or "development" for bytes no
# release holds.  A copy whose checksum is among them is the library's, and
# any other is an edit.
vendor_sums_table <- function(repo) {
  lines <- vendor_read(file.path(repo, "tools", "vendor.md5"))
  fields <- strsplit(lines[nzchar(lines) & !startsWith(lines, "#")], " +")
  data.frame(md5 = vapply(fields, `[`, "", 1), file = vapply(fields, `[`, "", 2),
             releases = vapply(fields, function(f) paste(f[-(1:2)], collapse = " "), ""),
             stringsAsFactors = FALSE)
}
vendor_known_sums <- function(repo) {
  sums <- vendor_sums_table(repo)
  split(sums$md5, sums$file)
}

# The releases a copy's bytes are, "development" for bytes between releases,
# or NULL for bytes no commit of the library held
vendor_releases_of <- function(repo, file, md5) {
  sums <- vendor_sums_table(repo)
  hit <- sums$releases[sums$file == file & sums$md5 == md5]
  if (length(hit)) strsplit(hit[1], " ", fixed = TRUE)[[1]]
}

vendor_git <- function(repo, ...)
  suppressWarnings(system2("git", c("-C", shQuote(repo), ...), stdout = TRUE, stderr = FALSE))

# the MD5 of PATH's blob at commit REV
vendor_blob_sum <- function(repo, rev, path) {
  file <- tempfile()
  on.exit(unlink(file))
  system2("git", c("-C", shQuote(repo), "show", shQuote(paste0(rev, ":", path))), stdout = file,
          stderr = FALSE)
  unname(tools::md5sum(file))
}

vendor_sum_paths <- function(repo) {
  headers <- vendor_headers(repo)
  c(sampling.cpp = "src/sampling.cpp", setNames(file.path("src", headers), headers),
    registration.cpp = "src/registration.cpp", Makevars = "tools/Makevars.none")
}

# The same sums from the repository's history (git), to keep the file
# whole: every version of each library file and of the command's Makevars
vendor_history_sums <- function(repo)
  lapply(vendor_sum_paths(repo), function(path)
    unique(vapply(vendor_git(repo, "log", "--format=%H", "--", path), function(rev)
      vendor_blob_sum(repo, rev, path), "")))

# Each release tag's sums: a list by release ("1.5.0" for tag v1.5.0) of
# the sums of its files, named by file
vendor_tagged_sums <- function(repo) {
  tags <- grep("^v[0-9]+\\.[0-9]+\\.[0-9]+$", vendor_git(repo, "tag", "--list", "v*"), value = TRUE)
  setNames(lapply(tags, function(tag)
    vapply(vendor_sum_paths(repo), function(path) vendor_blob_sum(repo, tag, path), "")), sub("^v", "", tags))
}

# tools/vendor.md5 written from a table of vendor_sums_table's form, its
# comment lines kept
vendor_write_table <- function(repo, sums) {
  path <- file.path(repo, "tools", "vendor.md5")
  lines <- vendor_read(path)
  writeLines(c(lines[startsWith(lines, "#")], paste(sums$md5, sums$file, sums$releases)), path)
}

# a line's releases with more added, in order; "development" where none
vendor_add_releases <- function(releases, more) {
  all <- unique(c(setdiff(strsplit(releases, " ", fixed = TRUE)[[1]], "development"),
                  setdiff(more, "development")))
  if (length(all)) paste(all[order(numeric_version(all))], collapse = " ") else "development"
}

# tools/vendor.md5 brought up to date with the history and the release
# tags, its comment lines and its order kept, a release named once it is
# tagged: run by tools/release, and by the maintainer after each change to
# src/ is committed,
#   Rscript -e 'source("tools/vendor.R"); vendor_write_sums(".")'
vendor_write_sums <- function(repo) {
  sums <- vendor_sums_table(repo)
  history <- vendor_history_sums(repo)
  for (f in names(history)) {
    new <- setdiff(history[[f]], sums$md5[sums$file == f])
    sums <- rbind(sums, data.frame(md5 = new, file = rep(f, length(new)),
                                   releases = rep("", length(new)), stringsAsFactors = FALSE))
  }
  tagged <- vendor_tagged_sums(repo)
  sums$releases <- vapply(seq_len(nrow(sums)), function(i)
    vendor_add_releases(sums$releases[i], names(tagged)[vapply(tagged, function(t)
      identical(unname(t[sums$file[i]]), sums$md5[i]), NA)]), "")
  vendor_write_table(repo, sums)
  invisible(sums)
}

# The checksums of the checkout's files as they stand recorded under
# label: a release's version adds it to their lines, "development" adds a
# line only for a checksum not yet known
vendor_record_sums <- function(repo, label) {
  sums <- vendor_sums_table(repo)
  paths <- vendor_sum_paths(repo)
  for (f in names(paths)) {
    md5 <- unname(tools::md5sum(file.path(repo, paths[[f]])))
    at <- which(sums$file == f & sums$md5 == md5)
    if (!length(at))
      sums <- rbind(sums, data.frame(md5 = md5, file = f, releases = label, stringsAsFactors = FALSE))
    else
      sums$releases[at[1]] <- vendor_add_releases(sums$releases[at[1]], label)
  }
  vendor_write_table(repo, sums)
}

# a path below pkgdir as the package names it; pkgdir taken as it stands,
# never as a pattern
vendor_in_package <- function(path, pkgdir) {
  prefix <- paste0(pkgdir, "/")
  ifelse(startsWith(path, prefix), substring(path, nchar(prefix) + 1L), path)
}

## The lock ------------------------------------------------------------------------

# Whether process `pid` of this machine is running, without signalling it
vendor_alive <- function(pid) {
  if (.Platform$OS.type == "windows") {
    out <- suppressWarnings(system2("tasklist", c("/FI", shQuote(sprintf("PID eq %d", pid)), "/NH"),
                                    stdout = TRUE, stderr = FALSE))
    return(any(grepl(sprintf("\\b%d\\b", pid), out)))
  }
  if (dir.exists("/proc/self")) return(dir.exists(file.path("/proc", pid)))
  suppressWarnings(system2("kill", c("-0", pid), stdout = FALSE, stderr = FALSE)) == 0
}

# The lock is a folder holding the run's process id and machine, made at
# once (dir.create fails where it exists).  A lock whose run is gone (its
# process dead, or no id written 10 s after it was made) is removed by the
# one run that holds the breaker, a second folder made likewise, after it
# has read the same id again: so a lock taken since is never removed.  A
# live lock is waited for, up to `wait` seconds.  The lock of releases 1.3.0
# to 1.5.0 (.tools-vendor.lock, its id in "pid") is then taken too, so that
# a run of theirs refuses while this one works.
vendor_old_lock <- ".tools-vendor.lock"

vendor_lock <- function(pkgdir, wait = 60) {
  lock <- file.path(pkgdir, vendor_lock_name)
  breaker <- paste0(lock, "-break")
  old <- file.path(pkgdir, vendor_old_lock)
  started <- Sys.time()
  waited <- function() as.numeric(difftime(Sys.time(), started, units = "secs"))
  id_of <- function(dir, file)
    tryCatch(suppressWarnings(readLines(file.path(dir, file), warn = FALSE)), error = function(e) character())
  age_of <- function(dir) {
    made <- file.mtime(dir)
    if (is.na(made)) 0 else as.numeric(difftime(Sys.time(), made, units = "secs"))
  }
  here <- function(held) length(held) < 2 || identical(held[2], Sys.info()[["nodename"]])
  stale <- function(dir, held) {
    pid <- suppressWarnings(as.integer(held[1]))
    if (is.na(pid)) age_of(dir) > 10 else here(held) && !vendor_alive(pid)
  }
  # a stale lock removed under the breaker, if it still holds the id read
  break_stale <- function(dir, file, held) {
    if (age_of(breaker) > 10) unlink(breaker, recursive = TRUE)
    if (dir.create(breaker, showWarnings = FALSE)) {
      again <- id_of(dir, file)
      if (identical(again, held) && stale(dir, again)) unlink(dir, recursive = TRUE)
      unlink(breaker, recursive = TRUE)
    }
  }
  give_up <- function(held)
    vendor_refuse("another run of tools/vendor (process %s%s) has worked on %s for more than %s s; nothing written",
                  if (length(held) && !is.na(suppressWarnings(as.integer(held[1])))) held[1] else "unknown",
                  if (here(held)) "" else paste(" on", held[2]), pkgdir, format(wait))
  repeat {
    if (dir.create(lock, showWarnings = FALSE)) {
      writeLines(c(as.character(Sys.getpid()), Sys.info()[["nodename"]]), file.path(lock, ".#pid"))
      break
    }
    if (!dir.exists(lock) && file.access(pkgdir, 2) != 0)
      vendor_refuse("cannot write in %s; nothing written", pkgdir)
    held <- id_of(lock, ".#pid")
    if (dir.exists(lock) && stale(lock, held)) {
      break_stale(lock, ".#pid", held)
      next
    }
    if (waited() > wait) give_up(held)
    Sys.sleep(0.2)
  }
  repeat {
    if (dir.create(old, showWarnings = FALSE)) {
      writeLines(as.character(Sys.getpid()), file.path(old, "pid"))
      break
    }
    held <- id_of(old, "pid")
    if (dir.exists(old) && stale(old, held)) {
      unlink(old, recursive = TRUE)
      next
    }
    if (waited() > wait) {
      unlink(lock, recursive = TRUE)
      give_up(held)
    }
    Sys.sleep(0.2)
  }
  lock
}

vendor_unlock <- function(lock) {
  unlink(file.path(dirname(lock), vendor_old_lock), recursive = TRUE)
  unlink(lock, recursive = TRUE)
}

## The plan --------------------------------------------------------------------------

vendor_plan <- function(pkgdir, recipe = NULL, force = FALSE, repo) {
  release <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  in_package <- function(path) vendor_in_package(path, pkgdir)
  read <- vendor_read
  description <- file.path(pkgdir, "DESCRIPTION")
  if (!file.exists(description))
    vendor_refuse("%s is not an R package (no DESCRIPTION with a Package field); nothing written", pkgdir)
  root <- normalizePath(pkgdir)
  src <- file.path(pkgdir, "src")
  if (dir.exists(src) && normalizePath(src) == root)
    vendor_refuse("src is the package's own folder (a symlink to it); nothing written")
  if (!requireNamespace("desc", quietly = TRUE))
    vendor_refuse("tools/vendor needs the R package desc: install.packages(\"desc\"), or apt-get install r-cran-desc; nothing written")
  d <- tryCatch(desc::desc(file = description), error = function(e) NULL)
  if (is.null(d) || is.na(d$get_field("Package", NA)))
    vendor_refuse("%s is not an R package (no DESCRIPTION with a Package field); nothing written", pkgdir)
  pkg <- d$get_field("Package")
  field <- function(name) d$get_field(name, "")

  # sampling.c is sampling.cpp copied for a host whose own code is C: the
  # unit compiles as C too, and the host's object is then linked by C, as
  # its own flags (OpenMP's among them) expect
  library_files <- vendor_library_files(repo)
  headers <- vendor_headers(repo)
  source_of <- function(f) file.path(repo, "src", if (f == "sampling.c") "sampling.cpp" else f)
  in_src <- function(f) file.path(src, f)

  # each file's new bytes (NULL to remove it), and what to say once it is
  # done, in the order the changes are worked out
  plan <- list()
  notes <- list()
  note <- function(path, ...) notes[[length(notes) + 1L]] <<- list(path = path, text = sprintf(...))
  as_bytes <- function(lines, eol = "\n") charToRaw(enc2utf8(paste0(paste(lines, collapse = eol), eol)))
  eol_of <- function(path)
    if (file.exists(path) && length(grepRaw("\r\n", vendor_bytes_of(path), fixed = TRUE))) "\r\n" else "\n"
  plan_bytes <- function(path, bytes, ...) {
    plan[[path]] <<- list(bytes = bytes)
    note(path, ...)
  }
  plan_lines <- function(path, lines, ...) plan_bytes(path, as_bytes(lines, eol_of(path)), ...)
  plan_removal <- function(path, ...) {
    plan[[path]] <<- list(bytes = NULL)
    note(path, ...)
  }
  exists_now <- function(path)
    if (path %in% names(plan)) !is.null(plan[[path]]$bytes) else file.exists(path)
  lines_now <- function(path) {
    if (!path %in% names(plan)) return(read(path))
    text <- rawToChar(plan[[path]]$bytes)
    Encoding(text) <- "UTF-8"
    strsplit(sub("\n$", "", text), "\n", fixed = TRUE)[[1]]
  }
  # a file that carries Morlaven's copyright line, wherever a host's own
  # note above it has moved it; a kept edit (its name ends in ~) is the
  # host's, whatever it carries
  is_morlaven <- function(path)
    !endsWith(path, "~") && exists_now(path) && any(grepl(vendor_notice, lines_now(path)))
  written_by_vendor <- function(path)
    exists_now(path) && any(grepl(vendor_marker, head(lines_now(path), 2), fixed = TRUE))

  own_sources <- setdiff(list.files(src, "\\.(c|cc|cpp|cxx|C|f|f90|f95|m|mm)$"), library_files)
  detected <- if (grepl("\\bRcpp\\b", field("LinkingTo"))) "rcpp" else
    if (length(own_sources)) "own" else "none"
  if (is.null(recipe)) recipe <- detected
  if (recipe == "none" && detected != "none")
    vendor_refuse("%s has native code of its own (%s); the 'none' recipe would have R run R_init_Morlaven in place of the package's own initialisation, so its routines would never be registered; nothing written",
                  pkg, if (detected == "rcpp") "Rcpp in LinkingTo" else paste(own_sources, collapse = ", "))
  heading <- sprintf("%s: the '%s' recipe%s, Morlaven %s", pkg, recipe,
                     if (recipe == detected) "" else sprintf(" (detected: '%s')", detected), release)

  cxx_own <- any(grepl("\\.(cc|cpp|cxx|C|mm)$", own_sources))
  wanted <- switch(recipe, none = c("sampling.cpp", headers, "registration.cpp"),
                   own = c(if (cxx_own) "sampling.cpp" else "sampling.c", headers),
                   rcpp = c("sampling.cpp", headers))
  shlib <- if (recipe == "none") "Morlaven" else pkg
  needs_makevars <- recipe == "none" && pkg != "Morlaven"
  makevars_file <- vendor_makevars(repo)
  makevars <- read(makevars_file)

  # An edit is a copy of a library file, or a Makevars the command wrote,
  # whose bytes no release wrote: every release's checksums are known, and
  # so are those an earlier run recorded in its COPYRIGHTS block.
  copyrights <- file.path(pkgdir, "inst", "COPYRIGHTS")
  kept <- if (file.exists(copyrights)) read(copyrights) else character()
  recorded <- regmatches(kept, regexec("^  ([0-9a-f]{32})  (src/.+)$", kept))
  recorded <- recorded[lengths(recorded) == 3]
  recorded <- setNames(vapply(recorded, `[`, "", 2), vapply(recorded, `[`, "", 3))
  known <- vendor_known_sums(repo)
  known_for <- function(f) {
    kind <- if (f %in% c("Makevars", "Makevars.win")) "Makevars" else if (f == "sampling.c") "sampling.cpp" else f
    c(known[[kind]], unname(tools::md5sum(if (kind == "Makevars") makevars_file else source_of(kind))),
      recorded[file.path("src", f)])
  }
  ours_in_src <- c(library_files[vapply(in_src(library_files), is_morlaven, NA)],
                   c("Makevars", "Makevars.win")[vapply(in_src(c("Makevars", "Makevars.win")),
                                                        written_by_vendor, NA)])
  edited <- ours_in_src[vapply(ours_in_src, function(f)
    !unname(tools::md5sum(in_src(f))) %in% known_for(f), NA)]

  blocked <- character()
  if (length(edited) && !force)
    blocked <- c(blocked, sprintf("src/%s differs from every copy a release of Morlaven wrote, so it holds an edit of the package's (--force replaces it and keeps the edit as a file R CMD build leaves out)",
                                  edited))
  for (f in wanted)
    if (file.exists(in_src(f)) && !is_morlaven(in_src(f)))
      blocked <- c(blocked, sprintf("src/%s is the package's own, not a copy of Morlaven's", f))
  authors_field <- field("Authors@R")
  people <- if (nzchar(authors_field)) tryCatch(d$get_authors(), error = function(e) NULL)
  if (nzchar(authors_field) && !inherits(people, "person"))
    blocked <- c(blocked, "DESCRIPTION's Authors@R does not evaluate to persons")
  if (length(blocked))
    vendor_refuse("nothing written:\n  %s", paste(blocked, collapse = "\n  "))

  # each kept edit under a name of its own: FILE.edited~, FILE.edited-2~, ...
  taken <- list.files(src, all.files = TRUE)
  for (f in edited) {
    # kept already, by a run cut short before it replaced the copy
    kept_as <- Filter(function(k) identical(vendor_bytes_of(in_src(k)), vendor_bytes_of(in_src(f))),
                      grep(sprintf("^%s\\.edited(-[0-9]+)?~$", gsub(".", "\\.", f, fixed = TRUE)), taken,
                           value = TRUE))
    if (length(kept_as)) {
      note(NULL, "  src/%s: the package's edit of src/%s, kept already", kept_as[1], f)
      next
    }
    name <- paste0(f, ".edited~")
    n <- 1L
    while (name %in% taken) name <- sprintf("%s.edited-%d~", f, n <- n + 1L)
    taken <- c(taken, name)
    plan_bytes(in_src(name), vendor_bytes_of(in_src(f)),
               "  src/%s: the package's edit of src/%s, kept; R CMD build leaves it out: carry what you need of it into the package's own files, then delete it",
               name, f)
  }

  # the copy's release as its header names it, and as tools/vendor.md5
  # knows its bytes
  previous <- shown <- "of an unknown release"
  if (is_morlaven(in_src("sampling.h"))) {
    previous <- vendor_release_of(in_src("sampling.h"))
    releases <- vendor_releases_of(repo, "sampling.h", unname(tools::md5sum(in_src("sampling.h"))))
    shown <- if (is.null(releases)) sprintf("%s (an edited copy)", previous) else
      if (!length(releases)) previous else
      if (identical(releases, "development")) sprintf("%s (a copy from between releases)", previous) else
        tail(releases, 1)
  }
  for (f in wanted) {
    from <- source_of(f)
    if (file.exists(in_src(f)) && identical(vendor_bytes_of(from), vendor_bytes_of(in_src(f)))) {
      note(NULL, "  src/%s: unchanged", f)
      next
    }
    action <- if (!file.exists(in_src(f)))
      if (f == "sampling.c") "copied from sampling.cpp, to compile as C beside the package's own C" else "copied" else
      if (f %in% edited) "replaced, its edit kept as above" else
      if (identical(previous, release)) sprintf("replaced, as it differed from Morlaven %s's", release) else
      sprintf("updated from Morlaven %s to %s", shown, release)
    plan_bytes(in_src(f), vendor_bytes_of(from), "  src/%s: %s", f, action)
  }
  for (f in setdiff(library_files, wanted))
    if (is_morlaven(in_src(f)))
      plan_removal(in_src(f), "  src/%s: removed, as %s", f, switch(f,
        registration.cpp = sprintf("the '%s' recipe registers PSI_FUN in the package's own table", recipe),
        sampling.cpp = "the package's own code is C, and sampling.c takes its place",
        sampling.c = "the package has C++ of its own, and sampling.cpp takes its place"))

  host_lines <- list()
  for (mk in c("Makevars", "Makevars.win")) {
    path <- in_src(mk)
    if (written_by_vendor(path)) {
      if (!needs_makevars)
        plan_removal(path, "  src/%s: removed, as this package's object needs no renaming", mk)
      else if (identical(vendor_bytes_of(path), vendor_bytes_of(makevars_file)))
        note(NULL, "  src/%s: unchanged", mk)
      else
        plan_bytes(path, vendor_bytes_of(makevars_file), "  src/%s: rewritten", mk)
    } else if (needs_makevars && file.exists(path)) {
      if (!any(grepl("Morlaven$(SHLIB_EXT)", read(path), fixed = TRUE)))
        host_lines[[sprintf("src/%s, the package's own, must rename the object", mk)]] <-
          makevars[-(1:2)]
    } else if (needs_makevars && mk == "Makevars") {
      plan_bytes(path, vendor_bytes_of(makevars_file),
                 "  src/Makevars: written, to name the shared object Morlaven")
    }
  }

  # Every file of R/ and src/ that carries Morlaven's copyright line is credited.
  planned <- as.character(names(plan))
  credited <- unlist(lapply(c("R", "src"), function(dir) {
    files <- union(list.files(file.path(pkgdir, dir)),
                   basename(planned)[dirname(planned) == file.path(pkgdir, dir)])
    files <- files[vapply(file.path(pkgdir, dir, files), is_morlaven, TRUE)]
    if (length(files)) file.path(dir, sort(files))
  }))
  listed <- if (length(credited) == 1) credited else
    paste(paste(head(credited, -1), collapse = ", "), "and", tail(credited, 1))

  wrap <- function(text) paste(strwrap(text, width = 72, exdent = 4), collapse = "\n")
  files_are <- sprintf(if (length(credited) == 1) "The file %s is" else "The files %s are", listed)
  credit <- sprintf("%s copied from Morlaven, copyright %s, under the MIT licence; see inst/COPYRIGHTS.",
                    files_are, vendor_holder)
  path_pattern <- "[[:alnum:]_./-]+"
  ours <- sprintf("The files? %s(, %s)*( and %s)? (is|are) copied from Morlaven, copyright the Morlaven authors, under the MIT licence; see inst/COPYRIGHTS\\.",
                  path_pattern, path_pattern, path_pattern)
  changed <- FALSE
  old <- d$get_field("Copyright", NULL)
  flat <- if (is.null(old)) "" else gsub("[[:space:]]+", " ", old)
  new_copyright <- if (is.null(old)) credit else
    if (grepl(ours, flat)) sub(ours, credit, flat) else paste(flat, credit)
  if (!identical(new_copyright, flat)) {
    d$set(Copyright = wrap(new_copyright))
    changed <- TRUE
    note(description, "  DESCRIPTION: Copyright field %s",
         if (is.null(old)) "added" else "now names the included files")
  }
  # the package's own words in the field, naming a library file it will not hold
  own_words <- sub(ours, "", flat)
  gone <- file.path("src", library_files)[vapply(file.path("src", library_files), function(f)
    grepl(sprintf("(^|[^[:alnum:]_./-])%s($|[^[:alnum:]_/-])", gsub(".", "\\.", f, fixed = TRUE)), own_words) &&
      !f %in% credited, NA)]
  if (length(gone))
    host_lines[[sprintf("DESCRIPTION's Copyright field, in the package's own words, names %s, which the package no longer holds: edit that part of the field",
                        paste(gone, collapse = " and "))]] <- character()

  credit_comment <- "included Morlaven sources, under the MIT licence; see inst/COPYRIGHTS"
  if (nzchar(authors_field)) {
    given <- vapply(unclass(people), function(p) paste(p$given, collapse = " "), "")
    if (!vendor_holder %in% given) {
      d$add_author(given = vendor_holder, role = c("ctb", "cph"), comment = credit_comment)
      changed <- TRUE
      note(description, "  DESCRIPTION: %s added to Authors@R as ctb and cph", vendor_holder)
    } else if (!"cph" %in% unlist(lapply(unclass(people)[given == vendor_holder], `[[`, "role"))) {
      host_lines[["DESCRIPTION's Authors@R must give the Morlaven authors the role cph"]] <-
        sprintf('person("%s", role = c("ctb", "cph"), comment = "%s")', vendor_holder, credit_comment)
    }
  } else if (!grepl(vendor_holder, field("Author"), fixed = TRUE)) {
    d$set(Author = paste0(field("Author"), ",\n    ", vendor_holder,
                          " [ctb, cph] (included Morlaven sources, under the MIT licence)"))
    changed <- TRUE
    note(description, "  DESCRIPTION: %s added to Author as ctb and cph", vendor_holder)
  }
  # DESCRIPTION's new text, made in memory by desc; its line endings and a
  # byte-order mark kept
  if (changed) {
    # desc ends some lines of fields it did not touch with a space
    text <- enc2utf8(gsub("[ \t]+\n", "\n", paste0(d$str(normalize = FALSE, mode = "file"), "\n")))
    back <- tryCatch(read.dcf(textConnection(text), keep.white = d$fields()),
                     error = function(e) matrix(character(), 0, 0))
    if (nrow(back) != 1 || !setequal(colnames(back), d$fields()))
      vendor_refuse("DESCRIPTION's new text does not read back whole; nothing written")
    if (eol_of(description) == "\r\n")
      text <- gsub("\n", "\r\n", gsub("\r\n", "\n", text, fixed = TRUE), fixed = TRUE)
    bytes <- charToRaw(text)
    bom <- as.raw(c(0xef, 0xbb, 0xbf))
    if (identical(head(vendor_bytes_of(description), 3), bom))
      bytes <- c(bom, bytes)
    plan[[description]] <- list(bytes = bytes)
  }

  # inst/COPYRIGHTS: the command's block, beside whatever else the host
  # keeps, with the checksum of each file the command writes, which are the
  # release's own files
  ours_now <- file.path(pkgdir, "src", c(library_files, "Makevars", "Makevars.win"))
  ours_now <- ours_now[vapply(ours_now, function(p)
    exists_now(p) && (basename(p) %in% library_files || written_by_vendor(p)), NA)]
  digest <- vapply(ours_now, function(p) {
    f <- basename(p)
    unname(tools::md5sum(if (f %in% c("Makevars", "Makevars.win")) makevars_file else source_of(f)))
  }, "")
  block <- c(sprintf("== Morlaven %s: %s ==", release, vendor_marker),
             strwrap(sprintf("%s copied from Morlaven %s, copyright (c) %s %s, and distributed under the MIT licence, whose text follows. The rest of the package is under the licence its DESCRIPTION names.",
                             files_are, release, vendor_years_of(file.path(repo, "LICENSE.md")),
                             vendor_holder), width = 72),
             "", read(file.path(repo, "LICENSE.md")), "",
             "The checksums (MD5) of the files as tools/vendor wrote them:",
             sprintf("  %s  %s", digest, in_package(ours_now)),
             "== end of Morlaven ==")
  first <- grep(paste0("^== Morlaven .*: ", vendor_marker, " ==$"), kept)
  ends <- grep("^== end of Morlaven ==$", kept)
  spans <- Filter(Negate(is.null), lapply(first, function(f) { e <- ends[ends > f]; if (length(e)) f:e[1] }))
  if (length(spans)) {
    rest <- setdiff(seq_along(kept), unlist(spans))
    new <- c(kept[rest[rest < spans[[1]][1]]], block, kept[rest[rest > spans[[1]][1]]])
    if (!identical(new, kept))
      plan_lines(copyrights, new, "  inst/COPYRIGHTS: Morlaven's credit rewritten%s",
                 if (length(spans) > 1) sprintf(", %d repeated blocks removed", length(spans) - 1) else "")
  } else {
    plan_lines(copyrights, c(kept, if (length(kept)) "", block),
               "  inst/COPYRIGHTS: Morlaven's credit %s", if (length(kept)) "added" else "written")
  }

  host_lines <- c(host_lines, vendor_host_lines(pkgdir, root, pkg, recipe, shlib, own_sources, in_src, repo))
  # what the host runs next, which adds no line of its own
  next_steps <- if (recipe == "rcpp" && !file.exists(in_src("RcppExports.cpp")))
    sprintf("next: the package has no src/RcppExports.cpp yet: run Rcpp::compileAttributes(\"%s\"), which writes it with the R_init_ that calls register_psi_fun",
            pkgdir)

  # Nothing is written before everything that could stop the run is
  # checked.  A symlink among the paths is followed while it stays inside
  # the package; one that leaves it or leads nowhere is refused, as is a
  # folder that is a file, and a file or folder this user cannot write.
  inside <- function(path) startsWith(path, paste0(root, "/"))
  is_link <- function(path) { to <- Sys.readlink(path); !is.na(to) && nzchar(to) }
  problems <- character()
  targets <- character()
  for (path in names(plan)) {
    shown <- in_package(path)
    target <- path
    if (is_link(path)) {
      target <- normalizePath(path, mustWork = FALSE)
      if (!file.exists(path) || !inside(target)) {
        problems <- c(problems, sprintf("%s is a symlink that %s", shown,
                                        if (file.exists(path)) "leads out of the package" else "leads nowhere"))
        next
      }
    } else if (is_link(dirname(path))) {
      # a file to be made in a linked folder: the folder is judged
      folder <- dirname(path)
      if (!dir.exists(folder) || !inside(normalizePath(folder))) {
        problems <- c(problems, sprintf("%s is a symlink that %s", in_package(folder),
                                        if (dir.exists(folder)) "leads out of the package" else "leads nowhere"))
        next
      }
      target <- file.path(normalizePath(folder), basename(path))
    }
    folder <- dirname(target)
    if (file.exists(folder) && !dir.exists(folder))
      problems <- c(problems, sprintf("%s is a file, not a folder", dirname(shown)))
    else if (file.exists(target) && file.access(target, 2) != 0)
      problems <- c(problems, sprintf("%s cannot be written", shown))
    else if (file.access(if (dir.exists(folder)) folder else dirname(folder), 2) != 0)
      problems <- c(problems, sprintf("%s cannot be written in", if (dir.exists(folder)) dirname(shown) else "the package"))
    targets[path] <- target
  }
  if (length(problems))
    vendor_refuse("nothing written:\n  %s", paste(unique(problems), collapse = "\n  "))
  for (path in names(plan)) plan[[path]]$target <- targets[[path]]

  structure(list(pkgdir = pkgdir, pkg = pkg, recipe = recipe, release = release, heading = heading,
                 files = plan, notes = notes, todo = host_lines, next_steps = next_steps,
                 description = description),
            class = "vendor_plan")
}

# What the host must write itself, read as R reads it: NAMESPACE by
# parseNamespaceFile(), the R code and tests parsed, not searched as text
# (a line commented out does not count, a variable naming the object does).
# Each to-do is named by what is missing, its value the lines to add.
vendor_host_lines <- function(pkgdir, root, pkg, recipe, shlib, own_sources, in_src, repo) {
  host_lines <- list()
  ns_error <- NULL
  ns <- tryCatch(parseNamespaceFile(basename(root), dirname(root)),
                 error = function(e) { ns_error <<- conditionMessage(e); NULL })
  # Rcpp's R/RcppExports.R is compileAttributes()'s: its .Call symbols are
  # registered by the routine table it writes, under no fixes
  parsed <- function(dir)
    unlist(lapply(setdiff(list.files(file.path(pkgdir, dir), "\\.[RrSsq]$", full.names = TRUE),
                          file.path(pkgdir, "R", "RcppExports.R")), function(f)
      tryCatch(as.list(parse(f, keep.source = FALSE, encoding = "UTF-8")), error = function(e) list())),
      recursive = FALSE)
  rcode <- parsed("R")
  strings_in <- function(e)
    if (is.character(e)) e else if (is.call(e) || is.expression(e) || is.pairlist(e) || is.list(e))
      unlist(lapply(as.list(e), strings_in)) else character()
  words_in <- function(exprs) unlist(lapply(exprs, function(e) c(all.names(e), strings_in(e))))
  calls_psi <- function(exprs) any(c("C_PSI_FUN", "PSI_FUN") %in% words_in(exprs))
  psi_from_r <- calls_psi(rcode)
  psi_from_tests <- calls_psi(parsed("tests"))
  c_name <- gsub(".", "_", pkg, fixed = TRUE)

  # the package's own routines as its R code calls them: .Call or .C, with
  # their number of arguments, by symbol (C_name) or by name
  routines <- list()
  walk <- function(e) {
    if (is.call(e)) {
      f <- e[[1]]
      if (is.name(f) && as.character(f) %in% c(".Call", ".C") && length(e) >= 2) {
        what <- e[[2]]
        args <- as.list(e)[-(1:2)]
        if (!is.null(names(args))) args <- args[!names(args) %in% c("PACKAGE", "NAOK", "DUP", "ENCODING")]
        name <- if (is.name(what)) sub("^C_", "", as.character(what)) else if (is.character(what)) what else NA
        if (!is.na(name) && name != "PSI_FUN")
          routines[[name]] <<- list(interface = as.character(f), n = length(args),
                                    by_symbol = is.name(what))
      }
      parts(e)
    } else if (is.expression(e) || is.pairlist(e) || is.list(e)) parts(e)
  }
  # an argument left empty, as in x[, 1], is no expression to walk
  parts <- function(e) for (i in seq_along(e)) if (!identical(e[[i]], quote(expr = ))) walk(e[[i]])
  walk(rcode)
  by_symbol <- any(vapply(routines, `[[`, NA, "by_symbol")) || "C_PSI_FUN" %in% words_in(rcode)

  fixes <- if (!is.null(ns) && shlib %in% ns$dynlibs) ns$nativeRoutines[[shlib]]$registrationFixes
  loads <- !is.null(ns) && shlib %in% ns$dynlibs && isTRUE(ns$nativeRoutines[[shlib]]$useRegistration)
  if (!is.null(ns_error)) {
    host_lines[[sprintf("NAMESPACE does not parse (%s): mend it, then run tools/vendor again", ns_error)]] <-
      character()
  } else if (!loads || (recipe != "rcpp" && by_symbol && !identical(fixes[1], "C_"))) {
    symbol <- if ("C_PSI_FUN" %in% words_in(rcode)) "C_PSI_FUN" else
      paste0("C_", names(Filter(function(r) r$by_symbol, routines))[1])
    host_lines[[if (loads) sprintf("NAMESPACE must load the object with .fixes = \"C_\", as the R code calls %s", symbol)
                 else "NAMESPACE must load the object with its registration"]] <-
      sprintf("useDynLib(%s, .registration = TRUE%s)", shlib,
              if (by_symbol && recipe != "rcpp") ', .fixes = "C_"' else "")
  }
  if (!is.null(ns) && shlib != "Morlaven" && "Morlaven" %in% ns$dynlibs)
    host_lines[["NAMESPACE loads Morlaven, an object the package no longer builds: remove its useDynLib(Morlaven, ...)"]] <-
      character()
  if (recipe == "rcpp" && psi_from_r)
    host_lines[["the R code calls PSI_FUN through .C, which Rcpp::compileAttributes() files in the .Call table (C_PSI_FUN becomes an undefined symbol): call PSI_FUN from C++"]] <-
      character()

  if (recipe != "none") {
    code <- unlist(lapply(in_src(setdiff(own_sources, "RcppExports.cpp")), vendor_read))
    own_call <- Filter(function(r) r$interface == ".Call", routines)
    own_c <- Filter(function(r) r$interface == ".C", routines)
    decl <- c(vapply(names(own_call), function(r)
      sprintf("SEXP %s(%s);", r, paste(rep("SEXP", own_call[[r]]$n), collapse = ", ")), ""),
      vapply(names(own_c), function(r) sprintf("void %s();  /* declare it as it is defined */", r), ""))
    table <- c("#include <R.h>",
               "#include <Rinternals.h>",
               "#include <R_ext/Rdynload.h>",
               "#include \"sampling.h\"", "",
               if (length(decl) && recipe == "own") c(decl, ""),
               "static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };",
               "static const R_CMethodDef cMethods[] = {",
               "    MORLAVEN_PSI_FUN_CMETHOD(psiFunTypes),",
               if (recipe == "own") vapply(names(own_c), function(r)
                 sprintf("    {\"%s\", (DL_FUNC) (void (*)(void)) &%s, %d, NULL},", r, r, own_c[[r]]$n), ""),
               "    {NULL, NULL, 0, NULL}",
               "};",
               if (recipe == "own" && length(own_call))
                 c("static const R_CallMethodDef callMethods[] = {",
                   vapply(names(own_call), function(r)
                     sprintf("    {\"%s\", (DL_FUNC) (void (*)(void)) &%s, %d},", r, r, own_call[[r]]$n), ""),
                   "    {NULL, NULL, 0}",
                   "};"))
    calls_table <- if (recipe == "own" && length(own_call)) "callMethods" else "NULL"
    init <- if (recipe == "rcpp")
      c("", "// Rcpp::compileAttributes() then makes the R_init_ it writes call this",
        "// [[Rcpp::init]]", "void register_psi_fun(DllInfo *dll)", "{",
        "    R_registerRoutines(dll, cMethods, NULL, NULL, NULL);",
        "    R_useDynamicSymbols(dll, FALSE);", "}") else
      c("", sprintf("/* where R_init_%s is yours already, pass cMethods to its", c_name),
        " * R_registerRoutines instead */",
        sprintf("void R_init_%s(DllInfo *info)", c_name), "{",
        sprintf("    R_registerRoutines(info, cMethods, %s, NULL, NULL);", calls_table),
        "    R_useDynamicSymbols(info, FALSE);", "}")
    registers <- any(grepl("MORLAVEN_PSI_FUN_CMETHOD|\"PSI_FUN\"", code)) &&
      (recipe != "rcpp" || any(grepl("[[Rcpp::init]]", code, fixed = TRUE)))
    # a package with an R_init_ of its own is told what to add to it, never
    # to write a second one
    init_files <- Filter(function(f) any(grepl(sprintf("\\bR_init_%s[[:space:]]*\\(", c_name), vendor_read(in_src(f)))),
                         setdiff(own_sources, "RcppExports.cpp"))
    if (recipe == "own" && length(init_files)) {
      init_file <- init_files[1]
      init_code <- vendor_read(in_src(init_file))
      missing <- Filter(function(r) !any(grepl(sprintf("\"%s\"", r), init_code, fixed = TRUE)), names(routines))
      psi <- !registers && (psi_from_r || psi_from_tests)
      if (psi || length(missing)) {
        missing_call <- intersect(missing, names(own_call))
        missing_c <- intersect(missing, names(own_c))
        has_table <- function(type)
          any(grepl(sprintf("%s[[:space:]]+[[:alnum:]_]+[[:space:]]*\\[\\][[:space:]]*=[[:space:]]*\\{", type), init_code))
        has_c_table <- has_table("R_CMethodDef")
        has_call_table <- has_table("R_CallMethodDef")
        c_entries <- c(if (psi) "MORLAVEN_PSI_FUN_CMETHOD(psiFunTypes),",
                       vapply(missing_c, function(r) sprintf("{\"%s\", (DL_FUNC) (void (*)(void)) &%s, %d, NULL},",
                                                             r, r, own_c[[r]]$n), ""))
        call_entries <- vapply(missing_call, function(r)
          sprintf("{\"%s\", (DL_FUNC) (void (*)(void)) &%s, %d},", r, r, own_call[[r]]$n), "")
        top <- c(if (psi && !any(grepl("#include[[:space:]]*\"sampling.h\"", init_code))) "#include \"sampling.h\"",
                 decl[Filter(function(r) !any(grepl(sprintf("\\b%s[[:space:]]*\\(", r), init_code)),
                             c(missing_call, missing_c))],
                 if (psi && !any(grepl("psiFunTypes[[:space:]]*\\[", init_code)))
                   "static const R_NativePrimitiveArgType psiFunTypes[] = { MORLAVEN_PSI_FUN_TYPES };")
        tables <- c(if (length(c_entries) && !has_c_table)
                   c("static const R_CMethodDef morlavenCMethods[] = {", paste0("    ", c_entries),
                     "    {NULL, NULL, 0, NULL}", "};"),
                 if (length(call_entries) && !has_call_table)
                   c("static const R_CallMethodDef morlavenCallMethods[] = {", paste0("    ", call_entries),
                     "    {NULL, NULL, 0}", "};"))
        lines <- c(if (length(top)) c("after its last #include:", paste0("    ", top)),
                   if (length(tables)) c(sprintf("just before R_init_%s:", c_name), paste0("    ", tables)),
                   if (length(c_entries) && has_c_table)
                     c("first in the R_CMethodDef table it registers:", paste0("    ", c_entries)),
                   if (length(call_entries) && has_call_table)
                     c("first in the R_CallMethodDef table it registers:", paste0("    ", call_entries)),
                   if (length(c_entries) && !has_c_table)
                     "and morlavenCMethods in place of the NULL its R_registerRoutines call passes for .C routines",
                   if (length(call_entries) && !has_call_table)
                     "and morlavenCallMethods in place of the NULL its R_registerRoutines call passes for .Call routines")
        host_lines[[sprintf("src/%s's R_init_%s must register %s, which the %s%s; in src/%s", init_file, c_name,
                            paste(c(if (psi) "PSI_FUN", missing), collapse = ", "),
                            if (psi_from_r || length(missing)) "R code calls" else "tests call",
                            if (psi && !length(missing)) " through .C" else "",
                            init_file)]] <- lines
      }
    } else if (!registers && (psi_from_r || psi_from_tests))
      host_lines[[sprintf("the package's routine table must register PSI_FUN, as its %s call it through .C; in a file of its own in src/%s",
                          if (psi_from_r) "R code" else "tests",
                          if (recipe == "own" && length(routines)) ", with the package's own routines its R code calls" else "")]] <-
        c(table, init)
  }

  # .onUnload, found by parsing: a function that calls library.dynam.unload
  unloads <- Filter(function(e) is.call(e) && as.character(e[[1]]) %in% c("<-", "=") &&
                      identical(e[[2]], as.name(".onUnload")), rcode)
  unloaded <- unlist(lapply(unloads, function(e) {
    if (!"library.dynam.unload" %in% all.names(e[[3]])) return(NULL)
    found <- strings_in(e[[3]])
    if (length(found)) found else shlib
  }))
  if (!length(unloaded) || !shlib %in% unloaded)
    host_lines[[if (length(unloaded)) sprintf("the package's .onUnload unloads \"%s\", not the object it builds",
                                              unloaded[1])
                 else "the package's R code must unload the object"]] <-
      sprintf('.onUnload <- function(libpath) library.dynam.unload("%s", libpath)', shlib)

  # copies of the examples, held to the release's own, all at once: they
  # are made to work together, so a stale one is copied again with the rest
  release <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  copies <- unlist(lapply(c("R", "src"), function(dir) {
    files <- list.files(file.path(pkgdir, dir))
    files <- files[file.exists(file.path(repo, "examples", files)) & file.exists(file.path(pkgdir, dir, files))]
    files <- files[vapply(file.path(pkgdir, dir, files), function(p) any(grepl(vendor_notice, vendor_read(p))), NA)]
    if (length(files)) file.path(dir, files)
  }))
  stale <- copies[!vapply(copies, function(p) identical(vendor_read(file.path(pkgdir, p)),
                                                        vendor_read(file.path(repo, "examples", basename(p)))), NA)]
  if (length(stale))
    host_lines[[sprintf("%s differ%s from Morlaven %s's examples, which the credit names: copy %s again from its examples/ (every copy, as they work together), or keep your changes and credit them as yours",
                        paste(stale, collapse = " and "), if (length(stale) == 1) "s" else "",
                        release, paste(copies, collapse = ", "))]] <- character()
  collate <- tryCatch(read.dcf(file.path(pkgdir, "DESCRIPTION"), fields = "Collate")[1, 1],
                      error = function(e) NA)
  if (!is.na(collate)) {
    listed <- gsub("^['\"]|['\"]$", "", scan(text = collate, what = "", quiet = TRUE))
    unlisted <- basename(copies[dirname(copies) == "R" & !basename(copies) %in% listed])
    if (length(unlisted))
      host_lines[[sprintf("DESCRIPTION's Collate field must list %s: R reads only the files it lists",
                          paste(unlisted, collapse = " and "))]] <-
        paste0("Collate: ", gsub("[[:space:]]+", " ", trimws(collate)), " ",
               paste0("'", unlisted, "'", collapse = " "))
  }
  host_lines
}

## Applying it -------------------------------------------------------------------------

# Each file written whole beside its old self, read back, then renamed over
# it; DESCRIPTION last, so that a run cut short leaves the host's identity
# as it was or whole.  What is done is said as it is done.  Returns the
# number of files written.
vendor_apply <- function(plan, say = function(text) cat(text, "\n", sep = "")) {
  wrote <- 0L
  failed <- function(text) stop(vendor_condition(
    if (wrote) "vendor_failed" else "vendor_refused",
    sprintf("%s; %s", text, if (wrote) sprintf("%d files were written before it; run it again to complete", wrote)
                            else "nothing was written"),
    written = wrote))
  write_one <- function(change) {
    target <- change$target
    if (is.null(change$bytes)) {
      if (!file.remove(target)) stop("could not remove ", target)
      return()
    }
    dir.create(dirname(target), showWarnings = FALSE)
    tmp <- tempfile(vendor_temp_prefix, tmpdir = dirname(target))
    on.exit(unlink(tmp))
    # closed before it is read back and renamed, as Windows renames no open file
    ok <- tryCatch({
      con <- file(tmp, "wb")
      tryCatch(writeBin(change$bytes, con), finally = close(con))
      TRUE
    }, warning = function(w) FALSE, error = function(e) FALSE)
    if (!ok || !identical(readBin(tmp, "raw", length(change$bytes) + 1L), change$bytes))
      stop("could not write ", target, " whole (is the disk full?)")
    if (file.exists(target)) Sys.chmod(tmp, file.info(target)$mode)
    if (!file.rename(tmp, target)) stop("could not rename a new copy over ", target)
  }
  done <- character()
  last <- vapply(plan$notes, function(n) identical(n$path, plan$description), NA)
  for (n in c(plan$notes[!last], plan$notes[last])) {
    if (!is.null(n$path) && !n$path %in% done) {
      problem <- tryCatch({ write_one(plan$files[[n$path]]); NULL }, error = conditionMessage)
      if (!is.null(problem)) failed(problem)
      done <- c(done, n$path)
      wrote <- wrote + 1L
    }
    say(n$text)
  }
  wrote
}

## The command -----------------------------------------------------------------------

vendor_usage <- "usage: tools/vendor [--recipe none|own|rcpp] [--check] [--force] [--wait SECONDS] PKGDIR"

vendor_main <- function(args, repo, say = function(text) cat(text, "\n", sep = "")) {
  run <- function() {
    if (identical(args, "--help") || identical(args, "-h")) {
      say(vendor_usage)
      say("copies Morlaven's sources into the R package at PKGDIR and credits them (docs/embedding.md)")
      return(0L)
    }
    if (identical(args, "--version")) {
      say(sprintf("tools/vendor of Morlaven %s", vendor_release_of(file.path(repo, "src", "sampling.h"))))
      return(0L)
    }
    recipe <- NULL
    check_only <- force <- FALSE
    wait <- 60
    repeat {
      if (length(args) >= 2 && args[1] == "--recipe") {
        recipe <- args[2]
        args <- args[-(1:2)]
        if (!recipe %in% c("none", "own", "rcpp"))
          vendor_refuse("--recipe takes none, own or rcpp, not '%s'", recipe)
      } else if (length(args) >= 2 && args[1] == "--wait") {
        wait <- suppressWarnings(as.numeric(args[2]))
        args <- args[-(1:2)]
        if (is.na(wait) || wait < 0) vendor_refuse("--wait takes a number of seconds")
      } else if (length(args) && args[1] %in% c("--check", "--force")) {
        if (args[1] == "--check") check_only <- TRUE else force <- TRUE
        args <- args[-1]
      } else break
    }
    if (length(args) != 1 || startsWith(args[1], "-")) vendor_refuse(vendor_usage)
    pkgdir <- args[1]
    # before the lock, which would be a write in a folder that is no package
    if (!file.exists(file.path(pkgdir, "DESCRIPTION")))
      vendor_refuse("%s is not an R package (no DESCRIPTION with a Package field); nothing written", pkgdir)
    lock <- vendor_lock(pkgdir, wait)
    on.exit(vendor_unlock(lock))
    # what a run killed while writing left behind, this release's or one
    # of 1.3.0 to 1.5.0's (.tools-vendor-*)
    unlink(list.files(c(pkgdir, file.path(pkgdir, c("src", "inst"))), "^\\.#?tools-vendor-",
                      all.files = TRUE, full.names = TRUE), recursive = TRUE)
    plan <- vendor_plan(pkgdir, recipe, force, repo)
    say(plan$heading)
    if (check_only) {
      changes <- vapply(plan$notes, function(n) !is.null(n$path), NA)
      for (n in plan$notes[changes]) say(sprintf("would: %s", sub("^  ", "", n$text)))
      for (what in names(plan$todo)) say(sprintf("to do: %s", what))
      say(sprintf("%s: %s", plan$pkg, if (any(changes)) "tools/vendor would change the files above" else
                                        "nothing would change"))
      return(if (any(changes) || length(plan$todo)) 1L else 0L)
    }
    vendor_apply(plan, say)
    for (step in plan$next_steps) say(step)
    for (what in names(plan$todo)) {
      lines <- plan$todo[[what]]
      say(sprintf("to do: %s%s", what, if (length(lines)) ":" else ""))
      for (line in lines) say(paste0("    ", line))
    }
    if (length(plan$todo)) return(1L)
    say(sprintf("%s: Morlaven %s in place", plan$pkg, plan$release))
    0L
  }
  tryCatch(run(),
           vendor_refused = function(e) { say(sprintf("tools/vendor: %s", conditionMessage(e))); 2L },
           vendor_failed = function(e) { say(sprintf("tools/vendor: %s", conditionMessage(e))); 3L },
           error = function(e) {
             say(sprintf("tools/vendor: stopped by an error, with nothing written: %s", conditionMessage(e)))
             2L
           })
}
