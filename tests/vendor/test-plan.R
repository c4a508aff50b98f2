# tools/vendor's functions (tools/vendor.R) on small fixture trees: what a
# run copies, credits, refuses and says, what --remove gives back, and its
# failures.
repo <- normalizePath("../..")
source(file.path(repo, "tools", "vendor.R"), local = TRUE)
source(file.path(repo, "tools", "sums.R"), local = TRUE)

# a copy of the host fixture tests/package/FIXTURE, as NAME, in a folder of
# its own; the C host with the samplers' package's routines beside its own
# code, as the package suite assembles it
host <- function(fixture, name = fixture) {
  parent <- tempfile("host")
  dir.create(parent)
  file.copy(file.path(repo, "tests", "package", fixture), parent, recursive = TRUE)
  dir <- file.path(parent, name)
  if (name != fixture) file.rename(file.path(parent, fixture), dir)
  if (fixture %in% c("stirdraw", "stircall"))
    file.copy(file.path(repo, "samplers", "R", "draws.R"), file.path(dir, "R"))
  if (fixture == "stircall") {
    file.copy(file.path(repo, "samplers", "R", "steps.R"), file.path(dir, "R"))
    writeLines(vendor_unlinked(readLines(file.path(repo, "samplers", "src", "steps.c"))),
               file.path(dir, "src", "steps.c"))
  }
  dir
}
# the command on DIR, from the checkout FROM: its status and what it said
run <- function(dir, ..., from = repo) {
  said <- character()
  status <- vendor_main(c(..., dir), from, say = function(text) said <<- c(said, text))
  list(status = status, said = said)
}
said <- function(r, text) any(grepl(text, r$said, fixed = TRUE))
# every file of a tree and its checksum
tree <- function(dir) {
  files <- list.files(dir, recursive = TRUE, all.files = TRUE)
  setNames(unname(tools::md5sum(file.path(dir, files))), files)
}
# a checkout whose earlier releases also shipped FILES (paths, named as the
# library's files are)
with_release <- function(files) {
  fake <- tempfile("checkout")
  dir.create(file.path(fake, "tools"), recursive = TRUE)
  file.copy(file.path(repo, c("src", "samplers", "LICENSE.md")), fake, recursive = TRUE)
  file.copy(file.path(repo, "tools", c("vendor.md5", "Makevars.none")), file.path(fake, "tools"))
  cat(paste(unname(tools::md5sum(files)), names(files)), sep = "\n",
      file = file.path(fake, "tools", "vendor.md5"), append = TRUE)
  fake
}

test_that("each recipe copies the release's files and credits them; a second run changes nothing; --remove gives the package back", {
  headers <- vendor_headers(repo)
  cases <- list(list(fixture = "stirdraw", recipe = "none",
                     files = c("sampling.cpp", headers, "registration.cpp"), own = "R/draws.R"),
                list(fixture = "stircall", recipe = "own", files = c("sampling.c", headers),
                     own = c("R/draws.R", "R/steps.R", "src/steps.c")),
                list(fixture = "stirrcpp", recipe = "rcpp", files = c("sampling.cpp", headers)))
  for (cs in cases) {
    dir <- host(cs$fixture)
    original <- tree(dir)
    r <- run(dir)
    expect_identical(r$status, 0L, label = paste(cs$fixture, paste(r$said, collapse = "\n")))
    expect_true(said(r, sprintf("the '%s' recipe", cs$recipe)), label = cs$fixture)
    for (f in cs$files)
      expect_identical(unname(tools::md5sum(file.path(dir, "src", f))),
                       unname(tools::md5sum(file.path(repo, "src", sub("sampling.c$", "sampling.cpp", f)))),
                       label = paste(cs$fixture, f))
    # every file with Morlaven's copyright line is credited, the copied
    # samplers' code too, and the Morlaven authors are the last author
    copyright <- gsub("\\s+", " ", read.dcf(file.path(dir, "DESCRIPTION"), "Copyright")[1, 1])
    for (f in c(file.path("src", cs$files), cs$own))
      expect_match(copyright, f, fixed = TRUE, label = paste(cs$fixture, f))
    people <- eval(parse(text = read.dcf(file.path(dir, "DESCRIPTION"), "Authors@R")[1, 1]))
    expect_identical(tail(people, 1)$given, "the Morlaven authors")
    expect_true("cph" %in% tail(people, 1)$role)
    done <- tree(dir)
    expect_identical(run(dir)$status, 0L)
    expect_identical(tree(dir), done, label = paste(cs$fixture, "after a second run"))
    r <- run(dir, "--remove")
    expect_identical(r$status, if (length(cs$own)) 1L else 0L, label = paste(r$said, collapse = "\n"))
    for (f in cs$own) expect_true(said(r, paste(f, "carries Morlaven's copyright line")), label = f)
    expect_identical(tree(dir), original, label = paste(cs$fixture, "after --remove"))
  }
  # the Rcpp host is told to write its RcppExports
  r <- run(host("stirrcpp"))
  expect_true(said(r, "next: the package has no src/RcppExports.cpp yet: run Rcpp::compileAttributes("))
})

