# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
#
# tools/vendor.md5 kept: the checksums of every version of the library's
# files in the repository's history and of each release, which
# tools/vendor reads (vendor_sums_table in tools/vendor.R).  Kept by
# tools/release and, after each change to src/ is committed, by
#   Rscript -e 'source("tools/vendor.R"); source("tools/sums.R"); vendor_write_sums(".")'
# It uses tools/vendor.R's functions, sourced first.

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
