#!/bin/sh
# strip for the Windows build. strip stamps the time into every PE image it
# rewrites unless it is given a date; give it the link's, none.
SOURCE_DATE_EPOCH=0 exec x86_64-w64-mingw32-strip "$@"
