# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
#
# What tools/vendor does, as functions a test can call:
#
#   vendor_plan(pkgdir, recipe = NULL, repo)
#     the run worked out and checked, writing nothing: a "vendor_plan" list
#     of the changes (each a file's new bytes, or NULL to remove it, and
#     what to say of it) and what the run must say besides
#   vendor_removal(pkgdir, repo)
#     the same for --remove: the copies and the credit taken back
#   vendor_apply(plan, say)
#     writes the plan, each file beside its target, read back and renamed
#     over it, DESCRIPTION last; says each change as it is made
#   vendor_main(args, repo, say)
#     the command line; returns the exit status
#
# A refusal is an error of class "vendor_refused" (exit status 2, nothing
# written); a failure part-way one of class "vendor_failed" (status 3),
# which says how many files were written.  The recipes, the credit and the
# statuses are those of docs/embedding.md.
#
# There is no lock.  Every file is written whole and renamed into place,
# DESCRIPTION last, and a run computes each file's bytes from the release
# and from what it finds, a package as a run of the release left it giving
# the same bytes again: so runs at once, or a run after one that was
# killed, end as one run leaves the package.  A run of another release
# meanwhile may leave a mix of the two, which running this one again
# undoes.  A killed run's temporary files are the next run's to remove, and
# R CMD build leaves them out (".#" names).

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
# a run's temporary files, named with its process id
vendor_temp_prefix <- ".#tools-vendor-"
# the lock folders of releases 1.3.0 to 1.7.0, which a run killed while it
# held one left behind
vendor_old_locks <- c(".tools-vendor.lock", ".#tools-vendor.lock", ".#tools-vendor.lock-break")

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

# a path below pkgdir as the package names it; pkgdir taken as it stands,
# never as a pattern
vendor_in_package <- function(path, pkgdir) {
  prefix <- paste0(pkgdir, "/")
  ifelse(startsWith(path, prefix), substring(path, nchar(prefix) + 1L), path)
}

## Text as the package wrote it ----------------------------------------------------

# A text file's lines, with its line ending and byte-order mark, so that
# what is written back differs only where it is changed
vendor_text <- function(path) {
  if (!file.exists(path)) return(list(lines = character(), eol = "\n", bom = FALSE))
  bytes <- vendor_bytes_of(path)
  bom <- length(bytes) >= 3 && identical(bytes[1:3], as.raw(c(0xef, 0xbb, 0xbf)))
  text <- rawToChar(if (bom) bytes[-(1:3)] else bytes)
  Encoding(text) <- "UTF-8"
  eol <- if (grepl("\r\n", text, fixed = TRUE, useBytes = TRUE)) "\r\n" else "\n"
  lines <- strsplit(gsub("\r\n", "\n", text, fixed = TRUE, useBytes = TRUE), "\n", fixed = TRUE)[[1]]
  list(lines = lines, eol = eol, bom = bom)
}
vendor_text_bytes <- function(text, lines)
  c(if (text$bom) as.raw(c(0xef, 0xbb, 0xbf)),
    charToRaw(enc2utf8(paste0(paste(lines, collapse = text$eol), if (length(lines)) text$eol))))

# the lines of DESCRIPTION field `name`, or NULL
vendor_field_span <- function(lines, name) {
  start <- which(startsWith(lines, paste0(name, ":")))[1]
  if (is.na(start)) return(NULL)
  end <- start
  while (end < length(lines) && grepl("^[ \t]", lines[end + 1])) end <- end + 1L
  start:end
}
# lines with the span's lines replaced by `by` (a field added at the end
# where span is NULL)
vendor_splice <- function(lines, span, by) {
  if (is.null(span)) {
    last <- max(c(0L, which(nzchar(trimws(lines)))))
    return(c(lines[seq_len(last)], by, lines[-seq_len(last)]))
  }
  c(lines[seq_len(span[1] - 1L)], by, lines[-seq_len(max(span))])
}
vendor_field_value <- function(lines, span, name)
  sub(paste0("^", name, ":"), "", paste(lines[span], collapse = "\n"))

## The credit -----------------------------------------------------------------------

vendor_files_are <- function(files) {
  listed <- if (length(files) == 1) files else
    paste(paste(head(files, -1), collapse = ", "), "and", tail(files, 1))
  sprintf(if (length(files) == 1) "The file %s is" else "The files %s are", listed)
}
vendor_credit <- function(files)
  sprintf("%s copied from Morlaven, copyright %s, under the MIT licence; see inst/COPYRIGHTS.",
          vendor_files_are(files), vendor_holder)
vendor_credit_pattern <- local({
  path <- "[[:alnum:]_./-]+"
  sprintf("The files? %s(, %s)*( and %s)? (is|are) copied from Morlaven, copyright the Morlaven authors, under the MIT licence; see inst/COPYRIGHTS\\.",
          path, path, path)
})

