#pragma once

#include <QtGlobal>

#ifdef Lanvoy_EXPORTS
#define LANVOY_EXPORT Q_DECL_EXPORT
#else
#define LANVOY_EXPORT Q_DECL_IMPORT
#endif