test_that("the host's own text is kept: its layout, line endings, notices and words, through a run and --remove", {
  dir <- host("stirdraw")
  description <- file.path(dir, "DESCRIPTION")
  # one person as an expression of its own, CRLF, UTF-8, a Copyright field
  # of the host's own; a COPYRIGHTS of its own
  lines <- sub("^Authors@R: c\\((.*)$", "Authors@R: \\1", readLines(description))
  lines <- sub("^    role = c\\(\"aut\", \"cre\"\\)\\))$", "    role = c(\"aut\", \"cre\"))", lines)
  lines <- c(sub("^Title: .*", "Title: Draws for J\u00fcrgen M\u00fcller's Tests", lines),
             "Copyright: The tests are the host's own,", "    and so is this line.")
  writeBin(charToRaw(enc2utf8(paste0(paste(lines, collapse = "\r\n"), "\r\n"))), description)
  dir.create(file.path(dir, "inst"))
  writeLines("The package's own notice.", file.path(dir, "inst", "COPYRIGHTS"))
  original <- tree(dir)
  r <- run(dir)
  expect_identical(r$status, 0L, label = paste(r$said, collapse = "\n"))
  text <- rawToChar(readBin(description, "raw", 1e5))
  expect_false(grepl("[^\r]\n", text))
  expect_match(text, "Copyright: The tests are the host's own,\r\n    and so is this line.\r\n    The files", fixed = TRUE)
  people <- eval(parse(text = read.dcf(description, "Authors@R")[1, 1]))
  expect_identical(vapply(unclass(people), `[[`, "", "given"), c("Morlaven", "the Morlaven authors"))
  expect_identical(readLines(file.path(dir, "inst", "COPYRIGHTS"))[1:2], c("The package's own notice.", ""))
  # an earlier run's blocks, repeated, come down to one
  copyrights <- file.path(dir, "inst", "COPYRIGHTS")
  kept <- readLines(copyrights)
  writeLines(c(kept, "", kept[-(1:2)]), copyrights)
  expect_identical(run(dir)$status, 0L)
  expect_identical(readLines(copyrights), kept)
  expect_identical(run(dir, "--remove")$status, 1L)
  expect_identical(tree(dir)[names(original)], original)
  expect_setequal(names(tree(dir)), names(original))
})

test_that("the credit gives the years of the release's own notice", {
  fake <- with_release(character())
  license <- file.path(fake, "LICENSE.md")
  writeLines(sub("^Copyright \\(c\\) 2026", "Copyright (c) 2026-2027", readLines(license)), license)
  dir <- host("stirdraw")
  expect_identical(run(dir, from = fake)$status, 0L)
  credit <- paste(readLines(file.path(dir, "inst", "COPYRIGHTS")), collapse = " ")
  expect_match(credit, "copyright (c) 2026-2027 the Morlaven authors", fixed = TRUE)
})