# DESCRIPTION's lines with a Copyright field that credits `files` (none:
# no credit): the credit on lines of its own at the field's end, the
# package's own words in it as they stand
vendor_copyright <- function(lines, files) {
  span <- vendor_field_span(lines, "Copyright")
  own <- character()
  if (!is.null(span)) {
    field <- sub("^Copyright:", "", lines[span])
    flat <- function(from) gsub("[[:space:]]+", " ", trimws(paste(field[from:length(field)], collapse = " ")))
    at <- Filter(function(i) grepl(paste0("^", vendor_credit_pattern, "$"), flat(i)), seq_along(field))
    own <- if (length(at)) lines[span][seq_len(at[1] - 1L)] else
      if (!grepl(vendor_credit_pattern, flat(1))) lines[span] else {
        # an earlier release's layout: the credit run into the package's words
        words <- trimws(sub(vendor_credit_pattern, "", flat(1)))
        if (nzchar(words)) strwrap(words, width = 72, exdent = 4, initial = "Copyright: ")
      }
  }
  credit <- if (length(files))
    strwrap(vendor_credit(files), width = 72, prefix = "    ",
            initial = if (length(own)) "    " else "Copyright: ")
  if (is.null(span) && !length(credit)) return(lines)
  vendor_splice(lines, span, c(own, credit))
}

# The person added to Authors@R, after the package's own, and to an Author
# field where there is no Authors@R; removed, the text is as it was
vendor_person <- paste0(',\n    person("', vendor_holder, '", role = c("ctb", "cph"),\n',
                        '           comment = "included Morlaven sources, under the MIT licence; see inst/COPYRIGHTS")')
vendor_author <- paste0(",\n    ", vendor_holder,
                        " [ctb, cph] (included Morlaven sources, under the MIT licence)")

# the persons of Authors@R's text, or NULL where it is not R code that
# makes them
vendor_people <- function(value) {
  people <- tryCatch(eval(parse(text = value, keep.source = FALSE), asNamespace("utils")),
                     error = function(e) NULL)
  if (inherits(people, "person")) people
}
vendor_given <- function(people)
  vapply(unclass(people), function(p) paste(p$given, collapse = " "), "")

# DESCRIPTION's lines with the Morlaven authors among the authors, as
# list(lines, wrapped): wrapped where Authors@R was one expression that a
# c() now holds with the added person, which vendor_unauthor must know
vendor_authored <- function(lines, wrapped) {
  span <- vendor_field_span(lines, "Authors@R")
  if (is.null(span)) {
    span <- vendor_field_span(lines, "Author")
    if (is.null(span) || grepl(vendor_holder, paste(lines[span], collapse = " "), fixed = TRUE))
      return(list(lines = lines, wrapped = FALSE))
    value <- paste0(vendor_field_value(lines, span, "Author"), vendor_author)
    return(list(lines = vendor_splice(lines, span, strsplit(paste0("Author:", value), "\n")[[1]]),
                wrapped = FALSE))
  }
  value <- vendor_field_value(lines, span, "Authors@R")
  people <- vendor_people(value)
  if (is.null(people)) vendor_refuse("DESCRIPTION's Authors@R does not evaluate to persons; nothing written")
  if (vendor_holder %in% vendor_given(people)) return(list(lines = lines, wrapped = wrapped))
  lead <- sub("^([[:space:]]*).*$", "\\1", value)
  body <- substring(value, nchar(lead) + 1L)
  wrapped <- !startsWith(body, "c(")
  new <- if (wrapped) paste0(lead, "c(", sub("[[:space:]]*$", "", body), vendor_person, ")") else {
    close <- max(gregexpr(")", value, fixed = TRUE)[[1]])
    before <- sub("[[:space:]]*$", "", substr(value, 1L, close - 1L))
    paste0(before, vendor_person, substring(value, nchar(before) + 1L))
  }
  added <- vendor_people(new)
  if (length(added) != length(people) + 1L || tail(vendor_given(added), 1) != vendor_holder)
    vendor_refuse("DESCRIPTION's Authors@R could not take the Morlaven authors as its last person; nothing written")
  list(lines = vendor_splice(lines, span, strsplit(paste0("Authors@R:", new), "\n")[[1]]),
       wrapped = wrapped)
}

# DESCRIPTION's lines with the person vendor_authored added taken out, or
# NULL where they name the Morlaven authors otherwise
vendor_unauthored <- function(lines, wrapped) {
  for (field in c("Authors@R", "Author")) {
    span <- vendor_field_span(lines, field)
    if (is.null(span)) next
    value <- vendor_field_value(lines, span, field)
    added <- if (field == "Author") vendor_author else vendor_person
    if (!grepl(vendor_holder, value, fixed = TRUE)) return(lines)
    if (!grepl(added, value, fixed = TRUE)) return(NULL)
    value <- sub(added, "", value, fixed = TRUE)
    if (wrapped && field == "Authors@R")
      value <- sub("(?s)^([[:space:]]*)c\\((.*)\\)$", "\\1\\2", value, perl = TRUE)
    return(vendor_splice(lines, span, strsplit(paste0(field, ":", value), "\n")[[1]]))
  }
  lines
}

