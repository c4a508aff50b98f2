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

test_that("R refuses an argument of the wrong type before the routine runs", {
  K <- 30L
  tab <- usual_seed(K, 2)
  good <- list(theta = 2, rowIndex = rep(K - 1L, 40), nDraws = 40L, values = 0:(K - 1L),
               tableSize = K, psi = as.double(tab), drawSum = 0L)
  wrong <- list(
    list(arg = 1, value = 2L),
    list(arg = 2, value = rep(K - 1, 40)),
    list(arg = 3, value = 40),
    list(arg = 3, value = TRUE),
    list(arg = 4, value = as.double(0:(K - 1L))),
    list(arg = 5, value = as.double(K)),
    list(arg = 6, value = matrix(0L, K, K)),
    list(arg = 6, value = as.character(tab)),
    list(arg = 7, value = 0))
  for (case in wrong) {
    args <- good
    args[[case$arg]] <- case$value
    set.seed(12)
    before <- r_seed()
    expect_error(do.call(.C, c("PSI_FUN", args, PACKAGE = "Morlaven")),
                 sprintf("wrong type for argument %d in call to PSI_FUN", case$arg),
                 fixed = TRUE, label = sprintf("argument %d as %s", case$arg, typeof(case$value)))
    expect_identical(r_seed(), before)
  }
  set.seed(12)
  expect_type(do.call(.C, c("PSI_FUN", good, PACKAGE = "Morlaven"))$drawSum, "integer")
})

test_that("each form of .C that R checks refuses a wrong type and a wrong count", {
  K <- 30L
  good <- list(2, rep(K - 1L, 40), 40L, 0:(K - 1L), K, as.double(usual_seed(K, 2)), 0L)
  forms <- list(
    "by name" = "PSI_FUN",
    # what useDynLib(.registration = TRUE) puts in a namespace
    "registered symbol object" = getDLLRegisteredRoutines("Morlaven")$.C$PSI_FUN,
    "getNativeSymbolInfo with registration" =
      getNativeSymbolInfo("PSI_FUN", "Morlaven", withRegistrationInfo = TRUE))
  call <- function(routine, args)
    do.call(.C, c(list(routine), args, if (is.character(routine)) list(PACKAGE = "Morlaven")))
  for (form in names(forms)) {
    routine <- forms[[form]]
    wrong_type <- replace(good, 1, list(2L))
    set.seed(12)
    before <- r_seed()
    expect_error(call(routine, wrong_type), "wrong type for argument 1 in call to PSI_FUN",
                 fixed = TRUE, label = form)
    expect_error(call(routine, good[1:3]),
                 "Incorrect number of arguments (3), expecting 7 for 'PSI_FUN'",
                 fixed = TRUE, label = form)
    expect_identical(r_seed(), before, label = form)
    set.seed(13)
    sum <- call(routine, good)[[7]]
    set.seed(13)
    expect_identical(sum, psi_fun_ref(2, good[[2]], 0:(K - 1L), usual_seed(K, 2))$sum,
                     label = form)
  }
})
