/* Which QuickTime features are available, read once from QuickTime's version at registration. */
#ifndef QZQT_PLUGIN_QUICKTIME_FLAGS_H
#define QZQT_PLUGIN_QUICKTIME_FLAGS_H

extern bool hasQuickTime21; /* version 2.1 or later */
extern bool hasQuickTime30; /* version 3.0 or later */

#endif