# inst/COPYRIGHTS' blocks written by a run, each a span of lines
vendor_blocks <- function(lines) {
  first <- grep(paste0("^== Morlaven .*: ", vendor_marker, " ==$"), lines)
  ends <- grep("^== end of Morlaven ==$", lines)
  Filter(Negate(is.null), lapply(first, function(f) { e <- ends[ends > f]; if (length(e)) f:e[1] }))
}
vendor_wrapped_note <- "DESCRIPTION's Authors@R was one expression, which tools/vendor put in a c()."

# What the blocks recorded: the checksums of the files the run wrote, by
# path ("src/sampling.h"), and whether it wrapped Authors@R
vendor_recorded <- function(lines) {
  ours <- lines[unlist(vendor_blocks(lines))]
  sums <- regmatches(ours, regexec("^  ([0-9a-f]{32})  (src/.+)$", ours))
  sums <- sums[lengths(sums) == 3]
  list(sums = setNames(vapply(sums, `[`, "", 2), vapply(sums, `[`, "", 3)),
       wrapped = vendor_wrapped_note %in% ours)
}

# inst/COPYRIGHTS' lines with one block that credits `files` and records
# the checksums `digest` (named by path), in the place of the first block
# there was; block NULL takes every block out
vendor_copyrights <- function(lines, block) {
  spans <- vendor_blocks(lines)
  if (!length(spans)) return(if (is.null(block)) lines else c(lines, if (length(lines)) "", block))
  # the blank line before each later block goes with it
  rest <- setdiff(seq_along(lines), c(unlist(spans), Filter(function(i) i > 0 && !nzchar(lines[i]),
                                                           vapply(spans[-1], `[`, 0L, 1L) - 1L)))
  before <- lines[rest[rest < spans[[1]][1]]]
  after <- lines[rest[rest > spans[[1]][1]]]
  if (is.null(block) && length(before) && !nzchar(tail(before, 1))) before <- head(before, -1)
  c(before, block, after)
}
vendor_block <- function(release, files, digest, wrapped, repo)
  c(sprintf("== Morlaven %s: %s ==", release, vendor_marker),
    strwrap(sprintf("%s copied from Morlaven %s, copyright (c) %s %s, and distributed under the MIT licence, whose text follows. The rest of the package is under the licence its DESCRIPTION names.",
                    vendor_files_are(files),
                    release, vendor_years_of(file.path(repo, "LICENSE.md")), vendor_holder),
            width = 72),
    "", vendor_read(file.path(repo, "LICENSE.md")), "",
    "The checksums (MD5) of the files as tools/vendor wrote them:",
    sprintf("  %s  %s", digest, names(digest)),
    if (wrapped) c("", vendor_wrapped_note),
    "== end of Morlaven ==")

## What the package holds ------------------------------------------------------------

# whether a file carries Morlaven's copyright line, wherever a note of the
# host's above it has moved it; a kept edit (its name ends in ~) is the
# host's, whatever it carries
vendor_is_morlaven <- function(path)
  !endsWith(path, "~") && file.exists(path) && !dir.exists(path) &&
    any(grepl(vendor_notice, vendor_read(path)))
vendor_written <- function(path)
  file.exists(path) && any(grepl(vendor_marker, head(vendor_read(path), 2), fixed = TRUE))
vendor_md5 <- function(path) unname(tools::md5sum(path))

# The recipe: Rcpp in LinkingTo, native code of the package's own, or none
vendor_recipe <- function(pkgdir, recipe, repo) {
  linking <- tryCatch(read.dcf(file.path(pkgdir, "DESCRIPTION"), "LinkingTo")[1, 1],
                      error = function(e) NA)
  own <- setdiff(list.files(file.path(pkgdir, "src"), "\\.(c|cc|cpp|cxx|C|f|f90|f95|m|mm)$"),
                 vendor_library_files(repo))
  detected <- if (!is.na(linking) && grepl("\\bRcpp\\b", linking)) "rcpp" else if (length(own)) "own" else "none"
  recipe <- if (is.null(recipe)) detected else recipe
  if (recipe == "none" && detected != "none")
    vendor_refuse("the package has native code of its own (%s); the 'none' recipe would have R run R_init_Morlaven in place of the package's own initialisation, so its routines would never be registered; nothing written",
                  if (detected == "rcpp") "Rcpp in LinkingTo" else paste(own, collapse = ", "))
  list(recipe = recipe, detected = detected,
       files = switch(recipe, none = c("sampling.cpp", vendor_headers(repo), "registration.cpp"),
                      own = c(if (any(grepl("\\.(cc|cpp|cxx|C|mm)$", own))) "sampling.cpp" else "sampling.c",
                              vendor_headers(repo)),
                      rcpp = c("sampling.cpp", vendor_headers(repo))))
}

