test_that("PSI_FUN is the one registered routine and takes seven arguments", {
  dll <- getLoadedDLLs()[["Morlaven"]]
  expect_false(dll[["dynamicLookup"]])
  routines <- getDLLRegisteredRoutines(dll)
  expect_identical(names(routines$.C), "PSI_FUN")
  expect_identical(routines$.C$PSI_FUN$numParameters, 7L)
  expect_length(routines$.Call, 0)
  for (n in c(0, 6, 8))
    expect_error(do.call(.C, c("PSI_FUN", as.list(seq_len(n)))),
                 sprintf("Incorrect number of arguments (%d), expecting 7 for 'PSI_FUN'", n),
                 fixed = TRUE)
})

test_that("sampleC cannot be reached from R by name", {
  expect_true(is.loaded("PSI_FUN", PACKAGE = "Morlaven"))
  expect_false(is.loaded("sampleC", PACKAGE = "Morlaven"))
  expect_false(is.loaded("sampleC"))
  expect_error(getNativeSymbolInfo("sampleC", "Morlaven"))
})
