# tools/release's functions (tools/release.R) on a small repository made
# from the checkout's files, and the checkout's own version held to its
# bytes.
repo <- normalizePath("../..")
source(file.path(repo, "tools", "vendor.R"), local = TRUE)
source(file.path(repo, "tools", "sums.R"), local = TRUE)
source(file.path(repo, "tools", "release.R"), local = TRUE)

has_git <- nzchar(Sys.which("git"))
git <- function(dir, ...) release_git(dir, ...)
# a repository of the checkout's versioned files, at development version
# 7.1.0.9000 after a recorded release 7.1.0
fake_repo <- function() {
  dir <- tempfile("release")
  dir.create(file.path(dir, "tools"), recursive = TRUE)
  file.copy(file.path(repo, c("src", "DESCRIPTION", "README.md", "NEWS.md")), dir, recursive = TRUE)
  dir.create(file.path(dir, "samplers"))
  file.copy(file.path(repo, "samplers", "DESCRIPTION"), file.path(dir, "samplers"))
  file.copy(file.path(repo, "tools", c("vendor.md5", "Makevars.none")), file.path(dir, "tools"))
  news <- readLines(file.path(dir, "NEWS.md"))
  at <- grep("^## Morlaven ", news)[1]
  writeLines(append(news[-at], "## Morlaven 7.1.0.9000", at - 1), file.path(dir, "NEWS.md"))
  release_set_version(dir, "7.1.0.9000")
  vendor_record_sums(dir, "7.1.0")
  release_record_interface(dir, "7.1.0")
  git(dir, "init", "--quiet")
  git(dir, "config", "user.email", "dev@morlaven.invalid")
  git(dir, "config", "user.name", "Morlaven")
  git(dir, "add", ".")
  git(dir, "commit", "--quiet", "-m", "start")
  dir
}
version_of <- function(dir, rev = NULL) {
  header <- if (is.null(rev)) readLines(file.path(dir, "src", "sampling.h")) else
    git(dir, "show", paste0(rev, ":src/sampling.h"))
  sub('.*"(.*)".*', "\\1", grep('^#define MORLAVEN_VERSION "', header, value = TRUE))
}

test_that("the checkout's version names its own bytes, or a release tools/vendor.md5 records", {
  expect_identical(release_problems(repo), NULL)
})

test_that("a release is one tagged commit that names its bytes, and development opens after it", {
  skip_if_not(has_git, "no git")
  dir <- fake_repo()
  said <- character()
  made <- release_make(dir, "7.2.0", say = function(text) said <<- c(said, text))
  expect_identical(git(dir, "rev-parse", "v7.2.0^{commit}"), unname(made["release"]))
  expect_identical(git(dir, "log", "-1", "--format=%s", "v7.2.0"), "Release 7.2.0")
  expect_identical(version_of(dir, "v7.2.0"), "7.2.0")
  shown <- function(rev, path) git(dir, "show", paste0(rev, ":", path))
  expect_true("#define MORLAVEN_VERSION_NUMBER 70200" %in% shown("v7.2.0", "src/sampling.h"))
  expect_true("Version: 7.2.0" %in% shown("v7.2.0", "DESCRIPTION"))
  expect_true("Version: 7.2.0" %in% shown("v7.2.0", "samplers/DESCRIPTION"))
  expect_true(any(grepl("Release 7.2.0", shown("v7.2.0", "README.md"), fixed = TRUE)))
  expect_identical(grep("^## Morlaven ", shown("v7.2.0", "NEWS.md"), value = TRUE)[1], "## Morlaven 7.2.0")
  expect_identical(shown("v7.2.0", "tools/interfaces/7.2.0"), release_interface_of(dir))
  # at the tag, the files are the release's bytes; after it, development
  git(dir, "checkout", "--quiet", "v7.2.0")
  expect_identical(release_problems(dir), NULL)
  writeLines(c(readLines(file.path(dir, "src", "sampling.cpp")), "/* patched */"),
             file.path(dir, "src", "sampling.cpp"))
  expect_identical(release_problems(dir), "src/sampling.cpp differs from release 7.2.0's, the version it names")
  git(dir, "checkout", "--quiet", "--", ".")
  git(dir, "checkout", "--quiet", "-")
  expect_identical(git(dir, "rev-parse", "HEAD"), unname(made["development"]))
  expect_identical(version_of(dir), "7.2.0.9000")
  expect_identical(grep("^## Morlaven ", readLines(file.path(dir, "NEWS.md")), value = TRUE)[1:2],
                   c("## Morlaven 7.2.0.9000", "## Morlaven 7.2.0"))
  expect_identical(release_problems(dir), NULL)
  expect_length(git(dir, "status", "--porcelain"), 0)
  expect_identical(said, c(sprintf("release 7.2.0 committed (%s) and tagged v7.2.0", substr(made[1], 1, 7)),
                           sprintf("version 7.2.0.9000 committed (%s)", substr(made[2], 1, 7))))
})