# the release's bytes for a file of src/ the command writes
vendor_source <- function(repo, f)
  if (f %in% c("Makevars", "Makevars.win")) vendor_makevars(repo) else
    file.path(repo, "src", if (f == "sampling.c") "sampling.cpp" else f)

# The copies in src/ that hold an edit: a library file, or a Makevars the
# command wrote, whose bytes no release wrote (tools/vendor.md5, the
# release's own, and those the package's blocks recorded)
vendor_edited <- function(src, repo, recorded) {
  known <- vendor_known_sums(repo)
  Filter(function(f) {
    kind <- if (f %in% c("Makevars", "Makevars.win")) "Makevars" else if (f == "sampling.c") "sampling.cpp" else f
    !vendor_md5(file.path(src, f)) %in%
      c(known[[kind]], vendor_md5(vendor_source(repo, f)), recorded[file.path("src", f)])
  }, vendor_ours(src, repo))
}

# the files of src/ the command wrote: copies of the library's files, and
# the Makevars it marked
vendor_ours <- function(src, repo) {
  files <- c(vendor_library_files(repo), "Makevars", "Makevars.win")
  files[vapply(file.path(src, files), function(p)
    if (basename(p) %in% c("Makevars", "Makevars.win")) vendor_written(p) else vendor_is_morlaven(p), NA)]
}

# Examples of the releases before the samplers' package, whose code it holds
vendor_examples <- c("native.c", "steps.cpp", "wrapper.R", "parallel.R")
vendor_unlinked <- function(lines) sub("^#include <Morlaven.h>$", "#include \"sampling.h\"", lines)

# What to say of the files of R/ and src/ that carry Morlaven's copyright
# line but are none of the library's: a copy of the samplers' package's own
# code is the release's; one of an earlier release's examples, or any
# other, is named
vendor_foreign <- function(pkgdir, files, repo, release) {
  code <- lapply(c(list.files(file.path(repo, "samplers", "src"), "\\.c$", full.names = TRUE),
                   list.files(file.path(repo, "samplers", "R"), "\\.R$", full.names = TRUE)),
                 function(f) vendor_unlinked(vendor_read(f)))
  said <- lapply(files, function(f) {
    if (any(vapply(code, identical, NA, vendor_unlinked(vendor_read(file.path(pkgdir, f))))))
      return(NULL)
    if (basename(f) %in% vendor_examples)
      sprintf("%s is a copy of examples/%s of an earlier Morlaven, whose code the package MorlavenSamplers now holds: import that package in place of the copy (NEWS.md says how), or credit the copy as your own",
              f, basename(f))
    else
      sprintf("%s carries Morlaven's copyright line but is no file of Morlaven %s nor of its MorlavenSamplers (samplers/): compare it with them, or credit it as your own",
              f, release)
  })
  setNames(rep(list(character()), length(unlist(said))), unlist(said))
}

# The package's name, refusing what is no package
vendor_host <- function(pkgdir) {
  description <- file.path(pkgdir, "DESCRIPTION")
  fields <- if (file.exists(description))
    tryCatch(read.dcf(description, "Package"), error = function(e) NULL)
  if (is.null(fields) || is.na(fields[1, 1]))
    vendor_refuse("%s is not an R package (no DESCRIPTION with a Package field); nothing written", pkgdir)
  src <- file.path(pkgdir, "src")
  if (dir.exists(src) && normalizePath(src) == normalizePath(pkgdir))
    vendor_refuse("src is the package's own folder (a symlink to it); nothing written")
  fields[1, 1]
}

# the release of the copy in src/, as its header names it and as
# tools/vendor.md5 knows its bytes
vendor_copy_release <- function(src, repo) {
  header <- file.path(src, "sampling.h")
  if (!vendor_is_morlaven(header)) return("of an unknown release")
  named <- vendor_release_of(header)
  releases <- vendor_releases_of(repo, "sampling.h", vendor_md5(header))
  if (is.null(releases)) sprintf("%s (an edited copy)", named) else
    if (!length(releases)) named else
      if (identical(releases, "development")) sprintf("%s (a copy from between releases)", named) else
        tail(releases, 1)
}

vendor_change <- function(path, bytes, ...) list(path = path, bytes = bytes, text = sprintf(...))
vendor_say <- function(...) list(path = NULL, text = sprintf(...))