test_that("what cannot be done is refused by a condition of its own, with nothing written", {
  plain <- tempfile("plain")
  dir.create(plain)
  own <- host("stirdraw")
  dir.create(file.path(own, "src"))
  writeLines("int sampling;", file.path(own, "src", "sampling.cpp"))
  persons <- host("stirdraw")
  writeLines(c(readLines(file.path(persons, "DESCRIPTION")), "Authors@R: 42"),
             file.path(persons, "DESCRIPTION"))
  refusals <- list(
    list(quote(vendor_plan(plain, repo = repo)), "is not an R package"),
    list(quote(vendor_plan(host("stircall"), recipe = "none", repo = repo)), "has native code of its own"),
    list(quote(vendor_plan(own, repo = repo)), "src/sampling.cpp is the package's own"),
    list(quote(vendor_removal(host("stirdraw"), repo = repo)), "nothing of its to remove"))
  for (r in refusals)
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, class = "vendor_refused", label = deparse(r[[1]])[1])
})

test_that("a copy of an earlier release is updated, saying from which", {
  dir <- host("stirdraw")
  run(dir)
  old <- file.path(tempfile("old"), c("sampling.h", "sampling.cpp"))
  dir.create(dirname(old[1]))
  writeLines(sub('MORLAVEN_VERSION "[0-9.]*"', 'MORLAVEN_VERSION "1.0.0"', readLines(file.path(repo, "src", "sampling.h"))), old[1])
  writeLines(c(readLines(file.path(repo, "src", "sampling.cpp")), "/* a line of 1.0.0 */"), old[2])
  file.copy(old, file.path(dir, "src"), overwrite = TRUE)
  r <- run(dir, from = with_release(setNames(old, basename(old))))
  expect_identical(r$status, 0L, label = paste(r$said, collapse = "\n"))
  expect_true(said(r, "src/sampling.h: updated from Morlaven 1.0.0 to"))
  expect_identical(readLines(file.path(dir, "src", "sampling.cpp")), readLines(file.path(repo, "src", "sampling.cpp")))
})

test_that("a copy that holds an edit is refused, by a run and by --remove, with nothing written", {
  edit <- function(path, line) cat(line, "\n", file = path, append = TRUE, sep = "")
  dir <- host("stirdraw")
  run(dir)
  edit(file.path(dir, "src", "sampling.cpp"), "/* the package's patch */")
  edit(file.path(dir, "src", "Makevars"), "PKG_CPPFLAGS = -DHOST")
  before <- tree(dir)
  for (args in list(character(), "--remove")) {
    r <- run(dir, args)
    expect_identical(r$status, 2L)
    expect_true(said(r, "src/sampling.cpp "))
    expect_true(said(r, "src/Makevars "))
    expect_identical(tree(dir), before, label = paste(c("run", args), collapse = " "))
  }
  # a C host's patched sampling.c; an adapted registration unit on a change of recipe
  c_host <- host("stircall")
  run(c_host)
  edit(file.path(c_host, "src", "sampling.c"), "/* patched */")
  expect_identical(run(c_host)$status, 2L)
  dir <- host("stirdraw")
  run(dir)
  edit(file.path(dir, "src", "registration.cpp"), "/* the package's own registration */")
  writeLines("int own;", file.path(dir, "src", "own.c"))
  expect_identical(run(dir)$status, 2L)
  expect_true(file.exists(file.path(dir, "src", "registration.cpp")))
})

test_that("copies of earlier releases' examples and strange copies are named, not said to be in place", {
  dir <- host("stircall")
  writeLines(c("# SPDX-License-Identifier: MIT", "# Copyright (c) 2026 the Morlaven authors",
               "table_counts <- function(step, counts, theta, extra) NULL"),
             file.path(dir, "R", "wrapper.R"))
  cat("/* a line of another release */\n", file = file.path(dir, "src", "steps.c"), append = TRUE)
  r <- run(dir)
  expect_identical(r$status, 1L)
  expect_true(said(r, "R/wrapper.R is a copy of examples/wrapper.R of an earlier Morlaven"))
  expect_true(said(r, "src/steps.c carries Morlaven's copyright line but is no file of Morlaven"))
  expect_false(any(grepl("in place$", r$said)))
})

