# What R CMD check runs on the installed package: the R tests that need
# nothing but it and R (.Rbuildignore names them); the rest of tests/ is
# the repository's, run by tests/run.
library(testthat)
library(Morlaven)
test_check("Morlaven")