# The library's files the recipe wants in src/, copied or updated, and
# those an earlier recipe wanted removed
vendor_copies <- function(src, kind, repo, release) {
  previous <- vendor_copy_release(src, repo)
  wanted <- lapply(kind$files, function(f) {
    from <- vendor_bytes_of(vendor_source(repo, f))
    to <- file.path(src, f)
    if (file.exists(to) && identical(from, vendor_bytes_of(to)))
      return(vendor_say("  src/%s: unchanged", f))
    vendor_change(to, from, "  src/%s: %s", f,
                  if (!file.exists(to))
                    if (f == "sampling.c") "copied from sampling.cpp, to compile as C beside the package's own C" else "copied"
                  else if (startsWith(previous, release)) sprintf("replaced, as it differed from Morlaven %s's", release)
                  else sprintf("updated from Morlaven %s to %s", previous, release))
  })
  gone <- setdiff(vendor_library_files(repo), kind$files)
  gone <- gone[vapply(file.path(src, gone), vendor_is_morlaven, NA)]
  c(wanted, lapply(gone, function(f)
    vendor_change(file.path(src, f), NULL, "  src/%s: removed, as %s", f, switch(f,
      registration.cpp = sprintf("the '%s' recipe registers PSI_FUN in the package's own table", kind$recipe),
      sampling.cpp = "the package's own code is C, and sampling.c takes its place",
      sampling.c = "the package has C++ of its own, and sampling.cpp takes its place"))))
}

# The 'none' recipe's Makevars, which names the object Morlaven: written,
# kept up, or removed where no longer needed; a Makevars of the package's
# own must rename the object itself (a to-do)
vendor_makevars_plan <- function(src, pkg, recipe, repo) {
  needs <- recipe == "none" && pkg != "Morlaven"
  bytes <- vendor_bytes_of(vendor_makevars(repo))
  changes <- list()
  todo <- list()
  ours <- character()
  for (mk in c("Makevars", "Makevars.win")) {
    path <- file.path(src, mk)
    if ((vendor_written(path) || (needs && mk == "Makevars" && !file.exists(path))) && needs)
      ours <- c(ours, mk)
    if (vendor_written(path)) {
      changes <- c(changes, list(
        if (!needs) vendor_change(path, NULL, "  src/%s: removed, as this package's object needs no renaming", mk)
        else if (identical(vendor_bytes_of(path), bytes)) vendor_say("  src/%s: unchanged", mk)
        else vendor_change(path, bytes, "  src/%s: rewritten", mk)))
    } else if (needs && file.exists(path)) {
      if (!any(grepl("Morlaven$(SHLIB_EXT)", vendor_read(path), fixed = TRUE)))
        todo[[sprintf("src/%s, the package's own, must rename the object", mk)]] <-
          vendor_read(vendor_makevars(repo))[-(1:2)]
    } else if (needs && mk == "Makevars") {
      changes <- c(changes, list(vendor_change(path, bytes, "  src/Makevars: written, to name the shared object Morlaven")))
    }
  }
  list(changes = changes, todo = todo, ours = ours)
}

# the files of R/ and src/ that carry Morlaven's copyright line once the
# changes are made
vendor_credited <- function(pkgdir, changes) {
  changed <- Filter(function(ch) !is.null(ch$path), changes)
  removed <- as.character(unlist(lapply(Filter(function(ch) is.null(ch$bytes), changed), `[[`, "path")))
  added <- as.character(unlist(lapply(Filter(function(ch) !is.null(ch$bytes) && any(grepl(vendor_notice, rawToChar(ch$bytes))),
                                changed), `[[`, "path")))
  unlist(lapply(c("R", "src"), function(dir) {
    here <- file.path(pkgdir, dir, list.files(file.path(pkgdir, dir)))
    files <- union(here[vapply(here, vendor_is_morlaven, NA) & !here %in% removed],
                   added[dirname(added) == file.path(pkgdir, dir)])
    if (length(files)) file.path(dir, sort(basename(files)))
  }))
}

# DESCRIPTION and inst/COPYRIGHTS crediting `files`, the block recording
# the checksums of `ours` (paths in src/ the command wrote, as they will
# be): the changes, DESCRIPTION's last
vendor_credit_changes <- function(pkgdir, files, ours, release, repo) {
  description <- file.path(pkgdir, "DESCRIPTION")
  copyrights <- file.path(pkgdir, "inst", "COPYRIGHTS")
  desc <- vendor_text(description)
  kept <- vendor_text(copyrights)
  lines <- vendor_copyright(desc$lines, files)
  authored <- vendor_authored(lines, vendor_recorded(kept$lines)$wrapped)
  digest <- vapply(ours, function(p) vendor_md5(vendor_source(repo, basename(p))), "")
  names(digest) <- file.path("src", basename(ours))
  block <- vendor_block(release, files, digest, authored$wrapped, repo)
  new <- vendor_copyrights(kept$lines, block)
  c(if (!identical(new, kept$lines))
      list(vendor_change(copyrights, vendor_text_bytes(kept, new), "  inst/COPYRIGHTS: Morlaven's credit %s",
                         if (length(vendor_blocks(kept$lines))) "rewritten" else if (length(kept$lines)) "added" else "written")),
    vendor_description_change(desc, description, authored$lines,
                               c(if (!identical(lines, desc$lines)) "its Copyright field credits the included files",
                                 if (!identical(authored$lines, lines)) "the Morlaven authors are among its authors as ctb and cph")))
}