# a public function's signature changed, or a .Call routine added, and committed
changed_signature <- function(dir) {
  path <- file.path(dir, "src", "sampling.h")
  writeLines(sub("F(int, morlaven_count_free, (double theta, int m))",
                 "F(int, morlaven_count_free, (double theta, int m, int n))", readLines(path), fixed = TRUE), path)
  git(dir, "commit", "--quiet", "-am", "signature")
}
new_routine <- function(dir) {
  writeLines('static const R_CallMethodDef more[] = {{"extra_draws", (DL_FUNC) &extra_draws, 2}};',
             file.path(dir, "src", "extra.c"))
  git(dir, "add", "src/extra.c")
  git(dir, "commit", "--quiet", "-m", "routine")
}

test_that("a release that cannot be made is refused with nothing written", {
  skip_if_not(has_git, "no git")
  cases <- list(
    list(version = "7.2", why = "the release must be MAJOR.MINOR.PATCH, not '7.2'"),
    list(version = "7.1.0", why = "7.1.0 does not come after release 7.1.0"),
    list(version = "7.2.0", why = "the tag v7.2.0 exists already",
         setup = function(dir) git(dir, "tag", "v7.2.0")),
    list(version = "7.2.0", why = "the checkout has changes not committed: commit them first",
         setup = function(dir) cat("edit\n", file = file.path(dir, "README.md"), append = TRUE)),
    list(version = "7.2.0", why = "NEWS.md's first heading is not \"## Morlaven 7.1.0.9000\"",
         setup = function(dir) {
           path <- file.path(dir, "NEWS.md")
           writeLines(sub("^## Morlaven 7.1.0.9000$", "## Morlaven 7.1.0", readLines(path)), path)
           git(dir, "commit", "--quiet", "-am", "heading")
         }),
    list(version = "7.2.0", setup = changed_signature,
         why = "7.2.0 is a minor release, but since 7.1.0 the interface has lost or changed function int morlaven_count_free(double, int): that needs a major release (8.0.0)"),
    list(version = "7.1.1", setup = new_routine,
         why = "7.1.1 is a patch release, but since 7.1.0 the interface has gained routine extra_draws 2: that needs a minor release (7.2.0)"))
  for (cs in cases) {
    dir <- fake_repo()
    if (!is.null(cs$setup)) cs$setup(dir)
    head <- git(dir, "rev-parse", "HEAD")
    status <- git(dir, "status", "--porcelain")
    err <- tryCatch(release_make(dir, cs$version, say = function(text) NULL), error = identity)
    expect_s3_class(err, "release_refused")
    expect_identical(conditionMessage(err), cs$why)
    expect_identical(git(dir, "rev-parse", "HEAD"), head, label = cs$why)
    expect_identical(git(dir, "status", "--porcelain"), status, label = cs$why)
  }
})

test_that("a major release may change the interface, and records the new one", {
  skip_if_not(has_git, "no git")
  dir <- fake_repo()
  changed_signature(dir)
  release_make(dir, "8.0.0", say = function(text) NULL)
  expect_true("function int morlaven_count_free(double, int, int)" %in%
                git(dir, "show", "v8.0.0:tools/interfaces/8.0.0"))
  expect_identical(release_interface_problem(dir, "8.0.1"), NULL)
})

test_that("a commit that fails puts its files back and says what was committed", {
  skip_if_not(has_git, "no git")
  dir <- fake_repo()
  hook <- file.path(dir, ".git", "hooks", "pre-commit")
  writeLines(c("#!/bin/sh", "exit 1"), hook)
  Sys.chmod(hook, "755")
  err <- tryCatch(release_make(dir, "7.2.0", say = function(text) NULL), error = identity)
  expect_s3_class(err, "release_failed")
  expect_match(conditionMessage(err), "nothing was committed, and the files are as they were$")
  expect_length(git(dir, "status", "--porcelain"), 0)
  expect_length(git(dir, "tag", "--list"), 0)
  expect_identical(version_of(dir), "7.1.0.9000")
})
