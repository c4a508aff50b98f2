# tools/vendor's functions (tools/vendor.R) on small fixture trees: what a
# run writes, keeps, refuses and prints, its lock, and its failures.
repo <- normalizePath("../..")
source(file.path(repo, "tools", "vendor.R"), local = TRUE)

# a copy of the host fixture tests/package/FIXTURE, as NAME, in a folder of
# its own; the C host with examples/native.c beside its own code
host <- function(fixture, name = fixture) {
  parent <- tempfile("host")
  dir.create(parent)
  file.copy(file.path(repo, "tests", "package", fixture), parent, recursive = TRUE)
  dir <- file.path(parent, name)
  if (name != fixture) file.rename(file.path(parent, fixture), dir)
  if (fixture == "stircall") file.copy(file.path(repo, "examples", "native.c"), file.path(dir, "src"))
  if (fixture == "stirrcpp") file.copy(file.path(repo, "examples", "steps.cpp"), file.path(dir, "src"))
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
  file.copy(file.path(repo, c("src", "examples", "LICENSE.md")), fake, recursive = TRUE)
  file.copy(file.path(repo, "tools", c("vendor.md5", "Makevars.none")), file.path(fake, "tools"))
  cat(paste(unname(tools::md5sum(files)), names(files)), sep = "\n",
      file = file.path(fake, "tools", "vendor.md5"), append = TRUE)
  fake
}
# a COPYRIGHTS block as release 1.2.0 wrote it, with no checksums
without_sums <- function(dir) {
  path <- file.path(dir, "inst", "COPYRIGHTS")
  lines <- readLines(path)
  from <- grep("^The checksums \\(MD5\\)", lines)
  writeLines(lines[-(from:(grep("^== end of Morlaven", lines) - 1))], path)
}