# DESCRIPTION's new lines as a change, once they read back as the same fields
vendor_description_change <- function(desc, description, lines, what) {
  if (identical(lines, desc$lines)) return(list())
  fields <- function(text) tryCatch(colnames(read.dcf(textConnection(paste(text, collapse = "\n")))),
                                    error = function(e) NULL)
  before <- fields(desc$lines)
  if (is.null(fields(lines)) || !setequal(fields(lines), setdiff(union(before, "Copyright"),
                                                                 if (!any(startsWith(lines, "Copyright:"))) "Copyright")))
    vendor_refuse("DESCRIPTION's new text does not read back whole; nothing written")
  list(vendor_change(description, vendor_text_bytes(desc, lines), "  DESCRIPTION: %s",
                     paste(what, collapse = "; ")))
}

# Each change's target, once every one can be written: a symlink is
# followed while it stays inside the package, and one that leaves it or
# leads nowhere is refused, as is a folder that is a file, and a file or
# folder this user cannot write
vendor_targets <- function(pkgdir, changes) {
  root <- normalizePath(pkgdir)
  inside <- function(path) startsWith(path, paste0(root, "/"))
  is_link <- function(path) { to <- Sys.readlink(path); !is.na(to) && nzchar(to) }
  shown <- function(path) vendor_in_package(path, pkgdir)
  problem <- function(ch) {
    path <- ch$path
    folder <- dirname(path)
    if (is_link(path) && (!file.exists(path) || !inside(normalizePath(path))))
      return(sprintf("%s is a symlink that %s", shown(path),
                     if (file.exists(path)) "leads out of the package" else "leads nowhere"))
    if (!is_link(path) && is_link(folder) && (!dir.exists(folder) || !inside(normalizePath(folder))))
      return(sprintf("%s is a symlink that %s", shown(folder),
                     if (dir.exists(folder)) "leads out of the package" else "leads nowhere"))
    if (file.exists(folder) && !dir.exists(folder))
      return(sprintf("%s is a file, not a folder", shown(folder)))
    if (file.exists(path) && file.access(path, 2) != 0)
      return(sprintf("%s cannot be written", shown(path)))
    if (file.access(if (dir.exists(folder)) folder else dirname(folder), 2) != 0)
      return(sprintf("%s cannot be written in", if (dir.exists(folder)) shown(folder) else "the package"))
    NULL
  }
  problems <- unique(unlist(lapply(Filter(function(ch) !is.null(ch$path), changes), problem)))
  if (length(problems))
    vendor_refuse("nothing written:\n  %s", paste(problems, collapse = "\n  "))
  lapply(changes, function(ch) {
    if (!is.null(ch$path)) {
      target <- ch$path
      if (is_link(target)) target <- normalizePath(target)
      else if (is_link(dirname(target))) target <- file.path(normalizePath(dirname(target)), basename(target))
      ch$target <- target
    }
    ch
  })
}

vendor_result <- function(pkgdir, pkg, heading, changes, todo, next_steps = NULL, release)
  structure(list(pkgdir = pkgdir, pkg = pkg, heading = heading, release = release,
                 changes = vendor_targets(pkgdir, changes), todo = todo, next_steps = next_steps),
            class = "vendor_plan")

## The plan ----------------------------------------------------------------------------

vendor_plan <- function(pkgdir, recipe = NULL, repo) {
  pkg <- vendor_host(pkgdir)
  release <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  src <- file.path(pkgdir, "src")
  kind <- vendor_recipe(pkgdir, recipe, repo)
  recorded <- vendor_recorded(vendor_text(file.path(pkgdir, "inst", "COPYRIGHTS"))$lines)
  edited <- vendor_edited(src, repo, recorded$sums)
  own <- Filter(function(f) file.exists(file.path(src, f)) && !vendor_is_morlaven(file.path(src, f)),
                kind$files)
  blocked <- c(sprintf("src/%s differs from every copy a release of Morlaven wrote, so it holds an edit of the package's: carry the edit into a file of the package's own and delete the copy, then run tools/vendor again", edited),
               sprintf("src/%s is the package's own, not a copy of Morlaven's", own))
  if (length(blocked))
    vendor_refuse("nothing written:\n  %s", paste(blocked, collapse = "\n  "))
  makevars <- vendor_makevars_plan(src, pkg, kind$recipe, repo)
  changes <- c(vendor_copies(src, kind, repo, release), makevars$changes)
  credited <- vendor_credited(pkgdir, changes)
  changes <- c(changes, vendor_credit_changes(pkgdir, credited, file.path(src, c(kind$files, makevars$ours)),
                                              release, repo))
  library_paths <- file.path("src", vendor_library_files(repo))
  todo <- c(makevars$todo, vendor_foreign(pkgdir, setdiff(credited, library_paths), repo, release))
  heading <- sprintf("%s: the '%s' recipe%s, Morlaven %s", pkg, kind$recipe,
                     if (kind$recipe == kind$detected) "" else sprintf(" (detected: '%s')", kind$detected),
                     release)
  next_steps <- if (kind$recipe == "rcpp" && !file.exists(file.path(src, "RcppExports.cpp")))
    sprintf("next: the package has no src/RcppExports.cpp yet: run Rcpp::compileAttributes(\"%s\"), which writes it with the R_init_ that calls register_psi_fun",
            pkgdir)
  vendor_result(pkgdir, pkg, heading, changes, todo, next_steps, release)
}

