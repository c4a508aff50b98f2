library(testthat)
library(MorlavenSamplers)
test_check("MorlavenSamplers")
