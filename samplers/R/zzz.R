# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the Morlaven authors
.onUnload <- function(libpath) library.dynam.unload("MorlavenSamplers", libpath)
