#pragma once

#include <QString>

/// A number of bytes for the user, as in "1023B" or "117.74MB".
QString formatSize(double bytes);