# --remove: the copies and the Makevars the command wrote removed, and its
# credit taken out of DESCRIPTION and inst/COPYRIGHTS, so that the package
# is as it was before the first run, its own edits to its own files kept.
# A copy that holds an edit of the package's is refused, as removing it
# would lose the edit.
vendor_removal <- function(pkgdir, repo) {
  pkg <- vendor_host(pkgdir)
  release <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  src <- file.path(pkgdir, "src")
  copyrights <- file.path(pkgdir, "inst", "COPYRIGHTS")
  kept <- vendor_text(copyrights)
  if (!length(vendor_blocks(kept$lines)))
    vendor_refuse("%s holds no credit of tools/vendor's (inst/COPYRIGHTS), so there is nothing of its to remove; nothing written", pkg)
  recorded <- vendor_recorded(kept$lines)
  edited <- vendor_edited(src, repo, recorded$sums)
  if (length(edited))
    vendor_refuse("nothing written:\n  %s", paste(sprintf("src/%s holds an edit of the package's, which removing it would lose: carry the edit into a file of the package's own, or restore the copy, then run tools/vendor --remove again", edited), collapse = "\n  "))
  ours <- vendor_ours(src, repo)
  changes <- lapply(ours, function(f) vendor_change(file.path(src, f), NULL, "  src/%s: removed", f))
  rest <- vendor_copyrights(kept$lines, NULL)
  changes <- c(changes, list(
    if (any(nzchar(trimws(rest)))) vendor_change(copyrights, vendor_text_bytes(kept, rest), "  inst/COPYRIGHTS: Morlaven's credit removed")
    else vendor_change(copyrights, NULL, "  inst/COPYRIGHTS: removed, as it held Morlaven's credit alone")))
  desc <- vendor_text(file.path(pkgdir, "DESCRIPTION"))
  lines <- vendor_copyright(desc$lines, character())
  authors <- vendor_unauthored(lines, recorded$wrapped)
  todo <- list()
  if (is.null(authors)) {
    todo[["DESCRIPTION names the Morlaven authors in a layout an earlier release wrote: take that person out yourself"]] <- character()
    authors <- lines
  }
  changes <- c(changes, vendor_description_change(desc, file.path(pkgdir, "DESCRIPTION"), authors,
                                                  "Morlaven's credit taken out"))
  left <- setdiff(vendor_credited(pkgdir, changes), file.path("src", ours))
  for (f in left)
    todo[[sprintf("%s carries Morlaven's copyright line, and its credit is gone: credit it as your own, or delete it", f)]] <- character()
  vendor_result(pkgdir, pkg, sprintf("%s: Morlaven %s's copies and credit removed", pkg, release),
                changes, todo, release = release)
}

## Applying it -------------------------------------------------------------------------

# Each file written whole beside its old self, read back, then renamed over
# it; DESCRIPTION last, so that a run cut short leaves the package's
# identity as it was or whole.  What is done is said as it is done.
# Returns the number of files written.
vendor_apply <- function(plan, say = function(text) cat(text, "\n", sep = "")) {
  wrote <- 0L
  for (ch in plan$changes) {
    if (!is.null(ch$path)) {
      problem <- tryCatch({ vendor_write(ch); NULL }, error = conditionMessage)
      if (!is.null(problem))
        stop(vendor_condition(if (wrote) "vendor_failed" else "vendor_refused",
                              sprintf("%s; %s", problem,
                                      if (wrote) sprintf("%d files were written before it; run it again to complete", wrote)
                                      else "nothing was written"),
                              written = wrote))
      wrote <- wrote + 1L
    }
    say(ch$text)
  }
  wrote
}