test_that("a host switching recipe loses what the old one needed; an own Makevars is told what to add", {
  dir <- host("stirdraw")
  run(dir)
  writeLines("int own;", file.path(dir, "src", "own.c"))
  r <- run(dir)
  expect_true(said(r, "src/registration.cpp: removed"))
  expect_true(said(r, "src/Makevars: removed"))
  expect_true(file.exists(file.path(dir, "src", "sampling.c")))
  expect_false(file.exists(file.path(dir, "src", "sampling.cpp")))
  kept <- host("stirdraw")
  dir.create(file.path(kept, "src"))
  writeLines("PKG_CPPFLAGS = -DKEPT", file.path(kept, "src", "Makevars"))
  r <- run(kept)
  expect_identical(r$status, 1L)
  expect_true(said(r, "mv $(SHLIB) Morlaven$(SHLIB_EXT)"))
  expect_identical(readLines(file.path(kept, "src", "Makevars")), "PKG_CPPFLAGS = -DKEPT")
})

test_that("a write that fails leaves status 2 with nothing written, or 3 part-way, and no leftovers", {
  dir <- host("stirdraw")
  plan <- vendor_plan(dir, repo = repo)
  # the first file's folder turned into a file after the plan was made
  writeLines("not a folder", file.path(dir, "src"))
  err <- tryCatch(vendor_apply(plan, say = function(text) NULL), error = identity)
  expect_s3_class(err, "vendor_refused")
  expect_match(conditionMessage(err), "nothing was written")
  dir <- host("stirdraw")
  plan <- vendor_plan(dir, repo = repo)
  writeLines("not a folder", file.path(dir, "inst"))
  err <- tryCatch(vendor_apply(plan, say = function(text) NULL), error = identity)
  expect_s3_class(err, "vendor_failed")
  expect_gt(err$written, 0)
  expect_false(any(grepl("^\\.#tools-vendor", list.files(dir, recursive = TRUE, all.files = TRUE))))
})

test_that("what runs of this or earlier releases left is removed, a live run's spared", {
  dir <- host("stirdraw")
  dead <- max(as.integer(list.files("/proc", "^[0-9]+$")), 1L) + 100000L
  dir.create(file.path(dir, ".tools-vendor.lock"))
  writeLines(as.character(dead), file.path(dir, ".tools-vendor.lock", "pid"))
  dir.create(file.path(dir, ".#tools-vendor.lock"))
  dir.create(file.path(dir, "src"))
  writeLines("x", file.path(dir, "src", ".tools-vendor-1a2b"))
  writeLines("x", file.path(dir, "src", sprintf(".#tools-vendor-%d-1a2b", dead)))
  live <- file.path(dir, "src", sprintf(".#tools-vendor-%d-3c4d", Sys.getpid()))
  writeLines("x", live)
  expect_identical(run(dir)$status, 0L)
  expect_identical(grep("tools-vendor", list.files(dir, recursive = TRUE, all.files = TRUE, include.dirs = TRUE),
                        value = TRUE), file.path("src", basename(live)))
})

test_that("tools/vendor.md5 holds every version of the library's files in the history", {
  skip_if_not(dir.exists(file.path(repo, ".git")), "no git history in this tree")
  known <- vendor_known_sums(repo)
  history <- vendor_history_sums(repo)
  for (f in names(history))
    expect_true(all(history[[f]] %in% known[[f]]), label = f)
})

test_that("--help and --version answer, with status 0; a wrong command line is refused", {
  expect_identical(run(character(), "--help")$status, 0L)
  r <- run(character(), "--version")
  expect_identical(r$status, 0L)
  expect_true(said(r, "tools/vendor of Morlaven "))
  expect_identical(run(host("stirdraw"), "--remove", "--recipe", "none")$status, 2L)
  expect_identical(run(host("stirdraw"), "--force")$status, 2L)
})
