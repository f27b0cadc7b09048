#include "models/FormatSize.h"

#include <array>
#include <cmath>

QString formatSize(double bytes)
{
    constexpr std::array units{"B", "KB", "MB", "GB", "TB"};
    constexpr double unitFactor = 1024;

    double value = bytes;
    size_t unit = 0;
    for (; value >= unitFactor && unit + 1 < units.size(); ++unit)
        value /= unitFactor;
    const double rounded = std::floor(value * 100 + 0.5) / 100;
    return QString::number(rounded, 'g', 6) + units[unit];
}