vendor_write <- function(change) {
  target <- change$target
  if (is.null(change$bytes)) {
    if (!file.remove(target)) stop("could not remove ", target)
    return(invisible())
  }
  dir.create(dirname(target), showWarnings = FALSE)
  tmp <- tempfile(paste0(vendor_temp_prefix, Sys.getpid(), "-"), tmpdir = dirname(target))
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

# What runs killed part-way left: their temporary files (a live run's
# spared), those of releases before 1.8 and their locks
vendor_leftovers <- function(pkgdir) {
  alive <- function(pid) !is.na(pid) && (pid == Sys.getpid() || (if (dir.exists("/proc/self"))
    dir.exists(file.path("/proc", pid)) else isTRUE(tools::pskill(pid, 0L))))
  found <- list.files(c(pkgdir, file.path(pkgdir, c("src", "inst"))), "^\\.#?tools-vendor",
                      all.files = TRUE, full.names = TRUE)
  pid <- suppressWarnings(as.integer(sub("^\\.#tools-vendor-([0-9]+)-.*$", "\\1", basename(found))))
  lock <- basename(found) %in% vendor_old_locks
  held <- vapply(found[lock], function(dir) {
    file <- list.files(dir, "pid$", all.files = TRUE, full.names = TRUE)
    id <- if (length(file)) suppressWarnings(as.integer(readLines(file[1], n = 1, warn = FALSE)))
    if (length(id)) id else NA_integer_
  }, 0L)
  pid[lock] <- held
  unlink(found[!vapply(pid, alive, NA)], recursive = TRUE)
}

# folders the removal emptied go too
vendor_prune <- function(pkgdir)
  for (dir in file.path(pkgdir, c("inst", "src")))
    if (dir.exists(dir) && !length(list.files(dir, all.files = TRUE, no.. = TRUE))) unlink(dir, recursive = TRUE)

## The command -----------------------------------------------------------------------

vendor_usage <- "usage: tools/vendor [--recipe none|own|rcpp] [--check] PKGDIR | tools/vendor --remove PKGDIR"

vendor_main <- function(args, repo, say = function(text) cat(text, "\n", sep = "")) {
  tryCatch(vendor_run(args, repo, say),
           vendor_refused = function(e) { say(sprintf("tools/vendor: %s", conditionMessage(e))); 2L },
           vendor_failed = function(e) { say(sprintf("tools/vendor: %s", conditionMessage(e))); 3L },
           error = function(e) {
             say(sprintf("tools/vendor: stopped by an error, with nothing written: %s", conditionMessage(e)))
             2L
           })
}

vendor_run <- function(args, repo, say) {
  release <- vendor_release_of(file.path(repo, "src", "sampling.h"))
  if (identical(args, "--help") || identical(args, "-h")) {
    say(vendor_usage)
    say("copies Morlaven's sources into the R package at PKGDIR and credits them, or takes them back (docs/embedding.md)")
    return(0L)
  }
  if (identical(args, "--version")) {
    say(sprintf("tools/vendor of Morlaven %s", release))
    return(0L)
  }
  recipe <- NULL
  mode <- "copy"
  while (length(args) > 1 && startsWith(args[1], "--")) {
    if (args[1] == "--recipe") {
      recipe <- args[2]
      if (!recipe %in% c("none", "own", "rcpp")) vendor_refuse("--recipe takes none, own or rcpp, not '%s'", recipe)
      args <- args[-(1:2)]
    } else if (args[1] %in% c("--check", "--remove") && mode == "copy") {
      mode <- sub("^--", "", args[1])
      args <- args[-1]
    } else vendor_refuse(vendor_usage)
  }
  if (length(args) != 1 || startsWith(args[1], "-") || (mode == "remove" && !is.null(recipe)))
    vendor_refuse(vendor_usage)
  pkgdir <- args[1]
  plan <- if (mode == "remove") vendor_removal(pkgdir, repo) else vendor_plan(pkgdir, recipe, repo)
  say(plan$heading)
  changes <- Filter(function(ch) !is.null(ch$path), plan$changes)
  if (mode == "check") {
    for (ch in changes) say(sprintf("would: %s", sub("^  ", "", ch$text)))
    for (what in names(plan$todo)) say(sprintf("to do: %s", what))
    say(sprintf("%s: %s", plan$pkg, if (length(changes)) "tools/vendor would change the files above" else "nothing would change"))
    return(if (length(changes) || length(plan$todo)) 1L else 0L)
  }
  vendor_leftovers(pkgdir)
  vendor_apply(plan, say)
  if (mode == "remove") vendor_prune(pkgdir)
  for (step in plan$next_steps) say(step)
  for (what in names(plan$todo)) {
    lines <- plan$todo[[what]]
    say(sprintf("to do: %s%s", what, if (length(lines)) ":" else ""))
    for (line in lines) say(paste0("    ", line))
  }
  if (length(plan$todo)) return(1L)
  if (mode == "copy") say(sprintf("%s: Morlaven %s in place", plan$pkg, release))
  0L
}
