/* Rtools ships gettext's libintl.h; this check of the sources under the
 * Windows toolchain needs only its declaration, never a translation. */
#ifndef MORLAVEN_CROSS_LIBINTL_H
#define MORLAVEN_CROSS_LIBINTL_H
#define dgettext(Domain, String) (String)
#endif
