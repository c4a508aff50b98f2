/* SPDX-License-Identifier: MIT
 * Copyright (c) 2026 the Morlaven authors */
/*
 *  The header of a package that declares LinkingTo: Morlaven: the
 *  library's own, sampling.h, with PSI_FUN and sampleC reached in the
 *  installed package (MORLAVEN_LINKED, explained there), so that the
 *  package holds no copy of the library.
 */
#ifndef MORLAVEN_H
#define MORLAVEN_H
#define MORLAVEN_LINKED
#include "Morlaven/sampling.h"
#endif
