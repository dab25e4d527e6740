/* Which QuickTime features are available, read once from QuickTime's version at registration. */
#pragma once

namespace qzclass {

extern bool hasQuickTime21; /* version 2.1 or later */
extern bool hasQuickTime30; /* version 3.0 or later */

/* Sets both flags from QuickTime's version; a failed Gestalt leaves them as they are. */
void ReadQuickTimeFlags();

}  // namespace qzclass