test_that("each recipe copies the release's files, credits them, and a second run changes nothing", {
  headers <- vendor_headers(repo)
  cases <- list(list(fixture = "stirdraw", recipe = "none",
                     files = c("sampling.cpp", headers, "registration.cpp", "Makevars")),
                list(fixture = "stircall", recipe = "own", files = c("sampling.c", headers),
                     example = "src/native.c"),
                list(fixture = "stirrcpp", recipe = "rcpp", files = c("sampling.cpp", headers),
                     example = "src/steps.cpp"))
  for (cs in cases) {
    dir <- host(cs$fixture)
    plan <- vendor_plan(dir, repo = repo)
    expect_identical(plan$recipe, cs$recipe, label = cs$fixture)
    planned <- basename(names(plan$files))
    expect_true(all(cs$files %in% planned), label = paste(cs$fixture, "files"))
    r <- run(dir)
    expect_identical(r$status, 0L, label = paste(cs$fixture, paste(r$said, collapse = "\n")))
    # the examples copied are credited as the library's files are
    if (!is.null(cs$example))
      expect_match(read.dcf(file.path(dir, "DESCRIPTION"), "Copyright")[1, 1], cs$example, fixed = TRUE)
    for (f in setdiff(cs$files, "Makevars"))
      expect_identical(unname(tools::md5sum(file.path(dir, "src", f))),
                       unname(tools::md5sum(file.path(repo, "src", sub("sampling.c$", "sampling.cpp", f)))))
    before <- tree(dir)
    again <- run(dir)
    expect_identical(again$status, 0L)
    expect_identical(tree(dir), before, label = paste(cs$fixture, "after a second run"))
    expect_false(any(grepl("^\\.#tools-vendor", list.files(dir, recursive = TRUE, all.files = TRUE,
                                                           include.dirs = TRUE))))
  }
  # the Rcpp host is told to write its RcppExports, which adds no line
  r <- run(host("stirrcpp"))
  expect_true(said(r, "next: the package has no src/RcppExports.cpp yet: run Rcpp::compileAttributes("))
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

test_that("the plan refuses by a condition of its own, and says which", {
  plain <- tempfile("plain")
  dir.create(plain)
  refusals <- list(
    list(quote(vendor_plan(plain, repo = repo)), "is not an R package"),
    list(quote(vendor_plan(host("stircall"), recipe = "none", repo = repo)), "has native code of its own"),
    list(quote({ dir <- host("stirdraw"); dir.create(file.path(dir, "src"))
                 writeLines("int sampling;", file.path(dir, "src", "sampling.cpp"))
                 vendor_plan(dir, repo = repo) }), "src/sampling.cpp is the package's own"))
  for (r in refusals)
    expect_error(eval(r[[1]]), r[[2]], fixed = TRUE, class = "vendor_refused", label = deparse(r[[1]])[1])
})

test_that("a copy of an earlier release is updated, with or without checksums, saying from which", {
  dir <- host("stirdraw")
  run(dir)
  without_sums(dir)
  old <- file.path(tempfile("old"), c("sampling.h", "sampling.cpp"))
  dir.create(dirname(old[1]))
  writeLines(sub('MORLAVEN_VERSION "[0-9.]*"', 'MORLAVEN_VERSION "1.0.0"', readLines(file.path(repo, "src", "sampling.h"))), old[1])
  writeLines(c(readLines(file.path(repo, "src", "sampling.cpp")), "/* a line of 1.0.0 */"), old[2])
  file.copy(old, file.path(dir, "src"), overwrite = TRUE)
  r <- run(dir, from = with_release(setNames(old, basename(old))))
  expect_identical(r$status, 0L, label = paste(r$said, collapse = "\n"))
  expect_true(said(r, "src/sampling.h: updated from Morlaven 1.0.0 to"))
  expect_true(said(r, "src/sampling.cpp: updated from Morlaven 1.0.0 to"))
  expect_identical(readLines(file.path(dir, "src", "sampling.cpp")), readLines(file.path(repo, "src", "sampling.cpp")))
})

test_that("an edit is refused with nothing written, with or without checksums, and kept under --force, each one", {
  edit <- function(path, line) cat(line, "\n", file = path, append = TRUE, sep = "")
  for (sums in c(TRUE, FALSE)) {
    dir <- host("stirdraw")
    run(dir)
    if (!sums) without_sums(dir)
    edit(file.path(dir, "src", "sampling.cpp"), "/* the package's patch */")
    edit(file.path(dir, "src", "Makevars"), "PKG_CPPFLAGS = -DHOST")
    before <- tree(dir)
    r <- run(dir)
    expect_identical(r$status, 2L)
    expect_true(said(r, "src/sampling.cpp differs from every copy a release of Morlaven wrote"))
    expect_true(said(r, "src/Makevars differs from every copy a release of Morlaven wrote"))
    expect_identical(tree(dir), before, label = sprintf("refused, checksums %s", sums))
    patched <- readLines(file.path(dir, "src", "sampling.cpp"))
    r <- run(dir, "--force")
    expect_identical(r$status, 0L)
    expect_identical(readLines(file.path(dir, "src", "sampling.cpp.edited~")), patched)
    expect_true(said(r, "src/sampling.cpp.edited~: the package's edit of src/sampling.cpp, kept; R CMD build leaves it out"))
    expect_true(file.exists(file.path(dir, "src", "Makevars.edited~")))
    # a second edit and --force keep the first one's copy
    edit(file.path(dir, "src", "sampling.cpp"), "/* a second patch */")
    second <- readLines(file.path(dir, "src", "sampling.cpp"))
    run(dir, "--force")
    expect_identical(readLines(file.path(dir, "src", "sampling.cpp.edited~")), patched)
    expect_identical(readLines(file.path(dir, "src", "sampling.cpp.edited-2~")), second)
    expect_false(any(grepl("edited", readLines(file.path(dir, "inst", "COPYRIGHTS")))))
  }
  # an adapted registration unit, on a change of recipe, is refused, not removed
  dir <- host("stirdraw")
  run(dir)
  edit(file.path(dir, "src", "registration.cpp"), "/* the package's own registration */")
  file.copy(file.path(repo, "examples", "native.c"), file.path(dir, "src"))
  r <- run(dir)
  expect_identical(r$status, 2L)
  expect_true(file.exists(file.path(dir, "src", "registration.cpp")))
  # a C host's patched sampling.c
  dir <- host("stircall")
  run(dir)
  edit(file.path(dir, "src", "sampling.c"), "/* patched */")
  expect_identical(run(dir)$status, 2L)
})

test_that("a lock left by a run that is gone is recovered, with or without its id; a live one is waited for", {
  dir <- host("stirdraw")
  lock <- file.path(dir, vendor_lock_name)
  # no id, made a minute ago: killed right after making the folder
  dir.create(lock)
  Sys.setFileTime(lock, Sys.time() - 60)
  expect_identical(run(dir)$status, 0L)
  expect_false(dir.exists(lock))
  # the id of a process that is gone
  dead <- max(as.integer(list.files("/proc", "^[0-9]+$")), 1L) + 100000L
  dir.create(lock)
  writeLines(c(as.character(dead), Sys.info()[["nodename"]]), file.path(lock, ".#pid"))
  expect_identical(run(dir)$status, 0L)
  # a live run: this process
  dir.create(lock)
  writeLines(c(as.character(Sys.getpid()), Sys.info()[["nodename"]]), file.path(lock, ".#pid"))
  started <- Sys.time()
  r <- run(dir, "--wait", "0.5")
  expect_identical(r$status, 2L)
  expect_true(said(r, sprintf("another run of tools/vendor (process %d) has worked on", Sys.getpid())))
  expect_gte(as.numeric(difftime(Sys.time(), started, units = "secs")), 0.5)
  expect_true(dir.exists(lock))
  unlink(lock, recursive = TRUE)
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

test_that("what it prints compiles and works as pasted, and odd trees are said as they are", {
  # a C host whose routine table is missing: the table lists its R code's
  # routines beside PSI_FUN, and compiles
  dir <- host("stircall")
  unlink(file.path(dir, "src", "init.c"))
  r <- run(dir)
  expect_identical(r$status, 1L)
  at <- grep("^to do: the package's routine table must register PSI_FUN", r$said)
  after <- r$said[-(1:at)]
  code <- sub("^    ", "", after[seq_len(match(FALSE, startsWith(after, "    "), length(after) + 1) - 1)])
  for (routine in c("stirling_table", "table_draws", "step_table", "table_counts"))
    expect_true(any(grepl(sprintf('{"%s", (DL_FUNC) (void (*)(void)) &%s,', routine, routine), code, fixed = TRUE)),
                label = routine)
  expect_false(said(r, "NAMESPACE must"))
  src <- file.path(dir, "src", "table.c")
  writeLines(code, src)
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  flags <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "--cppflags"), stdout = TRUE)
  out <- suppressWarnings(system(sprintf("%s %s -I%s -Wall -Werror -c %s -o %s 2>&1", cc, flags,
                                         shQuote(file.path(dir, "src")), shQuote(src),
                                         shQuote(tempfile(fileext = ".o"))), intern = TRUE))
  expect_null(attr(out, "status"), label = paste(out, collapse = "\n"))
  # no to-do ends in an empty line of code, nor is one without code followed by one
  blank <- which(r$said == "    ")
  expect_false(any(blank == length(r$said) | !startsWith(c(r$said, "")[blank + 1], "    ")))
  stale <- host("stircall")
  cat("# a line of an older release\n", file = file.path(stale, "src", "native.c"), append = TRUE)
  r <- run(stale)
  at <- grep("^to do: src/native.c differs from Morlaven [^ ]*'s examples", r$said)
  expect_length(at, 1)
  expect_false(isTRUE(startsWith(r$said[at + 1], "    ")))

  # routines called by name: no .fixes
  dir <- host("stirdraw")
  unlink(file.path(dir, "NAMESPACE"))
  writeLines("export(stirling_draws)", file.path(dir, "NAMESPACE"))
  r <- run(dir)
  expect_true(said(r, "useDynLib(Morlaven, .registration = TRUE)"))
  expect_false(said(r, ".fixes"))

  # a NAMESPACE that does not parse is said so
  dir <- host("stirdraw")
  cat("useDynLib(Morlaven,\n", file = file.path(dir, "NAMESPACE"), append = TRUE)
  expect_true(said(run(dir), "NAMESPACE does not parse"))

  # the package's own words in its Copyright field, naming a file it no longer holds
  dir <- host("stirdraw")
  run(dir)
  d <- desc::desc(file = file.path(dir, "DESCRIPTION"))
  d$set(Copyright = paste(d$get_field("Copyright"), "src/registration.cpp was reviewed by us."))
  d$write()
  file.copy(file.path(repo, "examples", "native.c"), file.path(dir, "src"))
  r <- run(dir)
  expect_true(said(r, "DESCRIPTION's Copyright field, in the package's own words, names src/registration.cpp"))

  # a byte-order mark is kept
  dir <- host("stirdraw")
  path <- file.path(dir, "DESCRIPTION")
  writeBin(c(as.raw(c(0xef, 0xbb, 0xbf)), readBin(path, "raw", file.size(path))), path)
  expect_identical(run(dir)$status, 0L)
  expect_identical(readBin(path, "raw", 3), as.raw(c(0xef, 0xbb, 0xbf)))

  # a src that is the package itself
  dir <- host("stirdraw")
  file.symlink(".", file.path(dir, "src"))
  r <- run(dir)
  expect_identical(r$status, 2L)
  expect_true(said(r, "src is the package's own folder"))
})

test_that("tools/vendor.md5 holds every version of the library's files in the history", {
  skip_if_not(dir.exists(file.path(repo, ".git")), "no git history in this tree")
  known <- vendor_known_sums(repo)
  history <- vendor_history_sums(repo)
  for (f in names(history))
    expect_true(all(history[[f]] %in% known[[f]]), label = f)
})

# what host authors met, each case as its host needs it to run
local({
  notice_below <- function(dir, file) {
    path <- file.path(dir, "src", file)
    writeLines(c("/* Kept from Morlaven; see inst/COPYRIGHTS. */", "/*", " * more words", " */",
                 readLines(path)), path)
  }
  lines_of <- function(dir, f) readLines(file.path(dir, f))
  cases <- list(
    list(what = "an Rcpp host after compileAttributes() has nothing to add", fixture = "stirrcpp", needs = "Rcpp",
         setup = function(dir) { run(dir); Rcpp::compileAttributes(dir) },
         check = function(r, dir) expect_identical(r$status, 0L)),
    list(what = "a note above a copy's licence lines leaves it the library's, edited", fixture = "stircall",
         setup = function(dir) {
           file.copy(file.path(repo, "src", c("sampling.cpp", "sampling.h")), file.path(dir, "src"))
           notice_below(dir, "sampling.cpp"); notice_below(dir, "sampling.h")
         }, args = "--force",
         check = function(r, dir) {
           expect_identical(r$status, 0L, label = paste(r$said, collapse = "\n"))
           expect_setequal(grep("^sampling", list.files(file.path(dir, "src"), all.files = TRUE), value = TRUE),
                           c("sampling.c", "sampling.h", "sampling.cpp.edited~", "sampling.h.edited~"))
         }),
    list(what = "an R_init_ of the host's own is added to, never written again", fixture = "stircall",
         setup = function(dir) {
           init <- file.path(dir, "src", "init.c")
           writeLines(grep("MORLAVEN_PSI_FUN_CMETHOD", readLines(init), invert = TRUE, value = TRUE), init)
         },
         check = function(r, dir) {
           expect_identical(r$status, 1L)
           expect_true(said(r, "to do: src/init.c's R_init_stircall must register PSI_FUN"))
           expect_false(said(r, "void R_init_stircall"))
         }),
    list(what = "a Copyright field naming src/sampling.cpp names no src/sampling.c", fixture = "stirrcpp",
         setup = function(dir) cat("Copyright: src/sampling.cpp is ours.\n", file = file.path(dir, "DESCRIPTION"),
                                   append = TRUE),
         check = function(r, dir) {
           expect_identical(r$status, 0L)
           expect_false(said(r, "names src/sampling.c"))
         }),
    list(what = "an edit kept by a --force run cut short is not kept twice", fixture = "stirdraw",
         setup = function(dir) {
           run(dir)
           path <- file.path(dir, "src", "sampling.cpp")
           writeLines(c(readLines(path), "/* the host's patch */"), path)
           file.copy(path, paste0(path, ".edited~"))
         }, args = "--force",
         check = function(r, dir) {
           expect_identical(r$status, 0L)
           expect_identical(grep("edited", list.files(file.path(dir, "src"), all.files = TRUE), value = TRUE),
                            "sampling.cpp.edited~")
         }),
    list(what = "an earlier release's stale lock and temporary files are removed", fixture = "stirdraw",
         setup = function(dir) {
           dir.create(file.path(dir, ".tools-vendor.lock"))
           writeLines("999999999", file.path(dir, ".tools-vendor.lock", "pid"))
           dir.create(file.path(dir, "src"))
           writeLines("x", file.path(dir, "src", ".tools-vendor-1a2b"))
         },
         check = function(r, dir) {
           expect_identical(r$status, 0L)
           expect_false(any(grepl("tools-vendor", list.files(dir, recursive = TRUE, all.files = TRUE,
                                                             include.dirs = TRUE))))
         }),
    list(what = "a src linked to a folder of the package takes a first run", fixture = "stirdraw",
         setup = function(dir) { dir.create(file.path(dir, "native")); file.symlink("native", file.path(dir, "src")) },
         check = function(r, dir) {
           expect_identical(r$status, 0L, label = paste(r$said, collapse = "\n"))
           expect_true(file.exists(file.path(dir, "native", "sampling.cpp")))
         }),
    list(what = "DESCRIPTION's fields gain no trailing space", fixture = "stirrcpp",
         setup = function(dir) cat("Suggests:\n    testthat,\n    knitr\n", file = file.path(dir, "DESCRIPTION"),
                                   append = TRUE),
         check = function(r, dir) {
           expect_identical(r$status, 0L)
           expect_false(any(grepl("[ \t]$", lines_of(dir, "DESCRIPTION"))))
         }),
    list(what = "stale copies of the examples are named together, and a Collate field that lacks one",
         fixture = "stircall",
         setup = function(dir) {
           file.copy(file.path(repo, "examples", "wrapper.R"), file.path(dir, "R"))
           cat("# an older line\n", file = file.path(dir, "src", "native.c"), append = TRUE)
           cat("Collate: 'stircall.R'\n", file = file.path(dir, "DESCRIPTION"), append = TRUE)
         },
         check = function(r, dir) {
           expect_identical(r$status, 1L)
           expect_true(said(r, "src/native.c differs from Morlaven"))
           expect_true(said(r, "copy R/wrapper.R, src/native.c again"))
           expect_true(said(r, "    Collate: 'stircall.R' 'wrapper.R'"))
         }))
  for (cs in cases) test_that(cs$what, {
    for (pkg in cs$needs) skip_if_not_installed(pkg)
    dir <- host(cs$fixture)
    cs$setup(dir)
    cs$check(run(dir, cs$args), dir)
  })
})

test_that("--help and --version answer, with status 0", {
  expect_identical(run(character(), "--help")$status, 0L)
  r <- run(character(), "--version")
  expect_identical(r$status, 0L)
  expect_true(said(r, "tools/vendor of Morlaven "))
})
