#pragma once

#include <QString>

/// The product's other programs, which are installed in the folder of the running one.
namespace Programs {

inline constexpr char server[] = "PellimorServer";
inline constexpr char errorReporter[] = "Ombrel";

QString path(const QString &name);

/// Starts the program without arguments, to run on after this one has ended.
bool start(const QString &name);

} // namespace Programs
